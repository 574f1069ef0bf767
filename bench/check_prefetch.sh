#!/usr/bin/env bash
# Whether a built program's record loop still asks for the tally entries
# ahead of counting them: the one-process loop (CountFile<false>) has to
# call prefetch_entries or hold its prefetch instructions. A prefetch the
# compiler is free to drop goes silently (nothing but a profile shows it:
# the key comparisons wait for memory again), so this looks at the code.
#
#   bench/check_prefetch.sh [PROGRAM]     (default: build/tallyweave)
#
# Exit status 0 when the prefetch is there, 1 when it is not, 2 when the
# loop is not found (a build without symbols, another compiler's names).
set -euo pipefail
bin="${1:-build/tallyweave}"
body="$(objdump -d --no-show-raw-insn -C "$bin" |
  awk '/^[0-9a-f]+ <.*CountFile<false>.*>:$/ { on = 1; next } /^$/ { on = 0 } on')"
if [ -z "$body" ]; then
  echo "no CountFile<false> in $bin" >&2
  exit 2
fi
if grep -qE 'call.*<prefetch_entries|prefetch' <<<"$body"; then
  echo "ok: the record loop of $bin asks for the entries ahead"
else
  echo "the record loop of $bin has no call of prefetch_entries and no prefetch" >&2
  exit 1
fi
