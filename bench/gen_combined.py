#!/usr/bin/env python3
"""Deterministic generator of Apache combined-format access logs.

The same arguments always give the same bytes: every choice comes from one
seeded Mersenne Twister and only its random() is used, so the output does not
depend on the Python version. Lines are in time order, N lines spread over D
days with a daily rhythm (quiet at night, busy in the afternoon).

What the logs hold, chosen to look like a real site's month:
- URLs drawn from a Zipf law over a number of distinct ranks (--urls); each
  rank is a fixed path (pages, images, style sheets, scripts, documents, some
  with query strings), so popular files stay popular;
- clients drawn from a Zipf law over a pool of numeric addresses and host
  names of many top-level domains;
- a status mix (200, 304, 404, redirects, a few 403, 206 and 500); 404s ask
  for missing paths of their own;
- referrers: none, pages of the site itself, other sites, and result pages
  of search engines whose phrases are joined with '+' or %20;
- user agents old and new: early Netscape and Internet Explorer, current
  Firefox, Chrome, Safari and Edge, phones, robots and command-line tools.

Usage: gen_combined.py --lines 1000000 --days 30 --seed 1 [--urls 20000]
       [--start 2026-03-01] [--site www.example.com] [-o FILE]
"""

import argparse
import bisect
import datetime
import sys

import random as _random

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# Share of a day's hits in each hour (local time of the server).
HOURLY = [18, 12, 9, 7, 6, 7, 10, 17, 28, 38, 45, 50,
          52, 54, 56, 55, 52, 48, 44, 42, 40, 36, 30, 24]

WORDS = ("widget widgets blue red green small large cheap best free download "
         "manual guide howto review price parts repair install linux windows "
         "mac server web log analysis report apache stats traffic hosting "
         "garden kitchen recipes travel hotel flights weather news sports "
         "music video photo camera phone laptop battery charger cable "
         "history science school university library book books map city "
         "museum tickets jobs careers software open source tutorial example "
         "café résumé c++ 100% a&b").split()

DIRS = ["products", "products/widgets", "products/gadgets", "docs", "docs/manual",
        "support", "news", "news/2026", "blog", "blog/archive", "about", "shop",
        "shop/cart", "images", "images/icons", "img/photos", "css", "js",
        "downloads", "files/pdf", "cgi-bin", "search", "forum", "forum/topics",
        "events", "press", "careers", "wiki", "wiki/Help", "static/assets"]

NAMES = ["index", "overview", "details", "specs", "faq", "contact", "pricing",
         "features", "install", "release-notes", "changelog", "gallery",
         "item", "page", "article", "story", "topic", "thread", "photo", "chart"]

PAGE_EXT = [".html", ".html", ".html", ".htm", ".shtml", ".php", ".asp", ".cgi"]
IMAGE_EXT = [".gif", ".gif", ".jpg", ".jpg", ".png", ".ico"]
OTHER_EXT = [".css", ".js", ".pdf", ".zip", ".txt", ".xml", ".mp3", ".tar.gz"]

TLDS = ["com", "com", "com", "net", "net", "org", "edu", "gov", "mil", "de", "uk",
        "fr", "jp", "ca", "au", "nl", "se", "it", "es", "br", "ru", "ch", "be",
        "fi", "no", "dk", "at", "pl", "cz", "nz", "za", "mx", "in", "cn", "kr",
        "us", "info", "biz", "io"]

ISPS = ["dsl.example-isp", "cable.rr", "dialup.aol", "proxy.aol", "pool.t-dialin",
        "adsl.wanadoo", "client.comcast", "dyn.verizon", "bb.sky", "ppp.uunet",
        "res.bellsouth", "dhcp.university", "cs.college", "lab.institute",
        "mobile.carrier", "customer.telia", "static.hosting", "vpn.corp"]

EXTERNAL_SITES = ["www.slashdot.org", "news.ycombinator.com", "www.reddit.com",
                  "en.wikipedia.org", "www.dmoz.org", "www.facebook.com",
                  "t.co", "www.linkedin.com", "forums.example.net",
                  "blog.someone.org", "www.webring.org", "www.geocities.com",
                  "members.aol.com", "www.tripod.com", "www.freshmeat.net",
                  "lists.debian.org", "stackoverflow.com", "www.digg.com",
                  "portal.partner.de", "www.links-directory.co.uk"]

