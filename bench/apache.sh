#!/usr/bin/env bash
# The full report over a log that a real web server wrote: a private Apache
# on a loopback port serves a generated static site (bench/apache/site.py)
# while bench/apache/load.py sends it visits, and the program then reports
# on the access log Apache wrote (combined layout, the client address taken
# from X-Forwarded-For so that the visits come from many hosts). Prints the
# median wall time of several runs at 1, 2, 4, 8 and the default number of
# workers, with awk and wc -l over the same log, and checks that every
# worker count wrote the same page.
#
#   bench/apache.sh [--requests N] [--runs N] [--work DIR] [--no-build]
#   (TALLYWEAVE_BIN=path measures another build)
#
# The log is written once per work directory (default
# /tmp/tallyweave-apache; 800,000 requests are about 170 MB and two
# minutes). Needs apache2, python3 and GNU time; it is a benchmark, not a
# test.
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
REQUESTS=800000
RUNS=5
WORK="${TMPDIR:-/tmp}/tallyweave-apache"
BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --requests) REQUESTS="$2"; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

BIN="${TALLYWEAVE_BIN:-$top/build-bench/tallyweave}"
if [ "$BUILD" = 1 ] && [ -z "${TALLYWEAVE_BIN:-}" ]; then
  cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release -DTALLYWEAVE_TESTS=OFF >/dev/null
  cmake --build "$top/build-bench" -j"$(nproc)" --target tallyweave >/dev/null
fi
[ -x "$BIN" ] || { echo "no program at $BIN" >&2; exit 1; }

LOG="$WORK/logs/access.log"
if [ ! -s "$LOG" ] || [ "$(cat "$WORK/requests" 2>/dev/null)" != "$REQUESTS" ]; then
  rm -rf "$WORK"
  mkdir -p "$WORK/www" "$WORK/logs" "$WORK/server"
  python3 "$top/bench/apache/site.py" "$WORK/www" "$WORK/paths.txt"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  user=$(id -un)
  group=$(id -gn)
  [ "$user" = root ] && { user=www-data; group=www-data; }
  chmod -R a+rX "$WORK/www"
  chmod a+rwx "$WORK/server"
  cat > "$WORK/server/httpd.conf" <<EOF
ServerRoot "$WORK/server"
Listen 127.0.0.1:$port
PidFile $WORK/server/httpd.pid
LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so
LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so
LoadModule mime_module /usr/lib/apache2/modules/mod_mime.so
LoadModule dir_module /usr/lib/apache2/modules/mod_dir.so
User $user
Group $group
ServerName localhost
DocumentRoot "$WORK/www"
<Directory "$WORK/www">
  Require all granted
</Directory>
TypesConfig /etc/mime.types
DirectoryIndex index.html
ErrorLog $WORK/server/error.log
MaxKeepAliveRequests 0
KeepAliveTimeout 30
ThreadsPerChild 32
MaxRequestWorkers 256
LogFormat "%{X-Forwarded-For}i %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" forwarded
CustomLog $LOG forwarded
EOF
  /usr/sbin/apache2 -f "$WORK/server/httpd.conf" -k start
  trap '/usr/sbin/apache2 -f "$WORK/server/httpd.conf" -k stop 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
    sleep 0.1
  done
  echo "writing the log: $REQUESTS requests to Apache on port $port"
  python3 "$top/bench/apache/load.py" "$port" "$WORK/paths.txt" "$REQUESTS" "$(( $(nproc) > 6 ? 6 : $(nproc) ))"
  /usr/sbin/apache2 -f "$WORK/server/httpd.conf" -k stop
  trap - EXIT
  for _ in $(seq 50); do [ -e "$WORK/server/httpd.pid" ] || break; sleep 0.1; done
  echo "$REQUESTS" > "$WORK/requests"
fi

# The account and the day the log covers.
mkdir -p "$WORK/tw"
echo "user=apache;logs=$LOG;url=http://127.0.0.1;password=*;subdirs=1;title=Apache benchmark" \
  > "$WORK/tw/tallyweave.conf"
day=$(head -n 1 "$LOG" | sed -E 's/^[^[]*\[([0-9]+)\/([A-Za-z]+)\/([0-9]+).*/\1 \2 \3/')
read -r d mon y <<< "$day"
m=$(date -d "$d $mon $y" +%m)
last=$(tail -n 1 "$LOG" | sed -E 's/^[^[]*\[([0-9]+)\/([A-Za-z]+)\/([0-9]+).*/\1 \2 \3/')
read -r d2 mon2 y2 <<< "$last"
m2=$(date -d "$d2 $mon2 $y2" +%m)
RANGE="sm=$m sd=$d sy=$y em=$m2 ed=$d2 ey=$y2"
SECTIONS="requests=1,30 referrers=1,30 search=1,10 browsers=1,30 badurls=1,30 badreferrers=1,30 domains=1,30 domaintypes=1,30 dailytotals=1 hitsperdayofweek=1 hitsperhour=1"

lines=$(wc -l < "$LOG")
bytes=$(stat -c %s "$LOG")
cat "$LOG" > /dev/null
echo
echo "### Apache's own log: $lines lines, $((bytes / 1000000)) MB, $(nproc) CPUs, $RUNS runs, $(git -C "$top" rev-parse --short HEAD)"
echo
echo "| program              | median s |    lines/s |  peak MiB |"
echo "|----------------------|---------:|-----------:|----------:|"
row() {  # LABEL COMMAND...
  local label=$1; shift
  local times=() peak=0 t0 t1 kb
  for ((i = 0; i < RUNS; i++)); do
    t0=$(date +%s%N)
    (cd "$WORK/tw" && /usr/bin/time -f '%M' -o "$WORK/time.txt" "$@" > "$WORK/out.txt")
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
    kb=$(tail -n 1 "$WORK/time.txt")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v l="$label" -v n="$lines" -v kb="$peak" \
    '{a[NR]=$1} END{m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; s = m/1e6;
      printf "| %-20s | %8.3f | %10.0f | %9.1f |\n", l, s, n/s, kb/1024}'
}
# shellcheck disable=SC2086
for n in 1 2 4 8 default; do
  arg=""
  [ "$n" != default ] && arg="reportthreads=$n"
  row "tallyweave-t$n" "$BIN" username=apache $RANGE $SECTIONS $arg
  grep -v -E 'Date of Report|Time required|report_date' "$WORK/out.txt" | md5sum | cut -c1-32 > "$WORK/page-$n"
done
row awk awk '{n++; b+=$10} END{print n,b}' "$LOG"
row wc-l wc -l "$LOG"
echo
if [ "$(cat "$WORK"/page-* | sort -u | wc -l)" = 1 ]; then
  echo "Every worker count wrote the same page."
else
  echo "THE PAGES DIFFER between worker counts:"
  for f in "$WORK"/page-*; do echo "  $(basename "$f"): $(cat "$f")"; done
  exit 1
fi
