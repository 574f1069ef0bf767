#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_JOBS      targets run at the same time (default 3)
#   FUZZ_TARGETS   names to run (default: every fuzz/*_fuzz.cpp)
#   FUZZ_BUILD     build directory (default build-fuzz)
#
# Each target starts from its seed corpus in fuzz/corpus/<name>/ (read only;
# new inputs go to $FUZZ_BUILD/corpus/<name>/). Any crash, leak, timeout or
# sanitizer report fails the script; the input that caused it is left in
# $FUZZ_BUILD/artifacts/ and the end of the target's log is printed. Such an
# input belongs in the seed corpus and in a regression test under tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-3}
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build="$root/$build" ;; esac

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for src in fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTALLYWEAVE_FUZZ=ON -DTALLYWEAVE_TESTS=OFF >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-8}" --target "${targets[@]/%/_fuzz}"

mkdir -p "$build/artifacts" "$build/logs"
# Files the targets write per input live in a directory of this run only.
TW_FUZZ_SCRATCH=$(mktemp -d /tmp/twfuzz.XXXXXX)
export TW_FUZZ_SCRATCH
trap 'rm -rf "$TW_FUZZ_SCRATCH"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  mkdir -p "$root/fuzz/corpus/$t"
  (cd "$build" && "./${t}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/${t}-" \
      "$build/corpus/$t" "$root/fuzz/corpus/$t") >"$build/logs/$t.log" 2>&1
}

failed=()
declare -A pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids[$t]=$!
done
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)
    echo "fuzz $t: ${seconds}s, ${runs:-?} inputs, no findings"
  else
    failed+=("$t")
    echo "fuzz $t: FAILED (log $build/logs/$t.log)"
    tail -n 40 "$build/logs/$t.log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]}; inputs in $build/artifacts/" >&2
  exit 1
fi
