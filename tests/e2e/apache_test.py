#!/usr/bin/env python3
"""Tallyweave installed under a real Apache httpd, checked from the outside.

The test installs the build into a temporary prefix, starts a private Apache on a
loopback port (tests/e2e/apache_site.py), sends a scripted set of requests to a small
static site (known pages, a query string, 404s, plain and search-engine referrers,
several browsers) so that Apache writes its own combined access log, and then asks the
program, through Apache, for a report on that log. The report's totals, lists, search
phrases and charts must equal what was sent. It also sends the requests a visitor
should never get past (a plain GET, a wrong password, an unknown account, a `config`
with a directory part, enormous bodies) and checks the page each one gets, that every
answer of the program is 200 with text/html, and that nothing on the server changed.

Run by ctest; fails (never skips) when Apache is not installed.
"""

import argparse
import datetime
import fcntl
import os
import re
import socket
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from apache_site import ApacheSite, SetupError  # noqa: E402
from report_page import ReportPage  # noqa: E402

ARGS = None
SITE = None
SENT = []  # (path, referer, agent, status, body length) of every scripted request

FIREFOX = "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0"
MSIE = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"
LYNX = "Lynx/2.8.9rel.1 libwww-FM/2.14"
PARTNER = "http://partner.example.org/links.html"
BLOG = "https://blog.example.net/2026/12/widgets"
OLD = "http://old.example.com/dead-links.html"
GOOGLE_1 = "http://www.google.com/search?q=blue+widgets&hl=en"
GOOGLE_2 = "http://www.google.com/search?hl=en&q=blue%20widgets"
GOOGLE_3 = "http://www.google.com/search?q=gadget+reviews"
YAHOO_1 = "http://search.yahoo.com/search?p=cheap+gadgets"

SITE_FILES = {
    "index.html": "<html><head><title>Home</title></head><body><h1>Widgets and gadgets</h1>"
                  "<p>Welcome to the test site.</p></body></html>\n",
    "products/widget.html": "<html><body><h1>Widget</h1><p>" + "A fine widget. " * 40 + "</p></body></html>\n",
    "products/gadget.html": "<html><body><h1>Gadget</h1><p>" + "A handy gadget. " * 25 + "</p></body></html>\n",
    "docs/guide.html": "<html><body><h1>Guide</h1><pre>" + "step\n" * 300 + "</pre></body></html>\n",
    "images/photo.gif": bytes(range(256)) * 7,
}


def traffic(site):
    """The scripted visits: (path, referer, agent)."""
    self_ref = site.url("/index.html")
    return [
        ("/", None, FIREFOX),
        ("/index.html", PARTNER, FIREFOX),
        ("/products/widget.html", GOOGLE_1, FIREFOX),
        ("/products/widget.html?color=red", GOOGLE_2, MSIE),
        ("/products/widget.html", None, LYNX),
        ("/products/gadget.html", GOOGLE_3, MSIE),
        ("/products/gadget.html", YAHOO_1, FIREFOX),
        ("/docs/guide.html", BLOG, MSIE),
        ("/docs/guide.html", BLOG, MSIE),
        ("/images/photo.gif", self_ref, FIREFOX),
        ("/missing.html", OLD, FIREFOX),
        ("/missing.html", OLD, LYNX),
        ("/missing.html", None, MSIE),
        ("/old/page.html", PARTNER, FIREFOX),
        ("/index.html", None, LYNX),
    ]


TRAFFIC_DAY = None  # the UTC day the scripted traffic was sent


def utc_today():
    return datetime.datetime.now(datetime.timezone.utc).date()


def send_traffic(site):
    """Sends the scripted visits; returns (path, referer, agent, status, body length) of each."""
    global TRAFFIC_DAY
    TRAFFIC_DAY = utc_today()
    sent = []
    for path, referer, agent in traffic(site):
        r = site.get(path, referer=referer, agent=agent)
        sent.append((path, referer, agent, r.status, len(r.body)))
    # Apache writes a log line once the answer is out; wait until all are there.
    deadline = time.time() + 10
    while time.time() < deadline and _lines(site.site_log) < len(sent):
        time.sleep(0.05)
    return sent


def report_dates():
    """The day before to the day after the traffic (UTC, the clock of the server and the program)."""
    day = TRAFFIC_DAY or utc_today()
    return day - datetime.timedelta(days=1), day + datetime.timedelta(days=1)