# Search engines: weight, scheme and host, path, key, joiner of the words.
ENGINES = [
    (40, "http://www.google.com", "/search", "q", "+"),
    (8, "https://www.google.co.uk", "/search", "q", "+"),
    (5, "http://www.google.de", "/search", "q", "+"),
    (12, "http://search.yahoo.com", "/search", "p", "+"),
    (4, "http://search.yahoo.co.jp", "/bin/search", "p", "%20"),
    (9, "https://www.bing.com", "/search", "q", "+"),
    (6, "http://search.msn.com", "/results.asp", "MT", "%20"),
    (5, "http://www.altavista.com", "/cgi-bin/query", "q", "+"),
    (4, "http://search.excite.com", "/search.gw", "search", "+"),
    (4, "http://www.lycos.com", "/cgi-bin/pursuit", "query", "%20"),
    (3, "http://www.hotbot.com", "/", "MT", "+"),
    (3, "http://www.ask.com", "/main/askjeeves.asp", "ask", "+"),
    (2, "http://www.dogpile.com", "/texis/search", "q", "+"),
    (2, "http://search.netscape.com", "/search.tmpl", "search", "%20"),
    (2, "http://infoseek.go.com", "/Titles", "qt", "%20"),
    (2, "http://www.webcrawler.com", "/cgi-bin/WebQuery", "searchText", "+"),
    (1, "http://www.looksmart.com", "/r_search", "key", "+"),
    (1, "http://www.northernlight.com", "/nlquery.fcg", "qr", "+"),
    (1, "http://search.metacrawler.com", "/crawler", "general", "%20"),
    (1, "http://www.goto.com", "/d/search/p/go/", "Keywords", "+"),
    (1, "http://duckduckgo.com", "/", "q", "+"),
]

