#!/usr/bin/env python3
"""Checks a JSON report against its schema and against the page of the same request.

    check_report_json.py SCHEMA REPORT.json [PAGE.html]

The report is parsed with Python's own JSON parser (strictly: no NaN, no
duplicate keys) and validated against the JSON Schema; with a page, every
figure the page shows in the summary box and in each section is compared
with the JSON's. Prints what differs and exits 1 on any difference.
"""

import json
import re
import sys

import jsonschema

FAILURES = []


def fail(message):
    FAILURES.append(message)


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key in %r" % keys)
    return dict(pairs)


def reject_constant(name):
    raise ValueError("non-JSON constant " + name)


def page_section(page, anchor):
    start = page.find('<a name="%s">' % anchor)
    if start < 0:
        return None
    end = page.find("</table></center><p>", start)
    return page[start:end]


def num(text):
    return float(text.replace(",", ""))


def same(label, page_values, json_values):
    page_values = [tuple(num(v) for v in row) for row in page_values]
    json_values = [tuple(float(v) for v in row) for row in json_values]
    if page_values != json_values:
        fail("%s: page %r, json %r" % (label, page_values[:8], json_values[:8]))


def table(section, name):
    for t in section["tables"]:
        if t["name"] == name:
            return t
    fail("%s: no table %s" % (section["id"], name))
    return {"columns": [], "rows": []}


def col(t, row, name):
    return row[t["columns"].index(name)]


LIST_ROW = re.compile(r"<tr><td align=center>(\d+)</td><td align=center>([\d.]+)%</td>")
CHART_ROW = re.compile(r"<td align=center>(\d+)%</td>\n<td>(?:<img[^>]*>&nbsp;)?(\d+)\n")
BOLD_ROW = re.compile(
    r"<tr><td align=center>(?:<b>)?(\d+)(?:</b>)?</td><td align=center>(?:<b>)?([\d.]+)%")


def compare(report, page):
    summary = report["summary"]
    m = re.search(r"<b>HTTP Requests:</b></td><td width=\"50%\">([\d,]+)</td>", page)
    if m and num(m.group(1)) != summary.get("http_requests"):
        fail("http_requests: page %s, json %s" % (m.group(1), summary.get("http_requests")))
    m = re.search(r"<b>HTTP Bytes Served:</b></td><td width=\"50%\">([\d,]+)", page)
    if m and num(m.group(1)) != summary.get("http_bytes_served"):
        fail("http_bytes_served differs")
    warned = "required more memory than was available" in page
    if warned != (report["memory_warning"] is not None):
        fail("memory warning: page %s, json %s" % (warned, report["memory_warning"]))
    anchors = re.findall(r'<a name="(\w+)"></a>', page)
    ids = [s["id"] for s in report["sections"]]
    if anchors != ids:
        fail("sections: page %r, json %r" % (anchors, ids))

    for s in report["sections"]:
        sid = s["id"]
        html = page_section(page, sid)
        if html is None:
            continue
        if sid in ("urls", "referrers", "browsers", "badurls", "badreferrers", "domains",
                   "networks"):
            t = table(s, "rows")
            same(sid, LIST_ROW.findall(html),
                 [(col(t, r, "count"), col(t, r, "share")) for r in t["rows"]])
            m = re.search(r"<b>(\d+)</b> distinct", html)
            if m and int(m.group(1)) != s["summary"]["distinct"]:
                fail("%s distinct differs" % sid)
        elif sid == "search":
            t = table(s, "rows")
            same(sid, [(c,) for c in re.findall(r"<tr>\n<td align=\"center\">(\d+)</td>", html)],
                 [(col(t, r, "count"),) for r in t["rows"]])
        elif sid in ("daily", "weekly", "hourly"):
            t = table(s, "rows")
            same(sid, CHART_ROW.findall(html),
                 [(col(t, r, "share"), col(t, r, "hits")) for r in t["rows"]])
        elif sid == "status":
            classes = table(s, "classes")
            codes = table(s, "rows")
            expected = []
            for c in classes["rows"]:
                expected.append((col(classes, c, "count"), col(classes, c, "share")))
                for r in codes["rows"]:
                    if col(codes, r, "class") == col(classes, c, "class"):
                        expected.append((col(codes, r, "count"), col(codes, r, "share")))
            same(sid, BOLD_ROW.findall(html), expected)
        elif sid == "visitors":
            t = table(s, "rows")
            rows = re.findall(r"<td align=center>(\d+)</td><td align=center>(\d+)</td>"
                              r"<td align=center>(\d+)</td></tr>", html)
            same(sid, rows, [(col(t, r, "hits"), col(t, r, "hosts"), col(t, r, "visitors"))
                             for r in t["rows"]])
            m = re.search(r"<b>(\d+)</b> distinct client hosts and <b>(\d+)</b>", html)
            if not m or (int(m.group(1)), int(m.group(2))) != (s["summary"]["hosts"],
                                                               s["summary"]["visitors"]):
                fail("visitors summary differs")
        elif sid == "bandwidth":
            t = table(s, "rows")
            rows = re.findall(r"<tr><td align=right>([\d,]+)</td><td align=center>([\d.]+)%", html)
            same(sid, rows, [(col(t, r, "bytes"), col(t, r, "share")) for r in t["rows"]])
        elif sid == "robots":
            t = table(s, "rows")
            rows = re.findall(r"<tr><td align=center>(\d+)</td><td align=center>([\d.]+)%</td><td "
                              r"align=right>([\d,]+)</td>", html)
            same(sid, rows, [(col(t, r, "count"), col(t, r, "share"), col(t, r, "bytes"))
                             for r in t["rows"]])
        elif sid == "methods":
            methods, protocols = table(s, "methods"), table(s, "protocols")
            same(sid, LIST_ROW.findall(html),
                 [(r[1], r[2]) for r in methods["rows"]] + [(r[1], r[2]) for r in protocols["rows"]])


def main():
    schema = json.load(open(sys.argv[1]))
    raw = open(sys.argv[2], "rb").read()
    report = json.loads(raw.decode("utf-8"), object_pairs_hook=no_duplicates,
                        parse_constant=reject_constant)
    jsonschema.validate(report, schema, cls=jsonschema.Draft202012Validator)
    if len(sys.argv) > 3:
        page = open(sys.argv[3], "rb").read().decode("latin-1")
        compare(report, page)
    for f in FAILURES:
        print(f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