def report_form(username="site", password="s3cret-Pw", extra=()):
    """The report request as the form sends it: fields in page order."""
    start, end = report_dates()
    fields = [("username", username), ("password", password),
              ("sm", f"{start.month:02d}"), ("sd", f"{start.day:02d}"), ("sy", str(start.year)),
              ("em", f"{end.month:02d}"), ("ed", f"{end.day:02d}"), ("ey", str(end.year)),
              ("find", "/"), ("subdirs", "1"), ("find_pattern", "1")]
    for section in ("requests", "referrers", "search", "browsers", "badurls", "badreferrers",
                    "domains", "domaintypes"):
        fields += [(section, "1"), (section + "_top", "0"), (section + "_greater", "0")]
    fields += [("dailytotals", "1"), ("hitsperdayofweek", "1"), ("hitsperhour", "1"),
               ("filter_domains", ""), ("filter_filetypes", ""), ("authrealm", ""), ("authuser", ""),
               ("badurl_referrers", "1")]
    return fields + list(extra)


def setUpModule():
    global SITE
    try:
        SITE = ApacheSite(ARGS, SITE_FILES)
        SITE.write_tallyweave_conf(
            "# Written by the deployment test.\n"
            "TallyweavePath=/tallyweave\n"
            f"ErrorLog={SITE.logs}/tallyweave-errors.log\n"
            f"user=site;password=s3cret-Pw;logs={SITE.site_log};url=http://www.tallyweave.test;"
            "title=Deployment test\n"
            f"user=empty;password=*;logs={SITE.logs}/none-*.log;url=http://www.tallyweave.test\n")
        SITE.start()
    except SetupError:
        if SITE is not None:
            SITE.cleanup()
        raise
    SENT.extend(send_traffic(SITE))


def tearDownModule():
    if SITE is not None:
        SITE.print_error_log()
        SITE.cleanup()


def _lines(path):
    if not os.path.exists(path):
        return 0
    with open(path) as f:
        return sum(1 for _ in f)


def _url_key(path):
    return path.split("?", 1)[0]


class ProgramTestCase(unittest.TestCase):
    def assertPage(self, r, title=None, contains=()):
        """Every answer of the program: status 200, text/html, a whole page."""
        self.assertEqual(r.status, 200, r.text[:500])
        self.assertTrue(r.content_type.startswith("text/html"), r.content_type)
        pieces = ["</html>"] + ([f"<title>{title}</title>"] if title is not None else []) + list(contains)
        for piece in pieces:
            if piece not in r.text:
                self.fail(f"{piece!r} not in the page, which begins:\n{r.text[:700]}")


class ServedFiles(unittest.TestCase):
    def test_the_form_is_served_with_every_parameter(self):
        r = SITE.get("/tallyweave/")
        self.assertEqual(r.status, 200)
        self.assertTrue(r.content_type.startswith("text/html"))
        self.assertIn(f'action="{SITE.cgi_url}"', r.text)
        for name in ("username", "password", "sm", "sd", "sy", "em", "ed", "ey", "find", "subdirs",
                     "find_pattern", "find_casesensitive", "dailytotals", "hitsperdayofweek",
                     "hitsperhour", "filter_domains", "filter_filetypes", "authrealm", "authuser",
                     "showquery", "search_casesensitive", "badurl_referrers", "filter_referrers"):
            self.assertIn(f'name="{name}"', r.text)
        for section in ("requests", "referrers", "search", "browsers", "badurls", "badreferrers",
                        "domains", "domaintypes"):
            for suffix in ("", "_top", "_greater"):
                self.assertIn(f'name="{section}{suffix}"', r.text)

    def test_images_are_gifs_of_their_sizes(self):
        for name, size in (("tw14-reg.gif", (278, 75)), ("red2x5.gif", (2, 5)), ("blue2x5.gif", (2, 5))):
            r = SITE.get("/tallyweave/" + name)
            self.assertEqual(r.status, 200, name)
            self.assertEqual(r.content_type, "image/gif", name)
            self.assertEqual(r.body[:6], b"GIF89a", name)
            self.assertEqual((int.from_bytes(r.body[6:8], "little"), int.from_bytes(r.body[8:10], "little")),
                             size, name)

    def test_the_configuration_beside_the_program_is_not_served(self):
        for path in ("/cgi-bin/tallyweave.conf", "/cgi-bin/", "/tallyweave/../lib/tallyweave/cgi-bin/tallyweave.conf"):
            r = SITE.get(path)
            self.assertNotEqual(r.status, 200, path)
            self.assertNotIn("s3cret-Pw", r.text, path)


