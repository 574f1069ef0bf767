#!/usr/bin/env bash
# Reading speed of every layout on the same traffic: a combined log made by
# gen_combined.py is rewritten in each layout by gen_layouts.py, and the full
# report (every section on) runs over each; the median wall time of RUNS runs
# is printed with lines and megabytes per second.
#   bench/layouts.sh [lines] [runs]     (default 1,000,000 lines, 3 runs)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TALLYWEAVE_BIN:-$top/build/tallyweave}"
lines="${1:-1000000}"
runs="${2:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 "$top/bench/gen_combined.py" --lines "$lines" --days 30 --seed 1 --start 2026-03-01 \
  -o "$work/combined.log"
printf '%-12s %10s %8s %9s %12s %8s\n' layout lines MB median_s lines/s MB/s
for layout in combined vhost w3c cloudfront alb elb caddy traefik nginx-json; do
  rm -rf "$work/run" && mkdir -p "$work/run/logs"
  if [ "$layout" = combined ]; then
    cp "$work/combined.log" "$work/run/logs/access.log"
  else
    python3 "$top/bench/gen_layouts.py" "$layout" < "$work/combined.log" > "$work/run/logs/access.log"
  fi
  cat > "$work/run/tallyweave.conf" <<CONF
TallyweavePath=/tallyweave
user=bench;password=*;logs=logs/*.log;url=http://www.example.com;title=Benchmark;find=/;subdirs=1;requests=1,50;referrers=1,50;search=1,20;browsers=1,20;badurls=1,20;badurl_referrers=1;badreferrers=1,20;domains=1,50;domaintypes=1;dailytotals=1;hitsperdayofweek=1;hitsperhour=1
CONF
  bytes=$(stat -c %s "$work/run/logs/access.log")
  n=$(grep -vc '^#' "$work/run/logs/access.log")
  cat "$work/run/logs/access.log" > /dev/null
  times=()
  for _ in $(seq "$runs"); do
    s=$(date +%s.%N)
    (cd "$work/run" && TZ=UTC "$bin" username=bench password= date=03012026,03302026 > report.html)
    e=$(date +%s.%N)
    times+=("$(echo "$e - $s" | bc -l)")
  done
  med=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  req=$(grep -o 'HTTP Requests:</b></td><td width="50%">[0-9,]*' "$work/run/report.html" | sed 's/.*>//')
  printf '%-12s %10s %8.1f %9.3f %12.0f %8.1f   (%s requests)\n' "$layout" "$n" \
    "$(echo "$bytes / 1000000" | bc -l)" "$med" "$(echo "$n / $med" | bc -l)" \
    "$(echo "$bytes / 1000000 / $med" | bc -l)" "$req"
done