# User agents, weight first. {v} is replaced by a version drawn per line from
# a small range, which gives the many near-identical strings real logs have.
AGENTS = [
    (60, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{v}.0.0.0 Safari/537.36", (110, 131)),
    (25, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{v}.0.0.0 Safari/537.36", (110, 131)),
    (22, "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:{v}.0) Gecko/20100101 Firefox/{v}.0", (100, 133)),
    (8, "Mozilla/5.0 (X11; Linux x86_64; rv:{v}.0) Gecko/20100101 Firefox/{v}.0", (100, 133)),
    (18, "Mozilla/5.0 (iPhone; CPU iPhone OS 17_{v} like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1", (0, 6)),
    (12, "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{v}.0.0.0 Mobile Safari/537.36", (110, 131)),
    (10, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/{v}.1 Safari/605.1.15", (14, 18)),
    (8, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{v}.0.0.0 Safari/537.36 Edg/{v}.0.0.0", (110, 131)),
    (10, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", None),
    (6, "Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)", None),
    (5, "Mozilla/4.0 (compatible; MSIE 5.01; Windows NT 5.0)", None),
    (4, "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", None),
    (4, "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; .NET CLR 2.0.50727)", None),
    (3, "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)", None),
    (3, "Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko", None),
    (5, "Mozilla/4.7 [en] (Win98; I)", None),
    (3, "Mozilla/4.76 [en] (X11; U; Linux 2.4.2 i686)", None),
    (2, "Mozilla/4.08 [en] (WinNT; U ;Nav)", None),
    (2, "Mozilla/3.01 (Macintosh; I; PPC)", None),
    (2, "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.20) Gecko/20081217 Firefox/2.0.0.20", None),
    (2, "Opera/9.80 (Windows NT 6.1; U; en) Presto/2.10.229 Version/11.62", None),
    (1, "Opera/6.05 (Windows 2000; U)  [en]", None),
    (1, "Lynx/2.8.9rel.1 libwww-FM/2.14 SSL-MM/1.4.1 OpenSSL/1.1.1", None),
    (14, "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", None),
    (6, "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", None),
    (3, "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)", None),
    (2, "Scooter/3.2", None),
    (1, "ArchitextSpider", None),
    (2, "Wget/1.{v}", (12, 22)),
    (2, "curl/7.{v}.0", (60, 89)),
    (1, "Python-urllib/3.{v}", (6, 12)),
]

AUTH_USERS = ["alice", "bob", "carol", "dave", "erin", "frank", "webmaster"]


def zipf_cum(n, s):
    """Cumulative weights of a Zipf law with exponent s over ranks 1..n."""
    cum = []
    total = 0.0
    for r in range(1, n + 1):
        total += r ** -s
        cum.append(total)
    return cum


def mix(x):
    """A fixed 32-bit hash of an integer, to give each rank stable traits."""
    x = (x * 0x9E3779B1 + 0x7F4A7C15) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x85EBCA6B) & 0xFFFFFFFF
    x ^= x >> 13
    x = (x * 0xC2B2AE35) & 0xFFFFFFFF
    x ^= x >> 16
    return x


def url_of_rank(r):
    """The fixed path of URL rank r (1 is the busiest) and its usual size."""
    if r == 1:
        return "/", 5120
    if r == 2:
        return "/index.html", 5120
    if r == 3:
        return "/favicon.ico", 1150
    if r == 4:
        return "/robots.txt", 68
    h = mix(r)
    d = DIRS[h % len(DIRS)]
    kind = (h >> 8) % 100
    name = NAMES[(h >> 16) % len(NAMES)]
    size = 200 + (h >> 12) % 60000
    if kind < 40:
        path = "/%s/%s-%d%s" % (d, name, r, PAGE_EXT[(h >> 20) % len(PAGE_EXT)])
    elif kind < 68:
        path = "/%s/%s%d%s" % (d, name, r, IMAGE_EXT[(h >> 20) % len(IMAGE_EXT)])
        size //= 4
    elif kind < 78:
        path = "/%s/%s-%d%s" % (d, name, r, OTHER_EXT[(h >> 20) % len(OTHER_EXT)])
        size *= 3
    elif kind < 88:
        path = "/%s/%d/" % (d, r)
    else:
        path = "/%s/view.php?id=%d&lang=%s" % (d, r, ("en", "de", "fr")[(h >> 20) % 3])
    return path, size


def client_of_rank(r):
    """The fixed host of client rank r: a numeric address or a name."""
    h = mix(r + 7919)
    if h % 100 < 58:
        return "%d.%d.%d.%d" % (
            11 + (h >> 8) % 212, (h >> 16) % 256, (h >> 24) % 256, 1 + (r % 254))
    isp = ISPS[(h >> 8) % len(ISPS)]
    tld = TLDS[(h >> 16) % len(TLDS)]
    if (h >> 24) % 4 == 0:
        return "proxy%d.%s.%s" % ((h >> 4) % 40, isp.split(".")[-1], tld)
    return "host-%d-%d.%s.%s" % ((h >> 4) % 256, r % 256, isp, tld)


def missing_of_rank(r):
    """A path that the site does not have (the target of a 404)."""
    h = mix(r + 104729)
    fixed = ["/favicon.ico", "/apple-touch-icon.png", "/wp-login.php",
             "/old/index.html", "/images/logo.gif", "/_vti_bin/owssvr.dll",
             "/scripts/root.exe", "/default.ida"]
    if r <= len(fixed):
        return fixed[r - 1]
    d = DIRS[h % len(DIRS)]
    return "/%s/%s-%d%s" % (d, NAMES[(h >> 8) % len(NAMES)], r,
                            (".html", ".htm", ".gif", ".jpg", ".pdf")[(h >> 16) % 5])


class Chooser:
    """Draws indexes from cumulative weights, using only random()."""

    def __init__(self, rng, cum):
        self.rng = rng
        self.cum = cum
        self.total = cum[-1]
        self.hi = len(cum) - 1

    def draw(self):
        return bisect.bisect(self.cum, self.rng.random() * self.total, 0, self.hi)


def cumulative(weights):
    out = []
    total = 0.0
    for w in weights:
        total += w
        out.append(total)
    return out


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--lines", type=int, default=100000)
    ap.add_argument("--days", type=int, default=30)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--urls", type=int, default=20000, help="distinct URL ranks")
    ap.add_argument("--clients", type=int, default=0,
                    help="distinct client ranks (default: lines/20, at least 200)")
    ap.add_argument("--zipf", type=float, default=1.0, help="exponent of the URL law")
    ap.add_argument("--start", default="2026-03-01", help="first day, YYYY-MM-DD")
    ap.add_argument("--site", default="www.example.com")
    ap.add_argument("--tz", default="+0000", help="zone written after the time")
    ap.add_argument("-o", "--output", default="-")
    a = ap.parse_args(argv)
    if a.lines < 0 or a.days < 1 or a.urls < 5:
        ap.error("need --lines >= 0, --days >= 1, --urls >= 5")

    rng = _random.Random(a.seed)
    rnd = rng.random
    nclients = a.clients or max(200, a.lines // 20)

    urls = Chooser(rng, zipf_cum(a.urls, a.zipf))
    clients = Chooser(rng, zipf_cum(nclients, 0.8))
    missing = Chooser(rng, zipf_cum(max(50, a.urls // 40), 1.1))
    engines = Chooser(rng, cumulative([e[0] for e in ENGINES]))
    agents = Chooser(rng, cumulative([g[0] for g in AGENTS]))
    externals = Chooser(rng, zipf_cum(len(EXTERNAL_SITES), 1.0))
    words = Chooser(rng, zipf_cum(len(WORDS), 0.9))
    hour_cum = cumulative(HOURLY)
    hour_total = hour_cum[-1]

    url_cache = {}
    client_cache = {}
    missing_cache = {}

    def url(r):
        v = url_cache.get(r)
        if v is None:
            v = url_cache[r] = url_of_rank(r + 1)
        return v

    def phrase(joiner):
        """A search phrase of one to four words, as a browser sends it: the
        words joined by '+' or %20, their other specials and non-ASCII bytes
        %-encoded."""
        n = 1 + int(rnd() * rnd() * 4)
        ws = [WORDS[words.draw()] for _ in range(n)]
        if rnd() < 0.1:
            ws[0] = ws[0].capitalize()
        return joiner.join(
            "".join("%%%02X" % b if b >= 128 or chr(b) in "&%+#= " else chr(b)
                    for b in w.encode("utf-8")) for w in ws)

    out = sys.stdout if a.output == "-" else open(a.output, "w", encoding="ascii", newline="\n")
    write = out.write
    start = datetime.date.fromisoformat(a.start)
    site = "http://" + a.site
    per_day, extra = divmod(a.lines, a.days)
    buf = []
    for day in range(a.days):
        date = start + datetime.timedelta(days=day)
        prefix = "%02d/%s/%04d:" % (date.day, MONTHS[date.month - 1], date.year)
        n = per_day + (1 if day < extra else 0)
        for i in range(n):
            # Time of day: the inverse of the hourly law at this line's place,
            # so times rise through the day and the file is in time order.
            target = (i + 0.5) / n * hour_total
            hr = bisect.bisect(hour_cum, target)
            lo = hour_cum[hr - 1] if hr else 0.0
            sec = int((target - lo) / HOURLY[hr] * 3600)
            stamp = "%s%02d:%02d:%02d %s" % (prefix, hr, sec // 60, sec % 60, a.tz)

            cr = clients.draw() + 1
            host = client_cache.get(cr)
            if host is None:
                host = client_cache[cr] = client_of_rank(cr)

            x = rnd()
            if x < 0.045:
                status = 404
                mr = missing.draw() + 1
                path = missing_cache.get(mr)
                if path is None:
                    path = missing_cache[mr] = missing_of_rank(mr)
                size = "%d" % (280 + len(path))
            else:
                path, usual = url(urls.draw())
                if x < 0.80:
                    status = 200
                    size = "%d" % (usual + int(rnd() * 64))
                elif x < 0.90:
                    status = 304
                    size = "-" if rnd() < 0.5 else "0"
                elif x < 0.93:
                    status = 302
                    size = "%d" % (180 + len(path))
                elif x < 0.95:
                    status = 301
                    size = "%d" % (200 + len(path))
                elif x < 0.97:
                    status = 206
                    size = "%d" % (int(usual * rnd()) + 1)
                elif x < 0.985:
                    status = 403
                    size = "%d" % (300 + len(path))
                elif x < 0.993:
                    status = 500
                    size = "%d" % 612
                else:
                    status = 200
                    size = "%d" % (usual * 40 + int(rnd() * 1000000))

            y = rnd()
            method = "GET"
            if y < 0.04:
                method = "POST"
            elif y < 0.055:
                method = "HEAD"
            proto = "HTTP/1.1" if y < 0.8 else "HTTP/1.0"

            z = rnd()
            if z < 0.33:
                ref = "-"
            elif z < 0.68:
                ref = site + url(urls.draw())[0]
            elif z < 0.82:
                e = EXTERNAL_SITES[externals.draw()]
                ref = "http://%s/%s" % (e, ("", "links.html", "story/%d" % int(rnd() * 500),
                                            "r/web/comments/%d" % int(rnd() * 90))[int(rnd() * 4)])
            else:
                w, base, p, key, joiner = ENGINES[engines.draw()]
                q = phrase(joiner)
                if rnd() < 0.3:
                    ref = "%s%s?hl=en&%s=%s&btnG=Search" % (base, p, key, q)
                else:
                    ref = "%s%s?%s=%s" % (base, p, key, q)

            g = AGENTS[agents.draw()]
            agent = g[1]
            if g[2] is not None:
                lo_v, hi_v = g[2]
                agent = agent.replace("{v}", str(lo_v + int(rnd() * (hi_v - lo_v + 1))))

            user = "-"
            if path.startswith("/shop/cart") or rnd() < 0.01:
                user = AUTH_USERS[int(rnd() * len(AUTH_USERS))]

            buf.append('%s - %s [%s] "%s %s %s" %d %s "%s" "%s"\n' % (
                host, user, stamp, method, path, proto, status, size, ref, agent))
            if len(buf) >= 4096:
                write("".join(buf))
                buf.clear()
    write("".join(buf))
    if out is not sys.stdout:
        out.close()
    else:
        out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
