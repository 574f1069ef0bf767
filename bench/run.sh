#!/usr/bin/env bash
# Side-by-side benchmark: Tallyweave and other log analysers on the same
# generated Apache combined logs, several runs each (the configurations whose
# ratios are targets in turns, round by round), median wall time, lines
# and megabytes per second, and peak memory (maximum resident set size).
#
#   bench/run.sh [--runs N] [--sets "1m 5m wide mem"] [--work DIR]
#                [--awstats] [--goaccess-5m] [--webalizer-5m] [--mem-kb K]
#                [--threads "1 2 4 8"]
#                [--no-install] [--no-build]
#
# It installs what is missing (g++, cmake, make, analog, webalizer, goaccess,
# time, python3, mawk and, with --awstats, awstats) with apt-get, builds the
# program in Release in build-bench/, generates the logs once into the work
# directory (default /tmp/tallyweave-bench; about 2 GB with every set), and
# prints a Markdown table per set and the target ratios at the end.
# Everything the peers write goes to the work directory. It is a benchmark,
# not a test: nothing fails when a target is missed.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
RUNS=5
SETS="1m 5m wide mem"
WORK="${TMPDIR:-/tmp}/tallyweave-bench"
AWSTATS=0
GOACCESS_5M=0
WEBALIZER_5M=0
MEM_KB=16384
THREADS="1 2 4 8"
INSTALL=1
BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS="$2"; shift 2 ;;
    --sets) SETS="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --awstats) AWSTATS=1; shift ;;
    --goaccess-5m) GOACCESS_5M=1; shift ;;
    --webalizer-5m) WEBALIZER_5M=1; shift ;;
    --mem-kb) MEM_KB="$2"; shift 2 ;;
    --threads) THREADS="$2"; shift 2 ;;
    --no-install) INSTALL=0; shift ;;
    --no-build) BUILD=0; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

