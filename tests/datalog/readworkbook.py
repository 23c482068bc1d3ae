#!/usr/bin/env python3
"""Reads a workbook Brevanti wrote with openpyxl, a reader of its own, and
checks it against the samples it was written from.

    readworkbook.py BOOK.xlsx EXPECTED.tsv

EXPECTED.tsv, written by the test from the store: a first line
"count<TAB>N<TAB>unit<TAB>U<TAB>after<TAB>T" (U the unit all samples share,
or empty; T a Unix time the workbook cannot have been made before), then one
line per sample, oldest first: number, T&RH text, the value (a text that
gives the very same double), the decimals it was sent with, unit, time, and
the local time it was received ("YYYY-MM-DD HH:MM:SS", empty for none).
The temperature and humidity are read from the T&RH text here, by a rule of
this reader's own. Prints each difference it finds (the first 20) and exits
1 if there is one.
"""
import datetime
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

HEADINGS = ["NO.", "T&RH", "DATA", "UNIT", "TIME", "DATE-TIME", "TEMP", "TEMP KIND", "TEMP UNIT", "RH %"]
LETTERS = "ABCDEFGHIJ"
# prefix, temperature (any separator), unit, a space, humidity, "%"
TRH = re.compile(r"^(DP|WB| )?(-?\d+)(?:\D+?(\d+))?(\u00b0C|\u00b0F)? (\d+)(?:\D+?(\d+))?%$")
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
        no, trh, value, decimals, unit, time, received = line.split("\t")
        rows.append((int(no), trh, float(value), int(decimals), unit, time,
                     datetime.datetime.fromisoformat(received) if received else None))
    return int(info["count"]), info["unit"], float(info["after"]), rows


def text_cell(what, cell, wanted):
    # An empty text is no cell at all.
    if wanted == "":
        expect(what, cell.value, None)
    else:
        expect(what + " type", cell.data_type, "s")
        expect(what, cell.value, wanted)


def number(whole, fraction):
    return float(whole + "." + fraction) if fraction else float(whole)


def format_of(decimals):
    return "0" if decimals == 0 else "0." + "0" * decimals


def number_cell(what, cell, wanted, number_format):
    if wanted is None:
        expect(what, cell.value, None)
        return
    expect(what + " type", cell.data_type, "n")
    if not isinstance(cell.value, (int, float)) or float(cell.value) != wanted:
        problem(f"{what}: {cell.value!r}, wanted {wanted!r}")
    expect(what + " format", cell.number_format, number_format)


def check_samples(sheet, count, rows):
    # Headings, bold, frozen, with an autofilter over every row.
    for c, heading in enumerate(HEADINGS, start=1):
        cell = sheet.cell(row=1, column=c)
        expect(f"heading {c}", cell.value, heading)
        expect(f"heading {c} bold", bool(cell.font.b), True)
    expect("frozen panes", sheet.freeze_panes, "A2")
    expect("autofilter", sheet.auto_filter.ref, f"A1:J{count + 1}")
    expect("rows", sheet.max_row, count + 1)
    expect("columns", sheet.max_column, len(HEADINGS))

    # One unit's readings show alike: the finest decimals any was sent with.
    unit_decimals = {}
    for row in rows:
        unit_decimals[row[4]] = max(unit_decimals.get(row[4], 0), row[3])
    temperatures = [TRH.match(row[1]) for row in rows]
    temperature_decimals = max([1 if m and m.group(3) else 0 for m in temperatures] or [0])

    widest = [len(h) for h in HEADINGS]
    dates = []
    for i, (no, trh, value, _, unit_text, time, received) in enumerate(rows):
        r = i + 2
        if len(problems) > 20:
            break
        a, b, c, d, e, f, g, h, k, rh = (sheet.cell(row=r, column=n) for n in range(1, 11))
        expect(f"A{r} type", (a.data_type, type(a.value).__name__), ("n", "int"))
        expect(f"A{r}", a.value, no)
        text_cell(f"B{r}", b, trh)
        decimals = unit_decimals[unit_text]
        number_cell(f"C{r}", c, value, format_of(decimals))
        text_cell(f"D{r}", d, unit_text)
        text_cell(f"E{r}", e, time)
        # A real date-time, to the second, as the time text shows it.
        if received is None:
            expect(f"F{r}", f.value, None)
        else:
            expect(f"F{r} format", f.number_format, "yyyy-mm-dd hh:mm:ss")
            if not isinstance(f.value, datetime.datetime):
                problem(f"F{r}: {f.value!r} is no date-time")
            else:
                expect(f"F{r}", f.value, received)
                dates.append(f.value)
        m = temperatures[i]
        kind = {"DP": "DP", "WB": "WB", " ": "air"}.get(m.group(1), "") if m else ""
        number_cell(f"G{r}", g, number(m.group(2), m.group(3)) if m else None, format_of(temperature_decimals))
        text_cell(f"H{r}", h, kind)
        text_cell(f"I{r}", k, m.group(4) or "" if m else "")
        number_cell(f"J{r}", rh, number(m.group(5), m.group(6)) if m else None, "0.0")
        shown = f"{value:.{decimals}f}"
        for n, t in enumerate([str(no), trh, shown, unit_text, time, "yyyy-mm-dd hh:mm:ss"]):
            widest[n] = max(widest[n], len(t))
    if dates != sorted(dates):
        problem("the date-times are not in the order of the samples")
    for n, letter in enumerate(LETTERS):
        width = sheet.column_dimensions[letter].width
        if width is None or width < widest[n]:
            problem(f"column {letter} is {width} wide, its widest text {widest[n]} characters")
    return unit_decimals


