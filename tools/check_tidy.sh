#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source file of
# src/; fails on any finding. Needs a build directory configured by CMake
# (which writes compile_commands.json): tools/check_tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: configure the build first" >&2
  exit 2
fi
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)
if [ -z "$runner" ]; then
  echo "run-clang-tidy not found (Debian package clang-tidy)" >&2
  exit 2
fi
"$runner" -p "$build" -quiet -j "$(nproc)" "$PWD/src/" >"$build/clang-tidy.log" 2>&1 || {
  sed "s/\x1b\[[0-9;]*m//g" "$build/clang-tidy.log" | grep -aE "warning:|error:" | sort -u
  echo "clang-tidy found problems (full output: $build/clang-tidy.log)"
  exit 1
}
