#!/usr/bin/env python3
"""Reads a workbook Brevanti wrote with openpyxl, a reader of its own, and
checks it against the samples it was written from.

    readworkbook.py BOOK.xlsx EXPECTED.tsv

EXPECTED.tsv, written by the test from the store: a first line
"count<TAB>N<TAB>unit<TAB>U<TAB>after<TAB>T" (U the unit all samples share,
or empty; T a Unix time the workbook cannot have been made before), then one
line per sample, oldest first: number, T&RH text, the value (a text that
gives the very same double), the decimals its reading shows, unit, time.
Prints each difference it finds (the first 20) and exits 1 if there is one.
"""
import datetime
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

HEADINGS = ["NO.", "T&RH", "DATA", "UNIT", "TIME"]
problems = []


def problem(text):
    problems.append(text)


def expect(what, got, wanted):
    if got != wanted:
        problem(f"{what}: {got!r}, wanted {wanted!r}")


def read_expected(path):
    with open(path, encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    head = lines[0].split("\t")
    info = dict(zip(head[0::2], head[1::2]))
    rows = []
    for line in lines[1:]:
        if not line:
            continue
        no, trh, value, decimals, unit, time = line.split("\t")
        rows.append((int(no), trh, float(value), int(decimals), unit, time))
    return int(info["count"]), info["unit"], float(info["after"]), rows


def text_cell(what, cell, wanted):
    # An empty text is no cell at all.
    if wanted == "":
        expect(what, cell.value, None)
    else:
        expect(what + " type", cell.data_type, "s")
        expect(what, cell.value, wanted)


def main():
    book_path, expected_path = sys.argv[1], sys.argv[2]
    count, unit, after, rows = read_expected(expected_path)
    expect("samples in the expected list", len(rows), count)

    book = openpyxl.load_workbook(book_path)
    expect("sheets", book.sheetnames, ["Samples", "Chart"])
    sheet = book["Samples"]
    expect("active sheet", book.active.title, "Samples")

    # Headings, bold, frozen, with an autofilter over every row.
    for c, heading in enumerate(HEADINGS, start=1):
        cell = sheet.cell(row=1, column=c)
        expect(f"heading {c}", cell.value, heading)
        expect(f"heading {c} bold", bool(cell.font.b), True)
    expect("frozen panes", sheet.freeze_panes, "A2")
    expect("autofilter", sheet.auto_filter.ref, f"A1:E{count + 1}")
    expect("rows", sheet.max_row, count + 1)
    expect("columns", sheet.max_column, 5)

    widest = [len(h) for h in HEADINGS]
    for i, (no, trh, value, decimals, unit_text, time) in enumerate(rows):
        r = i + 2
        if len(problems) > 20:
            break
        a, b, c, d, e = (sheet.cell(row=r, column=k) for k in range(1, 6))
        expect(f"A{r} type", (a.data_type, type(a.value).__name__), ("n", "int"))
        expect(f"A{r}", a.value, no)
        text_cell(f"B{r}", b, trh)
        expect(f"C{r} type", c.data_type, "n")
        if not isinstance(c.value, (int, float)) or float(c.value) != value:
            problem(f"C{r}: {c.value!r}, wanted {value!r}")
        expect(f"C{r} format", c.number_format, "0" if decimals == 0 else "0." + "0" * decimals)
        text_cell(f"D{r}", d, unit_text)
        text_cell(f"E{r}", e, time)
        shown = f"{value:.{decimals}f}"
        for k, t in enumerate([str(no), trh, shown, unit_text, time]):
            widest[k] = max(widest[k], len(t))
    for k, letter in enumerate("ABCDE"):
        width = sheet.column_dimensions[letter].width
        if width is None or width < widest[k]:
            problem(f"column {letter} is {width} wide, its widest text {widest[k]} characters")

    # The chart sheet: one line chart of column C over column A, all rows.
    chart_sheet = book["Chart"]
    charts = getattr(chart_sheet, "_charts", [])
    expect("charts on the chart sheet", len(charts), 1)
    if charts:
        chart = charts[0]
        expect("chart type", chart.tagname, "lineChart")
        expect("series", len(chart.series), 1)
        if chart.series:
            s = chart.series[0]
            expect("series values", s.val.numRef.f, f"'Samples'!$C$2:$C${count + 1}")
            cat = s.cat.numRef or s.cat.strRef
            expect("series numbers", cat.f, f"'Samples'!$A$2:$A${count + 1}")

        def title(axis):
            if axis.title is None or axis.title.tx is None or axis.title.tx.rich is None:
                return None
            return "".join(run.t for p in axis.title.tx.rich.p for run in (p.r or []))

        expect("value axis title", title(chart.y_axis), f"DATA ({unit})" if unit else "DATA")
        expect("number axis title", title(chart.x_axis), "NO.")

    # The document's properties: title, creation time, and (in its custom
    # properties) the program that wrote it.
    expect("title", book.properties.title, "Brevanti Data Logger")
    created = book.properties.created
    if created is None:
        problem("no creation time")
    else:
        stamp = created.replace(tzinfo=datetime.timezone.utc).timestamp()
        if not after - 2 <= stamp <= after + 600:
            problem(f"created {created}, not at the time of writing")
    with zipfile.ZipFile(book_path) as z:
        custom = ET.fromstring(z.read("docProps/custom.xml"))
    ns = {"p": "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties",
          "vt": "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"}
    apps = [p.findtext("vt:lpwstr", namespaces=ns) for p in custom.findall("p:property", ns)
            if p.get("name") == "Application"]
    if len(apps) != 1 or not (apps[0] or "").startswith("Brevanti "):
        problem(f"custom property Application: {apps!r}")

    for p in problems[:20]:
        print(p)
    if not problems:
        print(f"{count} samples read back alike")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