def cells(book, ref):
    """The values of a one-column range such as 'Chart data'!$C$2:$C$40."""
    m = re.fullmatch(r"'(.+)'!\$([A-Z]+)\$(\d+):\$([A-Z]+)\$(\d+)", ref)
    if not m:
        problem(f"range {ref!r} is not one column of one sheet")
        return []
    sheet = book[m.group(1)]
    return [row[0] for row in sheet.iter_rows(min_row=int(m.group(3)), max_row=int(m.group(5)),
                                              min_col=openpyxl.utils.column_index_from_string(m.group(2)),
                                              max_col=openpyxl.utils.column_index_from_string(m.group(4)),
                                              values_only=True)]


def check_chart(book, count, rows, units):
    """The readings over time (over their numbers when a sample has no
    time), one series per unit in the order the units came, each named with
    its unit and holding that unit's samples, oldest first."""
    chart_sheet = book["Chart"]
    charts = getattr(chart_sheet, "_charts", [])
    expect("charts on the chart sheet", len(charts), 1)
    if not charts:
        return
    chart = charts[0]
    expect("chart type", chart.tagname, "scatterChart")
    if chart.tagname != "scatterChart":
        return
    timed = all(row[6] is not None for row in rows)
    expect("series", len(chart.series), len(units))
    for s, unit in zip(chart.series, units):
        name = s.tx.v if s.tx is not None else None
        expect("series name", name, f"DATA ({unit})" if unit else "DATA")
        mine = [row for row in rows if row[4] == unit]
        xs = cells(book, s.xVal.numRef.f)
        ys = cells(book, s.yVal.numRef.f)
        expect(f"{name} readings", ys, [row[2] for row in mine])
        expect(f"{name} x values", xs, [row[6] if timed else row[0] for row in mine])
        if len(units) == 1:
            expect("series values", s.yVal.numRef.f, f"'Samples'!$C$2:$C${count + 1}")
            expect("series x", s.xVal.numRef.f, f"'Samples'!${'F' if timed else 'A'}$2:${'F' if timed else 'A'}${count + 1}")

    def title(axis):
        if axis.title is None or axis.title.tx is None or axis.title.tx.rich is None:
            return None
        return "".join(run.t for p in axis.title.tx.rich.p for run in (p.r or []))

    only = units[0] if len(units) == 1 else None
    expect("value axis title", title(chart.y_axis), f"DATA ({only})" if only else "DATA")
    expect("x axis title", title(chart.x_axis), "DATE-TIME" if timed else "NO.")


def main():
    book_path, expected_path = sys.argv[1], sys.argv[2]
    count, unit, after, rows = read_expected(expected_path)
    expect("samples in the expected list", len(rows), count)
    units = list(dict.fromkeys(row[4] for row in rows))
    if unit:
        expect("the one unit", units, [unit])

    book = openpyxl.load_workbook(book_path)
    several = len(units) > 1
    expect("sheets", book.sheetnames, ["Samples", "Chart data", "Chart"] if several else ["Samples", "Chart"])
    if several and "Chart data" in book.sheetnames:
        expect("the chart's data hidden", book["Chart data"].sheet_state, "hidden")
    expect("active sheet", book.active.title, "Samples")
    check_samples(book["Samples"], count, rows)
    check_chart(book, count, rows, units)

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
