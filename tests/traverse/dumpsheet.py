#!/usr/bin/env python3
"""Reads a workbook with openpyxl, a reader independent of the writer, and
prints what a test compares: the sheets' names on the first line, then each
filled cell of the named sheet as "A1<TAB>type<TAB>value<TAB>bold", the type
openpyxl's ("n" number, "s" text) and a number's value as repr() gives it.

    dumpsheet.py BOOK.xlsx SHEET
"""
import sys

import openpyxl


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    print("\t".join(book.sheetnames))
    sheet = book[sys.argv[2]]
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = repr(cell.value) if cell.data_type == "n" else cell.value
            print(f"{cell.coordinate}\t{cell.data_type}\t{value}\t{int(bool(cell.font.b))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
