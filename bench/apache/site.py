"""Writes the static site the Apache benchmark serves: ten folders of 300
files each (pages, images, style sheets, scripts, PDFs) of assorted sizes,
and the list of their paths.

    site.py ROOT PATHS_FILE
"""
import os
import random
import sys

random.seed(7)
root = sys.argv[1]
sections = ["docs", "blog", "shop", "img", "static/css", "static/js", "files/pdf", "news/2026", "about", "support/faq"]
paths = []
for s in sections:
    d = os.path.join(root, s)
    os.makedirs(d, exist_ok=True)
    for i in range(300):
        ext = {"img": ".jpg", "static/css": ".css", "static/js": ".js", "files/pdf": ".pdf"}.get(s, ".html")
        name = f"{s}/item-{i}{ext}"
        size = random.choice([200, 800, 2500, 9000, 40000, 150000]) if ext != ".html" else random.randint(500, 30000)
        with open(os.path.join(root, name), "wb") as f:
            f.write(b"x" * size)
        paths.append("/" + name)
with open(os.path.join(root, "index.html"), "w") as f:
    f.write("<html>home</html>")
paths.append("/")
open(sys.argv[2], "w").write("\n".join(paths) + "\n")