# ---------------------------------------------------------------- peers
if [ "$INSTALL" = 1 ]; then
  pkgs=(g++ cmake make analog webalizer goaccess time python3 mawk)
  [ "$AWSTATS" = 1 ] && pkgs+=(awstats)
  need=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    sudo=""
    [ "$(id -u)" != 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
fi

# ---------------------------------------------------------------- build
BIN="$top/build-bench/tallyweave"
if [ "$BUILD" = 1 ]; then
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DTALLYWEAVE_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" -j"$(nproc)" --target tallyweave >/dev/null
fi
[ -x "$BIN" ] || { echo "no program at $BIN" >&2; exit 1; }

# ---------------------------------------------------------------- logs
START=2026-03-01
DAYS=30
SEED=1
END=$(date -u -d "$START + $((DAYS - 1)) days" +%F)
mkdir -p "$WORK/logs" "$WORK/out"
gen_sum=$(md5sum "$top/bench/gen_combined.py" | cut -c1-12)

# make_log NAME ARGS...: logs/NAME/access.log from the generator, kept while
# the generator and its arguments are unchanged.
make_log() {
  local name=$1; shift
  local dir="$WORK/logs/$name" stamp="$gen_sum $*"
  mkdir -p "$dir"
  if [ ! -f "$dir/access.log" ] || [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "generating $name: $*"
    rm -f "$dir"/*
    python3 "$top/bench/gen_combined.py" --seed "$SEED" --days "$DAYS" --start "$START" "$@" \
      -o "$dir/access.log"
    echo "$stamp" > "$dir/stamp"
  fi
}

# ---------------------------------------------------------------- configs
# Tallyweave reads tallyweave.conf from its working directory; one directory
# per bound on the memory accounting.
write_tw_conf() {  # DIR EXTRA-SITE-LINE
  mkdir -p "$1"
  {
    echo "# Benchmark accounts, one per generated log."
    [ -n "$2" ] && echo "$2"
    for n in tiny 1m 5m wide; do
      echo "user=$n;logs=$WORK/logs/$n/access.log;url=http://www.example.com;password=*;subdirs=1;title=Benchmark $n"
    done
  } > "$1/tallyweave.conf"
}
write_tw_conf "$WORK/tw" ""
write_tw_conf "$WORK/tw-mem" "SmartMemoryMaxMemoryToAllocate=$MEM_KB"

range="sm=${START:5:2} sd=${START:8:2} sy=${START:0:4} em=${END:5:2} ed=${END:8:2} ey=${END:0:4}"
ALL_SECTIONS="requests=1,30 referrers=1,30 search=1,10 browsers=1,30 badurls=1,30 badreferrers=1,30
  domains=1,30 domaintypes=1,30 dailytotals=1 hitsperdayofweek=1 hitsperhour=1"
URLS_ONLY="requests=1,30"
# The sections after the eleven, each with its limits.
TRAFFIC_SECTIONS="statuscodes=1 visitors=1 bandwidth=1,50 methods=1 robots=1,20"

analog_conf() {  # LOG OUTDIR
  {
    echo "LOGFORMAT COMBINED"
    echo "LOGFILE $1"
    echo "OUTFILE $2/analog.html"
    echo "HOSTNAME \"www.example.com\""
    echo "DNS NONE"
    echo "ALL OFF"
    echo "ALLCHART OFF"
    # The reports closest to the eleven sections.
    for r in GENERAL REQUEST REFERRER SEARCHQUERY BROWSERREP FAILURE FAILREF ORGANISATION \
             DOMAIN DAILYREP DAILYSUM HOURLYSUM; do
      echo "$r ON"
    done
    grep -E '^(SEARCHENGINE|ROBOTINCLUDE)' /etc/analog.cfg || true
  } > "$2/analog.cfg"
}

webalizer_conf() {  # LOG OUTDIR
  {
    echo "LogFile $1"
    echo "LogType clf"
    echo "OutputDir $2"
    echo "HistoryName $2/webalizer.hist"
    echo "Incremental no"
    echo "Quiet yes"
    echo "HostName www.example.com"
    echo "CountryGraph no"
    for k in TopSites TopURLs TopReferrers TopAgents TopCountries TopSearch; do echo "$k 30"; done
    for k in TopKSites TopKURLs TopEntry TopExit TopUsers; do echo "$k 0"; done
    grep -E '^SearchEngine' /etc/webalizer/webalizer.conf || true
  } > "$2/webalizer.conf"
}

awstats_conf() {  # LOG OUTDIR
  mkdir -p "$2/data"
  {
    echo "LogFile=\"$1\""
    echo "LogType=W"
    echo "LogFormat=1"
    echo "SiteDomain=\"www.example.com\""
    echo "DirData=\"$2/data\""
    echo "DNSLookup=0"
  } > "$2/awstats.bench.conf"
}

# ---------------------------------------------------------------- timing
declare -A MED MEM
ROWS=""

# measure_once LABEL SET DIR COMMAND...: one timed run in DIR, stdout to a
# file; its wall time (microseconds) and peak RSS (KiB) are kept under LABEL.
# PRE, when set, is run (untimed) before the run. A failed run or one that
# wrote no report marks LABEL failed.
declare -A TIMES PEAK FAILED
measure_once() {
  local label=$1 set=$2 dir=$3; shift 3
  local out="$WORK/out/$set/$label"
  local key="$set/$label" t0 t1 m
  mkdir -p "$out"
  [ -n "${FAILED[$key]:-}" ] && return 0
  [ -n "${PRE:-}" ] && eval "$PRE"
  t0=$(date +%s%N)
  if ! (cd "$dir" && /usr/bin/time -f '%M' -o "$out/time.txt" "$@" > "$out/stdout" 2> "$out/stderr"); then
    echo "  $label failed (see $out/stderr)" >&2
    FAILED[$key]=1
    return 0
  fi
  t1=$(date +%s%N)
  if [[ "$label" == tallyweave* ]] && ! grep -q 'HTTP Requests:' "$out/stdout"; then
    echo "  $label wrote no report (see $out/stdout)" >&2
    FAILED[$key]=1
    return 0
  fi
  TIMES[$key]+="$(( (t1 - t0) / 1000 )) "
  m=$(tail -n 1 "$out/time.txt")
  [ "$m" -gt "${PEAK[$key]:-0}" ] && PEAK[$key]=$m
  return 0
}

# report LABEL SET: the row of LABEL's runs: median wall time, lines and
# megabytes per second, largest peak RSS; records the median and the peak.
report() {
  local label=$1 set=$2 key="$2/$1"
  [ -n "${FAILED[$key]:-}" ] && return 0
  [ -n "${TIMES[$key]:-}" ] || return 0
  local med lines bytes row peak=${PEAK[$key]:-0}
  # shellcheck disable=SC2086
  med=$(printf '%s\n' ${TIMES[$key]} | sort -n | awk '{a[NR]=$1} END{if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}')
  lines=$(cat "$WORK/logs/$set/lines")
  bytes=$(stat -c %s "$WORK/logs/$set/access.log")
  MED[$key]=$(awk -v us="$med" 'BEGIN{printf "%.3f", us/1e6}')
  MEM[$key]=$peak
  row=$(awk -v us="$med" -v n="$lines" -v b="$bytes" -v kb="$peak" -v l="$label" \
    'BEGIN{s=us/1e6; printf "| %-22s | %8.3f | %12.0f | %8.1f | %9.1f |", l, s, n/s, b/1e6/s, kb/1024}')
  echo "$row"
  ROWS+="$row"$'\n'
}

# measure LABEL SET DIR COMMAND...: RUNS timed runs one after another, and
# their row.
measure() {
  local i
  for ((i = 0; i < RUNS; i++)); do measure_once "$@"; done
  report "$1" "$2"
}

run_set() {  # SET
  local set=$1 log="$WORK/logs/$1/access.log" o="$WORK/out/$1"
  mkdir -p "$o/analog" "$o/webalizer" "$o/goaccess" "$o/awstats"
  [ -f "$WORK/logs/$set/lines" ] || wc -l < "$log" > "$WORK/logs/$set/lines"
  cat "$log" > /dev/null  # into the page cache before the first timed run
  echo
  echo "### $set: $(cat "$WORK/logs/$set/lines") lines, $(( $(stat -c %s "$log") / 1000000 )) MB ($(cat "$WORK/logs/$set/stamp" | cut -d' ' -f2-))"
  echo
  echo "| program                | median s |      lines/s |     MB/s |  peak MiB |"
  echo "|------------------------|---------:|-------------:|---------:|----------:|"
  ROWS=""
  # One untimed run writes the log-range summary file next to the log.
  (cd "$WORK/tw" && "$BIN" username=$set $range $URLS_ONLY > /dev/null)
  # The configurations whose ratios are targets run in turns, one run of
  # each per round, so that the host's drift over the rounds falls on all
  # of them alike: the full report (the site's workers), with the five
  # sections after the eleven (1m), with fewer workers (the request can
  # only lower the site's count, which is the machine's cores by default),
  # the URLs alone, and awk over the same log.
  local i n
  for ((i = 0; i < RUNS; i++)); do
    # shellcheck disable=SC2086
    measure_once tallyweave-full "$set" "$WORK/tw" "$BIN" username=$set $range $ALL_SECTIONS
    if [ "$set" = 1m ]; then
      # shellcheck disable=SC2086
      measure_once tallyweave-full+five "$set" "$WORK/tw" "$BIN" username=$set $range \
        $ALL_SECTIONS $TRAFFIC_SECTIONS
      # shellcheck disable=SC2086
      measure_once tallyweave-full+five-t1 "$set" "$WORK/tw" "$BIN" username=$set $range \
        $ALL_SECTIONS $TRAFFIC_SECTIONS reportthreads=1
    fi
    if [ "$set" != wide ]; then
      for n in $THREADS; do
        # shellcheck disable=SC2086
        measure_once "tallyweave-full-t$n" "$set" "$WORK/tw" "$BIN" username=$set $range \
          $ALL_SECTIONS reportthreads=$n
      done
    fi
    # shellcheck disable=SC2086
    measure_once tallyweave-urls "$set" "$WORK/tw" "$BIN" username=$set $range $URLS_ONLY
    measure_once awk "$set" "$o" awk '{n++; b+=$10} END{print n,b}' "$log"
  done
  report tallyweave-full "$set"
  if [ "$set" = 1m ]; then
    report tallyweave-full+five "$set"
    report tallyweave-full+five-t1 "$set"
  fi
  if [ "$set" != wide ]; then
    for n in $THREADS; do report "tallyweave-full-t$n" "$set"; done
  fi
  report tallyweave-urls "$set"
  if [ "$set" = wide ]; then
    # shellcheck disable=SC2086
    (cd "$WORK/tw-mem" && "$BIN" username=$set $range $URLS_ONLY > /dev/null)
    # shellcheck disable=SC2086
    measure "tallyweave-full-max${MEM_KB}k" "$set" "$WORK/tw-mem" "$BIN" username=$set $range $ALL_SECTIONS
  fi
  analog_conf "$log" "$o/analog"
  measure analog "$set" "$o/analog" analog -G +g"$o/analog/analog.cfg"
  # webalizer takes about a minute a run on 5m and is in no target: only
  # with --webalizer-5m there.
  if [ "$set" = 1m ] || { [ "$set" = 5m ] && [ "$WEBALIZER_5M" = 1 ]; }; then
    webalizer_conf "$log" "$o/webalizer"
    measure webalizer "$set" "$o/webalizer" webalizer -c "$o/webalizer/webalizer.conf"
  fi
  if [ "$set" = 1m ] || { [ "$set" = 5m ] && [ "$GOACCESS_5M" = 1 ]; }; then
    measure goaccess "$set" "$o/goaccess" goaccess "$log" --log-format=COMBINED --no-global-config --no-progress \
      --ignore-panel=GEO_LOCATION --ignore-panel=REMOTE_USER --ignore-panel=CACHE_STATUS \
      --ignore-panel=MIME_TYPE --ignore-panel=TLS_TYPE --ignore-panel=VIRTUAL_HOSTS \
      -o "$o/goaccess/report.html"
  fi
  if [ "$set" = 1m ] && [ "$AWSTATS" = 1 ]; then
    awstats_conf "$log" "$o/awstats"
    PRE="rm -rf '$o/awstats/data'; mkdir -p '$o/awstats/data'" \
      measure awstats "$set" "$o/awstats" perl /usr/lib/cgi-bin/awstats.pl -config=bench \
      -configdir="$o/awstats" -update
  fi
  report awk "$set"
  measure wc-l "$set" "$o" wc -l "$log"
}

# ---------------------------------------------------------------- run
echo "## Tallyweave benchmark, $(date -u '+%F %H:%M UTC'), $RUNS runs each"
echo
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs," \
  "$(awk '/MemTotal/{printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr);" \
  "awk is $(readlink -f "$(command -v awk)" | xargs basename)."
echo "Program: $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?'), Release build."
echo "Logs: bench/gen_combined.py --seed $SEED --days $DAYS --start $START; range $START to $END."

make_log tiny --lines 10000
for s in $SETS; do
  case "$s" in
    1m) make_log 1m --lines 1000000 ;;
    5m) make_log 5m --lines 5000000 ;;
    wide|mem) make_log wide --lines 1000000 --urls 1000000 ;;
  esac
done

# The fixed overhead of a run: the peak memory of a full report on a tiny log.
(cd "$WORK/tw" && "$BIN" username=tiny $range $URLS_ONLY > /dev/null)
wc -l < "$WORK/logs/tiny/access.log" > "$WORK/logs/tiny/lines"
SAVED_RUNS=$RUNS
RUNS=1
echo
echo "### tiny (fixed overhead): $(cat "$WORK/logs/tiny/lines") lines"
echo
echo "| program                | median s |      lines/s |     MB/s |  peak MiB |"
echo "|------------------------|---------:|-------------:|---------:|----------:|"
# shellcheck disable=SC2086
measure tallyweave-full tiny "$WORK/tw" "$BIN" username=tiny $range $ALL_SECTIONS
RUNS=$SAVED_RUNS

ran_wide=0
for s in $SETS; do
  case "$s" in
    1m|5m) run_set "$s" ;;
    wide|mem) [ "$ran_wide" = 0 ] && run_set wide; ran_wide=1 ;;
  esac
done

# ---------------------------------------------------------------- targets
ratio() { awk -v a="${MED[$1]:-}" -v b="${MED[$2]:-}" 'BEGIN{if (a == "" || b == "" || b == 0) print "n/a"; else printf "%.2f", a/b}'; }
check() {  # TEXT VALUE LIMIT
  local verdict
  verdict=$(awk -v v="$2" -v l="$3" 'BEGIN{if (v == "n/a") print "not measured"; else if (v + 0 <= l + 0) print "met"; else print "NOT MET"}')
  printf '| %-58s | %7s | %6s | %-12s |\n' "$1" "$2" "$3" "$verdict"
}
echo
echo "### Targets"
echo
echo "| target                                                     |   value |  limit | verdict      |"
echo "|------------------------------------------------------------|--------:|-------:|--------------|"
for s in 1m 5m; do
  [ -n "${MED[$s/tallyweave-full]:-}" ] || continue
  check "$s: full report / analog" "$(ratio "$s/tallyweave-full" "$s/analog")" 0.3333
  check "$s: full report / awk" "$(ratio "$s/tallyweave-full" "$s/awk")" 1.5
  if [ -n "${MED[$s/tallyweave-full-t8]:-}" ] && [ -n "${MED[$s/tallyweave-full-t1]:-}" ]; then
    check "$s: 8 workers / 1 worker, time (at most 1/5)" \
      "$(ratio "$s/tallyweave-full-t8" "$s/tallyweave-full-t1")" 0.2
    check "$s: 8 workers / analog, time" "$(ratio "$s/tallyweave-full-t8" "$s/analog")" 0.1
    check "$s: 8 workers / 1 worker, peak memory" \
      "$(awk -v a="${MEM[$s/tallyweave-full-t8]}" -v b="${MEM[$s/tallyweave-full-t1]}" 'BEGIN{printf "%.2f", a/b}')" 3
  fi
  [ -n "${MED[$s/tallyweave-full-t1]:-}" ] && [ "$s" = 1m ] &&
    check "1m: 1 worker / awk" "$(ratio 1m/tallyweave-full-t1 1m/awk)" 1.0
  if [ -n "${MED[$s/tallyweave-full+five]:-}" ]; then
    check "$s: with the five sections / the eleven alone" \
      "$(ratio "$s/tallyweave-full+five" "$s/tallyweave-full")" 1.15
    [ -n "${MED[$s/tallyweave-full-t1]:-}" ] &&
      check "$s: the same, 1 worker" "$(ratio "$s/tallyweave-full+five-t1" "$s/tallyweave-full-t1")" 1.15
  fi
done
[ -n "${MED[5m/tallyweave-full-t8]:-}" ] && [ -n "${MED[1m/tallyweave-full-t8]:-}" ] &&
  check "8 workers: 5m / 1m" "$(ratio 5m/tallyweave-full-t8 1m/tallyweave-full-t8)" 5.2
[ -n "${MED[5m/tallyweave-full]:-}" ] && [ -n "${MED[1m/tallyweave-full]:-}" ] &&
  check "full report: 5m / 1m" "$(ratio 5m/tallyweave-full 1m/tallyweave-full)" 5.5
if [ -n "${MED[wide/tallyweave-full]:-}" ]; then
  [ -n "${MED[1m/tallyweave-full]:-}" ] &&
    check "wide URL ranks / 1m, time" "$(ratio wide/tallyweave-full 1m/tallyweave-full)" 1.5
  check "wide URL ranks: peak memory / analog's" \
    "$(awk -v a="${MEM[wide/tallyweave-full]}" -v b="${MEM[wide/analog]:-0}" 'BEGIN{if (b == 0) print "n/a"; else printf "%.3f", a/b}')" 0.2
  k="wide/tallyweave-full-max${MEM_KB}k"
  if [ -n "${MEM[$k]:-}" ]; then
    over=$(( MEM[$k] - MEM_KB ))
    check "wide, max ${MEM_KB} KiB: peak - bound (KiB) vs tiny run's peak" "$over" "${MEM[tiny/tallyweave-full]}"
  fi
fi
true
