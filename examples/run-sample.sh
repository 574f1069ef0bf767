#!/usr/bin/env bash
# Runs the program on the bundled sample logs and says where the pages are:
# a full report (every section on) of the sample account for 1 to 7 March
# 2024, plus the help text and the about page.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TALLYWEAVE_BIN:-$top/build/tallyweave}"
out="$top/out"
if [ ! -x "$bin" ]; then
  echo "The program is not built yet: run" >&2
  echo "  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j\"\$(nproc)\"" >&2
  exit 1
fi
mkdir -p "$out/tallyweave"
cp "$top"/www/*.gif "$out/tallyweave/"
cd "$top/examples"
"$bin" username=sample password= date=03012024,03072024 > "$out/report.html"
"$bin" > "$out/help.txt"
"$bin" about > "$out/about.html"
echo "Wrote the sample report to $out/report.html"
echo "(and the help text to $out/help.txt, the about page to $out/about.html)"
