#!/usr/bin/env bash
# Whole-process measurement of a full report (every section on) over a
# generated Apache combined log: wall time and peak memory of one run.
#   bench/full_report.sh [lines]       (default 1,000,000 lines)
#   bench/full_report.sh [lines] traffic [rounds]
# The second form measures, in one run over one log, the eleven sections
# alone, the eleven with the four traffic sections, and the same as JSON
# and as CSV, taking turns for the given rounds (default 5), and prints each
# one's fastest and median wall time and its peak memory.
# Needs the release build in build/ and GNU time (/usr/bin/time).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="${TALLYWEAVE_BIN:-$top/build/tallyweave}"
lines="${1:-1000000}"
work="$(mktemp -d)"
trap '[ -n "${TW_KEEP_BENCH:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/logs"

# A month of traffic: 2,000 client hosts, 5,000 pages, referrers from other
# sites and from search engines, a dozen browsers; about 3% of the requests
# are answered 404.
awk -v n="$lines" 'BEGIN {
  srand(42);
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", mon, " ");
  split("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)|Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)|Mozilla/4.76 [en] (X11; U; Linux 2.4.2 i686)|Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0|Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36|Lynx/2.8.9rel.1 libwww-FM/2.14|Wget/1.21.3|Mozilla/5.0 (compatible; ExampleBot/1.0)", agent, "|");
  split("http://www.google.com/search?q=|http://search.yahoo.com/bin/search?p=|http://www.altavista.com/cgi-bin/query?q=|http://search.msn.com/results.asp?MT=", engine, "|");
  split("widgets gadgets sprockets blue red cheap manual faq support download price review", word, " ");
  start = 1709251200;  # 1 March 2024 00:00:00 UTC
  for (i = 0; i < n; i++) {
    t = start + int(i * (31 * 86400 / n));
    d = int((t - start) / 86400) + 1; s = (t - start) % 86400;
    h = int(s / 3600); m = int((s % 3600) / 60); sec = s % 60;
    r = int(rand() * 2000);
    host = (r % 3 == 0) ? sprintf("192.0.%d.%d", int(r / 250), r % 250) : sprintf("host%d.isp%d.example.%s", r, r % 40, (r % 5 == 0) ? "co.uk" : "com");
    p = int(rand() * rand() * 5000);
    status = (rand() < 0.03) ? 404 : 200;
    url = (p % 7 == 0) ? sprintf("/images/pic%d.gif", p) : sprintf("/section%d/page%d.html", p % 50, p);
    if (p % 11 == 0) url = url "?id=" p;
    x = rand();
    if (x < 0.35) ref = "-";
    else if (x < 0.55) ref = sprintf("%s%s+%s", engine[1 + int(rand() * 4)], word[1 + int(rand() * 12)], word[1 + int(rand() * 12)]);
    else ref = sprintf("http://site%d.example.org/links%d.html", int(rand() * 3000), int(rand() * 20));
    printf "%s - - [%02d/Mar/2024:%02d:%02d:%02d +0000] \"GET %s HTTP/1.0\" %d %d \"%s\" \"%s\"\n", host, d, h, m, sec, url, status, (status == 200) ? 1000 + p : 0, ref, agent[1 + int(rand() * 8)];
  }
}' > "$work/logs/access.log"

cat > "$work/tallyweave.conf" <<CONF
TallyweavePath=/tallyweave
user=bench;password=*;logs=logs/*.log;url=http://www.example.com;title=Benchmark;find=/;subdirs=1;requests=1,50;referrers=1,50;search=1,20;browsers=1,20;badurls=1,20;badurl_referrers=1;badreferrers=1,20;domains=1,50;domaintypes=1;dailytotals=1;hitsperdayofweek=1;hitsperhour=1
CONF

echo "log: $lines lines, $(du -h "$work/logs/access.log" | cut -f1)"
cd "$work"

if [ "${2:-}" = "traffic" ]; then
  rounds="${3:-5}"
  traffic="statuscodes=1 visitors=1 bandwidth=1,50 methods=1"
  names=(eleven eleven+traffic json csv)
  params=("" "$traffic" "$traffic output=json" "$traffic output=csv")
  for ((r = 0; r < rounds; r++)); do
    for i in "${!names[@]}"; do
      # shellcheck disable=SC2086
      /usr/bin/time -f "%e %M" -o "t.$i.$r" "$bin" username=bench password= \
        date=03012024,03312024 ${params[$i]} > "out.$i"
    done
  done
  for i in "${!names[@]}"; do
    cat t.$i.* | sort -n | awk -v name="${names[$i]}" -v bytes="$(wc -c < "out.$i")" '
      { t[NR] = $1; if ($2 > m) m = $2 }
      END { printf "%-16s fastest %.2f s  median %.2f s  peak %.1f MiB  output %d bytes\n",
            name, t[1], t[int((NR + 1) / 2)], m / 1024, bytes }'
  done
  exit 0
fi
/usr/bin/time -v "$bin" username=bench password= date=03012024,03312024 > report.html 2> time.txt
grep -E "Elapsed|Maximum resident|User time|System time" time.txt
echo "page: $(wc -c < report.html) bytes; $(grep -o 'HTTP Requests:</b></td><td width="50%">[0-9,]*' report.html | sed 's/.*>//') requests counted"