class InformationAndErrorPages(ProgramTestCase):
    def test_information_pages_need_no_account(self):
        cases = [("about", "About Tallyweave Version 1.4.3"), ("ABOUT", "About Tallyweave Version 1.4.3"),
                 ("credits", "Tallyweave: Credits")]
        for word, title in cases:
            with self.subTest(word=word):
                r = SITE.get(f"{SITE.cgi_url}?{word}")
                self.assertPage(r, title)
        about = SITE.get(f"{SITE.cgi_url}?about")
        self.assertIn(f'href="{SITE.cgi_url}?credits"', about.text)

    def test_plain_get_gives_error_1_pointing_to_the_form(self):
        for query in ("", "?username=site&password=s3cret-Pw"):
            with self.subTest(query=query):
                r = SITE.get(SITE.cgi_url + query)
                self.assertPage(r, "Tallyweave: Error #1", ["No form data posted"])
        # The error page's link to the form leads to the form.
        link = re.search(r'<a href="(/[^"]*)">here</a>', SITE.get(SITE.cgi_url).text)
        self.assertIsNotNone(link)
        r = SITE.get(link.group(1))
        if r.status in (301, 302):
            r = SITE.get(r.headers["Location"].replace(SITE.url(""), ""))
        self.assertEqual(r.status, 200)
        self.assertIn("Report Request Form", r.text)

    def test_refused_requests_get_error_2(self):
        evil = os.path.join(SITE.root, "evil.conf")
        with open(evil, "w") as f:
            f.write(f"user=evil;password=*;logs=/etc/*;url=http://evil.test\n")
        cases = {
            "wrong password": report_form(password="wrong"),
            "no password": report_form(password=""),
            "unknown account": report_form(username="nosuchuser"),
            "config with absolute path": [("config", evil)] + report_form(username="evil", password="x"),
            "config with relative path": [("config", "../../../../evil.conf")]
                                         + report_form(username="evil", password="x"),
        }
        for name, fields in cases.items():
            with self.subTest(name):
                r = SITE.post_form(fields)
                self.assertPage(r, "Tallyweave: Error #2", ["Invalid user account name and/or password"])
                self.assertNotIn("/etc/", r.text)

    def test_enormous_bodies_get_an_answer(self):
        huge_value = b"username=nosuchuser&password=x&find=" + b"A" * (8 << 20)
        many_pairs = b"&" * (1 << 20) + b"username=nosuchuser&password=x"
        long_name = b"B" * (2 << 20) + b"=1&username=nosuchuser"
        for name, body in (("huge value", huge_value), ("many pairs", many_pairs), ("long name", long_name)):
            with self.subTest(name):
                r = SITE.post_form(body)
                self.assertPage(r, "Tallyweave: Error #2")

    def test_account_without_logs_gives_error_11(self):
        r = SITE.post_form(report_form(username="empty", password="anything"))
        self.assertPage(r, "Tallyweave: Error #11", ["No log files found"])


# The posts that the web server itself refuses (403) carry this agent.
CROSS_SITE_AGENT = "tallyweave-test-cross-site/1.0"


class CrossSitePosts(ProgramTestCase):
    """Only a URL-encoded form body is read: the types a page of another site may post
    through a visitor's browser without asking (text/plain, multipart) get error 1."""

    def post_typed(self, content_type, fields):
        body = urllib.parse.urlencode(fields).encode()
        headers = {"User-Agent": "tallyweave-test/1.0"}
        if content_type is not None:
            headers["Content-Type"] = content_type
        return SITE.request("POST", SITE.cgi_url, body=body, headers=headers)

    def test_other_body_types_get_error_1(self):
        for content_type in ("text/plain", "text/plain;charset=UTF-8",
                             "multipart/form-data; boundary=x", "application/json", None):
            with self.subTest(content_type=content_type):
                r = self.post_typed(content_type, report_form())
                self.assertPage(r, "Tallyweave: Error #1", ["No form data posted"])
                self.assertNotIn("Deployment test", r.text)

    def test_posts_from_other_sites_are_refused_by_the_origin_check(self):
        """The Origin check of docs/apache.md: Apache answers a post from a page of another
        site itself; posts from the site's own pages, and posts without Origin, reach the
        program."""
        body = urllib.parse.urlencode(report_form()).encode()
        own = SITE.url("")
        cases = [("http://evil.example", 403), ("null", 403), (own.replace("127.0.0.1", "localhost"), 403),
                 (own, 200), (None, 200)]
        for origin, status in cases:
            with self.subTest(origin=origin):
                headers = {"Content-Type": "application/x-www-form-urlencoded",
                           "User-Agent": CROSS_SITE_AGENT}
                if origin is not None:
                    headers["Origin"] = origin
                r = SITE.request("POST", SITE.cgi_url, body=body, headers=headers)
                self.assertEqual(r.status, status, r.text[:300])
                if status == 200:
                    self.assertPage(r, "Deployment test")
                else:
                    self.assertNotIn("Deployment test", r.text)

    def test_form_type_with_parameters_gets_the_report(self):
        r = self.post_typed("Application/X-WWW-Form-URLEncoded; charset=UTF-8", report_form())
        self.assertPage(r, "Deployment test")


