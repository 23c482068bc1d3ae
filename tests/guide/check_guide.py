#!/usr/bin/env python3
"""Checks that the user's guide is whole and says what the program says.

check_guide.py <guide folder> <source folder>
check_guide.py --self-test

- every picture the guide shows is in its folder, and every file of the
  folder besides the page itself is shown (nothing stale is shipped);
- every link inside the page leads to an anchor of the page;
- every text of the program the guide quotes (a <q> element) appears in the
  program's sources, so a changed message cannot leave the guide behind.
  A quote with a placeholder (<var>: a number, a file name, the system's
  reason) is the program's text filled in and is not looked up.
"""
import html
import html.parser
import pathlib
import re
import sys


class GuideReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pictures = []
        self.links = []
        self.anchors = set()
        self.quotes = []
        self.scripts = 0
        self._quote_depth = 0
        self._quote_text = []
        self._quote_has_placeholder = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.anchors.add(attrs["id"])
        if tag == "img":
            self.pictures.append(attrs.get("src", ""))
        elif tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
        elif tag == "link" and "href" in attrs:
            self.links.append(attrs["href"])
        elif tag == "script":
            self.scripts += 1
        elif tag == "q":
            if self._quote_depth == 0:
                self._quote_text = []
                self._quote_has_placeholder = False
            self._quote_depth += 1
        elif tag == "var" and self._quote_depth:
            self._quote_has_placeholder = True

    def handle_endtag(self, tag):
        if tag == "q" and self._quote_depth:
            self._quote_depth -= 1
            if self._quote_depth == 0:
                self.quotes.append(("".join(self._quote_text), self._quote_has_placeholder))

    def handle_data(self, data):
        if self._quote_depth:
            self._quote_text.append(data)


def source_texts(source_root):
    """The string literals of the program's sources, escapes resolved."""
    texts = []
    for path in sorted(source_root.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', path.read_text(encoding="utf-8")):
            texts.append(literal.replace("\\n", "\n").replace('\\"', '"').replace("\\\\", "\\"))
    return "\n".join(" ".join(text.split()) for text in texts)


def problems_of(guide, sources):
    reader = GuideReader()
    reader.feed((guide / "index.html").read_text(encoding="utf-8"))
    problems = []

    shown = set()
    for src in reader.pictures:
        if "/" in src or ":" in src:
            problems.append(f"picture {src!r} is not a file beside the page")
        elif not (guide / src).is_file():
            problems.append(f"picture {src!r} is missing")
        shown.add(src)
    for path in sorted(guide.iterdir()):
        if path.name != "index.html" and path.name not in shown:
            problems.append(f"{path.name} is in the guide's folder but the guide does not show it")
        if path.name != path.name.lower():
            problems.append(f"{path.name}: file names are lower case")

    for href in reader.links:
        if href.startswith("#"):
            if href[1:] not in reader.anchors:
                problems.append(f"link {href!r} leads to no anchor")
        else:
            problems.append(f"link {href!r} leaves the page (the guide is read without a network)")

    program = source_texts(sources)
    looked_up = 0
    for text, has_placeholder in reader.quotes:
        if has_placeholder:
            continue
        looked_up += 1
        # The page is wrapped at will, and a browser shows any run of white
        # space as one space: compare the words.
        text = " ".join(text.split())
        if text not in program:
            problems.append(f"quoted text {text!r} is not one the program shows")
    if looked_up == 0:
        problems.append("the guide quotes none of the program's texts")

    if reader.scripts:
        problems.append("the page runs scripts")
    summary = f"{len(reader.pictures)} pictures, {len(reader.quotes)} quoted texts ({looked_up} looked up)"
    return problems, summary


def self_test():
    """The checks find what they are meant to find, on a guide made broken."""
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        root = pathlib.Path(root)
        (root / "guide").mkdir()
        (root / "src").mkdir()
        (root / "src" / "form.cpp").write_text('message(QStringLiteral("port error!\\n") + reason);\n')
        (root / "guide" / "index.html").write_text(
            '<h2 id="a">A</h2><img src="shown.png"><img src="gone.png"><a href="#b">b</a>'
            '<q>port error!</q><q>port eror!</q><q>Could not save <var>file</var></q><script></script>')
        (root / "guide" / "shown.png").write_bytes(b"")
        (root / "guide" / "Stray.png").write_bytes(b"")
        problems, _ = problems_of(root / "guide", root / "src")
    wanted = ["picture 'gone.png' is missing",
              "Stray.png is in the guide's folder but the guide does not show it",
              "Stray.png: file names are lower case",
              "link '#b' leads to no anchor",
              "quoted text 'port eror!' is not one the program shows",
              "the page runs scripts"]
    if problems != wanted:
        print("FAIL: the checks on a broken guide found", problems, "instead of", wanted)
        return 1
    print("the checks find a missing picture, a stray file, a dead link, a misquote and a script")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    problems, summary = problems_of(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]))
    for problem in problems:
        print("FAIL:", problem)
    print(summary)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
