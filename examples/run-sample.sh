#!/usr/bin/env bash
# Runs the program on the bundled sample data and says where the pages are.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$top/build/tallyweave"
out="$top/out"
mkdir -p "$out"
cd "$top/examples"
"$bin" > "$out/help.txt"
"$bin" about > "$out/about.txt"
echo "Wrote $out/help.txt and $out/about.txt"
