"""Reads a Tallyweave report page back into numbers, for the deployment tests.

`ReportPage(html)` collects the summary box's rows and, for every section anchor
(`<a name="urls">`, ...), the table rows that follow it, with each cell's text (entities
decoded, non-breaking spaces as blanks) and its links. The accessors turn those rows into
plain dictionaries: entry -> count for the list sections, engine -> phrase -> count for
the search section, label -> count for the charts.
"""

import re
from html.parser import HTMLParser


class Cell:
    def __init__(self):
        self.parts = []
        self.links = []  # [href, text]
        self.images = []

    @property
    def text(self):
        return re.sub(r"\s+", " ", "".join(self.parts).replace("\xa0", " ")).strip()


class ReportPage(HTMLParser):
    def __init__(self, html):
        super().__init__(convert_charrefs=True)
        self.sections = {}  # anchor name -> list of rows (lists of Cell)
        self.head_rows = []  # rows before the first section anchor
        self.title = ""
        self.images = []
        self._anchor = None
        self._rows = []  # stack of open rows (one per table depth)
        self._cells = []  # stack of open cells
        self._links = []  # open <a href> elements: [href, text] shared with the cell
        self._in_title = False
        self.feed(html)
        self.close()

    # -- parsing -------------------------------------------------------------------------

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "title":
            self._in_title = True
        elif tag == "a" and "name" in a:
            self._anchor = a["name"]
            self.sections.setdefault(self._anchor, [])
        elif tag == "a" and "href" in a:
            link = [a["href"], ""]
            self._links.append(link)
            if self._cells:
                self._cells[-1].links.append(link)
        elif tag == "tr":
            row = []
            self._rows.append(row)
            (self.sections[self._anchor] if self._anchor else self.head_rows).append(row)
        elif tag == "td" and self._rows:
            cell = Cell()
            self._rows[-1].append(cell)
            self._cells.append(cell)
        elif tag == "img":
            self.images.append(a)
            if self._cells:
                self._cells[-1].images.append(a)
        elif tag == "br" and self._cells:
            self._cells[-1].parts.append("\n")

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False
        elif tag == "a" and self._links:
            self._links.pop()
        elif tag == "tr" and self._rows:
            self._rows.pop()
        elif tag == "td" and self._cells:
            self._cells.pop()

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        if self._cells:
            self._cells[-1].parts.append(data)
        for link in self._links:
            link[1] += data

    # -- reading -------------------------------------------------------------------------

    def summary(self, label):
        """The text of the cell after the summary-box cell reading `label` (e.g. "HTTP Requests:")."""
        for row in self.head_rows:
            for i, cell in enumerate(row[:-1]):
                if cell.text == label:
                    return row[i + 1].text
        return None

    def summary_number(self, label):
        text = self.summary(label)
        if text is None:
            return None
        return int(text.split(" ")[0].replace(",", ""))

    def section_text(self, name):
        return "\n".join(" | ".join(c.text for c in row) for row in self.sections.get(name, []))

    def list_rows(self, name):
        """(count, share text, item Cell) for every entry row of a list section."""
        out = []
        for row in self.sections.get(name, []):
            if len(row) == 3 and row[0].text.isdigit() and row[1].text.endswith("%"):
                out.append((int(row[0].text), row[1].text, row[2]))
        return out

    def list_counts(self, name, linked=True):
        """Entry -> count of a list section; the entry is its link text when linked."""
        counts = {}
        for count, _share, cell in self.list_rows(name):
            key = cell.links[0][1].strip() if linked and cell.links else cell.text
            counts[key] = count
        return counts

    def bad_url_referrers(self):
        """Bad URL -> {referrer: count} from the sub-lists under each bad URL."""
        out = {}
        for _count, _share, cell in self.list_rows("badurls"):
            if not cell.links:
                continue
            subs = {}
            counts = [int(n) for n in re.findall(r"(\d+) referrers? from:", cell.text)]
            for n, link in zip(counts, cell.links[1:]):
                subs[link[1].strip()] = n
            out[cell.links[0][1].strip()] = subs
        return out

    def search_phrases(self):
        """Engine display name -> {phrase: count}."""
        out = {}
        engine = None
        for row in self.sections.get("search", []):
            if len(row) == 1 and row[0].text.startswith("Results from"):
                engine = row[0].links[0][1].strip() if row[0].links else row[0].text
                out[engine] = {}
            elif len(row) == 2 and engine and row[0].text.isdigit():
                out[engine][row[1].text] = int(row[0].text)
        return out

    def chart(self, name):
        """Label -> count of a chart section (daily, weekly, hourly)."""
        out = {}
        for row in self.sections.get(name, []):
            if len(row) == 3 and row[1].text.endswith("%"):
                m = re.search(r"(\d+)$", row[2].text)
                if m:
                    out[row[0].text] = int(m.group(1))
        return out
