"""Drives a private Apache with visits: each visitor (an address sent as
X-Forwarded-For, which the server logs as the client, and a browser or
robot agent from the public user-agent test list) comes from a search
engine, another site or nowhere and reads a few pages, each with some of
its images, scripts and style sheets; some requests miss (404), are
conditional (304), ask for a range (206), are HEAD or POST, or carry a
query.

    load.py PORT PATHS_FILE REQUESTS PROCESSES
"""
import http.client
import multiprocessing as mp
import random
import re
import sys
from email.utils import formatdate

PORT = int(sys.argv[1])
paths = open(sys.argv[2]).read().split()
pages = [p for p in paths if p.endswith(".html") or p == "/"]
assets = [p for p in paths if not p.endswith(".html") and p != "/"]
agents = [m.group(1) for m in re.finditer(r"user_agent_string: '(.*)'\s*$",
          open("/usr/share/uap-core/tests/test_ua.yaml", encoding="utf-8").read(), re.M)]
agents = [a.replace("''", "'") for a in agents if a.isascii()]
engines = ["https://www.google.com/search?q=", "https://www.bing.com/search?q=",
           "https://duckduckgo.com/?q=", "https://search.yahoo.com/search?p=", "https://yandex.ru/search/?text="]
words = ["log", "analyser", "manual", "price", "shop", "faq", "download", "pdf", "news", "support", "install", "error"]

def popular(seq, rnd):
    # the first entries are asked for far more often than the last
    n = len(seq)
    i = int(n * (rnd.random() ** 3))
    return seq[min(i, n - 1)]

def worker(k, count):
    rnd = random.Random(k)
    conn = http.client.HTTPConnection("127.0.0.1", PORT)
    done = 0
    while done < count:
        ip = f"{rnd.choice([10, 81, 93, 151, 172, 203])}.{rnd.randrange(256)}.{rnd.randrange(256)}.{rnd.randrange(1, 255)}"
        agent = popular(agents, rnd)
        ref = "-"
        if rnd.random() < 0.3:
            ref = rnd.choice(engines) + "+".join(rnd.sample(words, rnd.randint(1, 3)))
        elif rnd.random() < 0.3:
            ref = rnd.choice(["https://news.example.org/a/", "http://forum.example.net/t/", "https://social.example.com/p/"]) + str(rnd.randrange(5000))
        for _ in range(rnd.randint(1, 12)):
            page = popular(pages, rnd)
            method = "GET"
            headers = {"X-Forwarded-For": ip, "User-Agent": agent}
            if ref != "-": headers["Referer"] = ref
            r = rnd.random()
            if r < 0.04: page = page.replace("item-", "missing-")
            elif r < 0.06: method = "HEAD"
            elif r < 0.07: method = "POST"
            elif r < 0.15: headers["If-Modified-Since"] = formatdate(usegmt=True)
            if rnd.random() < 0.1: page += "?id=%d&lang=%s" % (rnd.randrange(100), rnd.choice(["en", "fr", "de"]))
            reqs = [(method, page, headers)]
            for _ in range(rnd.randint(0, 4)):
                h = dict(headers); h["Referer"] = "http://127.0.0.1:%d" % PORT + page
                if rnd.random() < 0.05: h["Range"] = "bytes=0-99"
                reqs.append(("GET", popular(assets, rnd), h))
            for m, p, h in reqs:
                try:
                    conn.request(m, p, body=("a=1" if m == "POST" else None), headers=h)
                    conn.getresponse().read()
                except Exception:
                    conn.close(); conn = http.client.HTTPConnection("127.0.0.1", PORT)
                done += 1
            ref = "http://127.0.0.1:%d" % PORT + page

if __name__ == "__main__":
    total, procs = int(sys.argv[3]), int(sys.argv[4])
    ps = [mp.Process(target=worker, args=(k, total // procs)) for k in range(procs)]
    for p in ps: p.start()
    for p in ps: p.join()
