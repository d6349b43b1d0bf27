#!/usr/bin/python3
"""The installed help page: every picture it shows and every anchor it links to exists."""
import html.parser
import os
import sys


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.pictures, self.links, self.ids = [], [], set()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "img":
            self.pictures.append(a.get("src", ""))
        if tag == "a" and a.get("href", "").startswith("#"):
            self.links.append(a["href"][1:])


page_path = sys.argv[1]
page = Page()
with open(page_path, encoding="utf-8") as f:
    page.feed(f.read())
folder = os.path.dirname(page_path)
missing = [p for p in page.pictures if not os.path.isfile(os.path.join(folder, p))]
dangling = [l for l in page.links if l not in page.ids]
for p in missing:
    print("missing picture:", p)
for l in dangling:
    print("link to no section:", l)
print("%d pictures, %d links" % (len(page.pictures), len(page.links)))
sys.exit(1 if missing or dangling or not page.pictures else 0)
