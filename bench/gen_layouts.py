#!/usr/bin/env python3
"""Rewrites an Apache combined log (as gen_combined.py writes it) in another
layout, line for line, so that every layout is measured on the same traffic.

Usage: gen_layouts.py LAYOUT < combined.log > other.log
LAYOUT: vhost, w3c, cloudfront, alb, elb, caddy, traefik, nginx-json
"""

import calendar
import json
import re
import sys
import urllib.parse

LINE = re.compile(r'^(\S+) (\S+) (\S+) \[(\d\d)/(\w\w\w)/(\d{4}):(\d\d):(\d\d):(\d\d) [^\]]*\] '
                  r'"(\S+) (\S+) (\S+)" (\d+) (\S+) "([^"]*)" "([^"]*)"')
MONTHS = {m: i + 1 for i, m in enumerate(
    "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}
SITE = "www.example.com"


def w3c_text(s):
    return s.replace(" ", "+") if s != "-" else "-"


def main():
    layout = sys.argv[1]
    out = sys.stdout
    if layout == "w3c":
        out.write("#Software: Microsoft HTTP Server API 2.0\n#Version: 1.0\n"
                  "#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem "
                  "cs-uri-query sc-status sc-bytes time-taken cs-host cs(User-Agent) cs(Referer)\n")
    elif layout == "cloudfront":
        out.write("#Version: 1.0\n#Fields: date time x-edge-location sc-bytes c-ip cs-method "
                  "cs(Host) cs-uri-stem sc-status cs(Referer) cs(User-Agent) cs-uri-query "
                  "cs(Cookie) x-edge-result-type x-edge-request-id x-host-header cs-protocol "
                  "cs-bytes time-taken\n")
    n = 0
    for line in sys.stdin:
        m = LINE.match(line)
        if not m:
            continue
        (host, _ident, user, d, mon, y, hh, mi, ss, method, url, proto, status, size, ref,
         agent) = m.groups()
        n += 1
        size = "0" if size == "-" else size
        date = "%s-%02d-%s" % (y, MONTHS[mon], d)
        clock = "%s:%s:%s" % (hh, mi, ss)
        stem, _, query = url.partition("?")
        epoch = calendar.timegm((int(y), MONTHS[mon], int(d), int(hh), int(mi), int(ss)))
        if layout == "vhost":
            out.write("%s:443 %s" % (SITE, line))
        elif layout == "w3c":
            out.write("%s %s %s %s 192.0.2.10 443 %s %s %s %s %s 15 %s %s %s\n" % (
                date, clock, host, user, method, stem, query or "-", status, size, SITE,
                w3c_text(agent), w3c_text(ref)))
        elif layout == "cloudfront":
            q = urllib.parse.quote
            out.write("\t".join([date, clock, "LHR62-C2", size, host, method,
                                 "d111111abcdef8.cloudfront.net", stem, status,
                                 q(ref, safe="/:") if ref != "-" else "-",
                                 q(agent, safe="/;()"), q(query) if query else "-", "-", "Hit",
                                 "SOX4xwn4XV6Q4rgb7XiVGOHms_BGlTAC4K==", SITE, "https", "421",
                                 "0.003"]) + "\n")
        elif layout in ("alb", "elb"):
            stamp = "%sT%s.%06dZ" % (date, clock, n % 1000000)
            lead = "https %s app/my-lb/50dc6c495c0c9188" % stamp if layout == "alb" else (
                "%s my-lb" % stamp)
            out.write('%s %s:%d 10.0.0.1:80 0.000 0.001 0.000 %s %s 0 %s "%s https://%s:443%s %s" '
                      '"%s" ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2\n' % (
                          lead, host, 1024 + n % 60000, status, status, size, method, SITE, url,
                          proto, agent))
        elif layout == "caddy":
            headers = {"User-Agent": [agent]}
            if ref != "-":
                headers["Referer"] = [ref]
            out.write(json.dumps({
                "level": "info", "ts": epoch + 0.5, "logger": "http.log.access.log0",
                "msg": "handled request",
                "request": {"remote_ip": host, "remote_port": "41342", "client_ip": host,
                            "proto": proto, "method": method, "host": SITE, "uri": url,
                            "headers": headers},
                "bytes_read": 0, "user_id": "", "duration": 0.0009, "size": int(size),
                "status": int(status), "resp_headers": {"Server": ["Caddy"]}},
                separators=(",", ":")) + "\n")
        elif layout == "traefik":
            stamp = "%sT%sZ" % (date, clock)
            out.write(json.dumps({
                "ClientAddr": host + ":54321", "ClientHost": host, "ClientUsername": "-",
                "DownstreamContentSize": int(size), "DownstreamStatus": int(status),
                "Duration": 1234567, "OriginStatus": int(status), "RequestHost": SITE,
                "RequestMethod": method, "RequestPath": url, "RequestProtocol": proto,
                "RouterName": "web@docker", "StartLocal": stamp, "StartUTC": stamp,
                "level": "info", "msg": "", "request_Referer": ref,
                "request_User-Agent": agent, "time": stamp}, separators=(",", ":")) + "\n")
        elif layout == "nginx-json":
            out.write(json.dumps({
                "time_local": "%s/%s/%s:%s +0000" % (d, mon, y, clock), "remote_addr": host,
                "remote_user": "", "request": "%s %s %s" % (method, url, proto),
                "status": status, "body_bytes_sent": size, "request_time": "0.000",
                "http_referer": ref, "http_user_agent": agent, "host": SITE},
                separators=(",", ":")) + "\n")
        else:
            sys.exit("unknown layout " + layout)


if __name__ == "__main__":
    main()