class Report(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        cls.log_size = os.path.getsize(SITE.site_log)
        cls.response = SITE.post_form(report_form())
        cls.page = ReportPage(cls.response.text)

    def expected_counts(self, key_of, only=lambda s: True):
        counts = {}
        for sent in SENT:
            if only(sent):
                key = key_of(sent)
                if key is not None:
                    counts[key] = counts.get(key, 0) + 1
        return counts

    def test_page_and_summary_box(self):
        self.assertPage(self.response, "Deployment test")
        self.assertEqual(self.page.summary_number("HTTP Requests:"), len(SENT))
        self.assertEqual(self.page.summary_number("HTTP Bytes Served:"), sum(s[4] for s in SENT))
        self.assertEqual(self.page.summary_number("Log Bytes Read:"), self.log_size)
        self.assertEqual(self.page.summary("URL Analyzed:"), "/*")
        start, end = report_dates()
        self.assertEqual(self.page.summary("Date Range Analyzed:"),
                         f"{start:%m/%d/%Y} - {end:%m/%d/%Y}")

    def test_top_urls(self):
        expected = self.expected_counts(lambda s: _url_key(s[0]))
        self.assertEqual(self.page.list_counts("urls"), expected)
        for count, share, cell in self.page.list_rows("urls"):
            self.assertEqual(share, f"{100.0 * count / len(SENT):.2f}%")
            self.assertEqual(cell.links[0][0], "http://www.tallyweave.test" + cell.links[0][1])
        self.assertIn(f"{len(expected)} distinct URLs were found.", self.page.section_text("urls"))

    def test_referrers(self):
        self.assertEqual(self.page.list_counts("referrers"), self.expected_counts(lambda s: s[1]))
        for _count, _share, cell in self.page.list_rows("referrers"):
            self.assertEqual(cell.links[0][0], cell.links[0][1])

    def test_search_phrases(self):
        self.assertEqual(self.page.search_phrases(),
                         {"Google": {"blue widgets": 2, "gadget reviews": 1},
                          "Yahoo!": {"cheap gadgets": 1}})

    def test_browsers(self):
        self.assertEqual(self.page.list_counts("browsers", linked=False), self.expected_counts(lambda s: s[2]))
        text = self.page.section_text("browsers")
        msie = sum(1 for s in SENT if s[2] == MSIE)
        self.assertIn(f"{msie} of the requests ({round(100 * msie / len(SENT))}%) were from versions of "
                      "Microsoft Internet Explorer.", text)
        # Today's Firefox writes "Mozilla/5.0" but is no Navigator.
        self.assertIn("0 of the requests (0%) were from versions of Netscape Navigator-brand browsers.", text)
        # The families below the list: every request once, by its browser.
        families = self.page.list_counts("browserfamilies", linked=False)
        by_agent = lambda agent: sum(1 for s in SENT if s[2] == agent)  # noqa: E731
        self.assertEqual(families, {"Chrome": 0, "Safari": 0, "Firefox": by_agent(FIREFOX), "Edge": 0,
                                    "Opera": 0, "Internet Explorer": msie,
                                    "Other browsers": by_agent(LYNX), "Robots and crawlers": 0})
        self.assertEqual(sum(families.values()), len(SENT))

    def test_bad_urls_and_bad_referrers(self):
        not_found = lambda s: s[3] == 404  # noqa: E731
        self.assertEqual(self.page.list_counts("badurls"), self.expected_counts(lambda s: s[0], not_found))
        subs = {}
        for path, referer, _agent, status, _n in SENT:
            if status == 404:
                entry = subs.setdefault(path, {})
                if referer:
                    entry[referer] = entry.get(referer, 0) + 1
        self.assertEqual(self.page.bad_url_referrers(), subs)
        self.assertEqual(self.page.list_counts("badreferrers"), self.expected_counts(lambda s: s[1], not_found))

    def test_domains(self):
        self.assertEqual(self.page.list_counts("domains", linked=False), {"127.0.0": len(SENT)})
        self.assertEqual(self.page.list_counts("networks", linked=False), {"UNKNOWN": len(SENT)})

    def test_charts(self):
        start, end = report_dates()
        daily = self.page.chart("daily")
        self.assertEqual(len(daily), 3)
        today = start + datetime.timedelta(days=1)
        self.assertEqual(daily.get(f"{today:%a} {today.month}/{today.day}"), len(SENT), daily)
        self.assertEqual(sum(daily.values()), len(SENT))
        weekly = self.page.chart("weekly")
        self.assertEqual(len(weekly), 7)
        self.assertEqual(weekly[f"{today:%A}"], len(SENT))
        hourly = self.page.chart("hourly")
        self.assertEqual(len(hourly), 24)
        self.assertEqual(sum(hourly.values()), len(SENT))
        for img in self.page.images:
            if "2x5.gif" in img.get("src", ""):
                self.assertIn(img["src"], ("/tallyweave/red2x5.gif", "/tallyweave/blue2x5.gif"))
                self.assertLessEqual(int(img["width"]), 300)

    def test_images_named_by_the_report_are_served(self):
        srcs = {img["src"] for img in self.page.images}
        self.assertIn("/tallyweave/tw14-reg.gif", srcs)
        for src in srcs:
            with self.subTest(src=src):
                self.assertEqual(SITE.get(src).status, 200)


class SilentNameServer:
    """A UDP name server on the loopback interface that notes queries and never answers."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.05)
        self.queries = 0
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def address(self):
        return "127.0.0.1:%d" % self.sock.getsockname()[1]

    def _serve(self):
        while not self._stop:
            try:
                self.sock.recvfrom(512)
                self.queries += 1
            except socket.timeout:
                pass

    def close(self):
        self._stop = True
        self._thread.join()
        self.sock.close()


class ReportLimits(ProgramTestCase):
    """Bounded work under Apache: the report slots, early headers, lookups a visitor cannot turn on."""

    def setUp(self):
        self.conf_path = os.path.join(SITE.cgi_dir, "tallyweave.conf")
        with open(self.conf_path) as f:
            self.saved_conf = f.read()
        self.dns = SilentNameServer()
        self.slots = os.path.join(SITE.logs, "slots")
        os.makedirs(self.slots, exist_ok=True)
        self.slow_log = os.path.join(SITE.logs, "slow.log")
        with open(self.slow_log, "w") as f:
            day = TRAFFIC_DAY or utc_today()
            stamp = f"{day:%d/%b/%Y}:10:00:00 +0000"
            for i in range(1, 6):
                f.write(f'192.0.2.{i} - - [{stamp}] "GET /p{i} HTTP/1.0" 200 100 "-" "-"\n')
        self._own(self.slots)

    def tearDown(self):
        SITE.write_tallyweave_conf(self.saved_conf)
        self.dns.close()

    def _own(self, path):
        if SITE.run_as is not None:
            os.chown(path, SITE.run_as.pw_uid, SITE.run_as.pw_gid)

    def _configure(self, site_keys):
        SITE.write_tallyweave_conf(
            site_keys + f"DNSServers={self.dns.address}\n" + self.saved_conf +
            f"user=slow;password=*;logs={self.slow_log};url=http://www.tallyweave.test;"
            "dnslookupenabled=1;title=Slow report\n")

    def _hold_slot(self, n):
        path = os.path.join(self.slots, f"slot.{n}")
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
        self._own(path)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd

    def _error_log(self):
        path = os.path.join(SITE.logs, "tallyweave-errors.log")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def test_a_request_over_the_bound_gets_the_busy_page(self):
        self._configure(f"ReportSlots={self.slots}\nMaxReports=1\n")
        fd = self._hold_slot(0)
        try:
            r = SITE.post_form(report_form())
            self.assertPage(r, "Tallyweave: Error #13", ["Server busy, try again</h2>"])
            self.assertNotIn("HTTP Requests:", r.text)
            self.assertIn(f"] Server busy: no free report slot in {self.slots}", self._error_log())
        finally:
            os.close(fd)
        r = SITE.post_form(report_form())
        self.assertPage(r, "Deployment test", ["HTTP Requests:"])

    def test_concurrent_requests_over_the_bound_are_told_to_try_again(self):
        self._configure(f"ReportSlots={self.slots}\nMaxReports=1\nDNSLookupTimeout=3\n")
        slow = {}
        first = threading.Thread(target=lambda: slow.update(r=SITE.post_form(
            report_form(username="slow", password="x", extra=[("domains", "1")]))))
        first.start()
        deadline = time.time() + 10
        while self.dns.queries == 0 and time.time() < deadline:
            time.sleep(0.02)
        second = SITE.post_form(report_form())
        first.join()
        self.assertGreater(self.dns.queries, 0, "the slow report asked no lookup")
        self.assertPage(second, "Tallyweave: Error #13", ["Server busy, try again</h2>"])
        self.assertPage(slow["r"], "Slow report", ["HTTP Requests:", "192.0.2"])

    def test_headers_arrive_before_a_slow_report_is_done(self):
        self._configure("DNSLookupTimeout=3\n")
        import http.client
        import urllib.parse
        body = urllib.parse.urlencode(report_form(username="slow", password="x", extra=[("domains", "1")]))
        conn = http.client.HTTPConnection("127.0.0.1", SITE.port, timeout=60)
        try:
            start = time.time()
            conn.request("POST", SITE.cgi_url, body=body.encode(),
                         headers={"Content-Type": "application/x-www-form-urlencoded"})
            r = conn.getresponse()
            headers_after = time.time() - start
            first = r.read(100).decode("latin-1")
            page = first + r.read().decode("latin-1")
            done_after = time.time() - start
        finally:
            conn.close()
        self.assertEqual(r.status, 200)
        self.assertTrue(first.startswith("<html>\n<head>\n<meta charset=\"utf-8\">"), first)
        self.assertIn("<title>Slow report</title>", page)
        self.assertIn("</html>", page)
        # The lookups hold the report for their 3 s limit; the headers came before.
        self.assertGreater(done_after - headers_after, 1.5, (headers_after, done_after))

    def test_a_visitor_cannot_turn_lookups_on(self):
        self._configure("DNSLookupEnabled=0\n")
        r = SITE.post_form(report_form(extra=[("dnslookupenabled", "1")]))
        self.assertPage(r, "Deployment test", ["HTTP Requests:"])
        self.assertEqual(self.dns.queries, 0)
        # 127.0.0.1 would have been named from the hosts file.
        self.assertEqual(ReportPage(r.text).list_counts("domains", linked=False), {"127.0.0": len(SENT)})


class ZZAfterEverything(unittest.TestCase):
    """Runs last (unittest orders classes by name): the server is as it was."""

    def test_server_unchanged_and_clean(self):
        before = SITE.cgi_dir_digest()
        # One more round of hostile requests, then the same report again.
        SITE.post_form(report_form(password="wrong"))
        SITE.post_form([("config", "/etc/passwd")] + report_form())
        self.assertEqual(SITE.cgi_dir_digest(), before)
        self.assertEqual(_lines(SITE.site_log), len(SENT), "requests to the program entered the site log")
        page = ReportPage(SITE.post_form(report_form()).text)
        self.assertEqual(page.summary_number("HTTP Requests:"), len(SENT))
        # Every answer of the program went out as 200 (the Origin check's 403s are
        # the web server's own).
        with open(SITE.self_log) as f:
            program_lines = [line for line in f
                             if re.search(f'"(GET|POST) {re.escape(SITE.cgi_url)}[ ?]', line)
                             and CROSS_SITE_AGENT not in line]
        self.assertGreater(len(program_lines), 10)
        for line in program_lines:
            self.assertRegex(line, r'" 200 ', line)
        self.assertEqual(SITE.sanitizer_reports(), [])
        with open(SITE.error_log) as f:
            stderr_lines = [line for line in f if "AH01215" in line]  # the CGI wrote to stderr
        self.assertEqual(stderr_lines, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cgi-dir", default="lib/tallyweave/cgi-bin")
    parser.add_argument("--www-dir", default="share/tallyweave/www")
    parser.add_argument("--cgi-url", default="/cgi-bin/tallyweave")
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    # A missing server is a failure, not a skip.
    if result.skipped or not result.wasSuccessful() or result.testsRun == 0:
        for _test, reason in result.skipped:
            print(reason)
        sys.exit(1)


if __name__ == "__main__":
    main()
