#!/usr/bin/python3
"""Reads the sample import workbook back with real readers.

usage: check_workbook.py SAMPLE_WORKBOOK_PROGRAM SOFFICE XMLLINT

Runs the program to write facturi_mirun.xlsx into a temporary folder, then
checks that every part is well-formed (xmllint), and that openpyxl and
LibreOffice (one headless conversion to flat ODS) read the values, the cell
kinds and the date cells' format as written; openpyxl also checks the frozen
top row (LibreOffice's headless conversion keeps no view settings). Fails
naming the Debian package when a reader is not installed.
"""

import datetime
import os
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ET
import zipfile

INSTALL = "bash scripts/install-deps.sh --test installs it"

try:
    import openpyxl
    from openpyxl.styles.numbers import BUILTIN_FORMATS
except ImportError:
    print(f"FAIL: openpyxl is not installed (Debian package python3-openpyxl; {INSTALL})")
    sys.exit(1)

D = datetime.datetime
HEADERS = ["DENUMIRE", "COD_FISCAL", "REG_COM", "ADRESA", "SERIE_ACT", "NRACT", "DATAACT",
           "DATASCAD", "PROCTVA", "CONT7XX", "ACONT7XX", "ACONT4111", "CONT442X", "ACONT442X",
           "INCASAT", "CASA", "CONT5XX", "ACONT5XX", "TVAINCASARE", "TAXAREINVERSA", "VALFTVA",
           "VALTVA"]
# The records as sample_workbook writes them, as a reader should see them:
# texts trimmed, None for no cell, dates as dates (serials count from
# 1899-12-30, as LibreOffice reads them).
FIXED = ["", "", "4427", "", "NU", "", "", "", "NU", "NU"]
RECORDS = [
    ["Popescu & Fiii S.R.L.", "RO123456", "", "Str. Mărășești nr. 5", "SB", 12,
     D(2024, 1, 1), D(1900, 3, 1), 19, "707", *FIXED, 1234.56, 234.56],
    ["Firma \"Ștefănescu\" <Țară> SA", "RO-98-76", "", None, "", 0, D(1900, 1, 1),
     "12/31/1899", 5.5, "707", *FIXED, -0.4, 0],
    ["Învățământ Îngrijit ĂÂÎȘȚ ăâîșț", "42", "", "Bd. Unirii\t1", "FCT", 7, "  /  /    ",
     D(2024, 2, 29), None, "707", *FIXED, None, None],
]
DATE_COLUMNS = (7, 8)
PARTS = {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
         "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
         "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def check_parts(path, xmllint):
    with zipfile.ZipFile(path) as z:
        check(set(z.namelist()) == PARTS, f"parts: {sorted(z.namelist())}")
        for name in z.namelist():
            lint = subprocess.run([xmllint, "--noout", "-"], input=z.read(name),
                                  capture_output=True)
            check(lint.returncode == 0, f"xmllint {name}: {lint.stderr.decode()}")


def check_openpyxl(path):
    # The workbook defines no cell styles, which openpyxl notes.
    warnings.filterwarnings("ignore", "Workbook contains no default style")
    wb = openpyxl.load_workbook(path)
    check(wb.sheetnames == ["Sheet1"], f"openpyxl sheets: {wb.sheetnames}")
    ws = wb["Sheet1"]
    check(ws.freeze_panes == "A2", f"openpyxl frozen pane: {ws.freeze_panes}")
    pane = ws.sheet_view.pane
    check(pane is not None and pane.state == "frozenSplit" and pane.activePane == "bottomLeft",
          f"openpyxl pane: {pane}")
    check(ws.dimensions == "A1:V4", f"openpyxl used range: {ws.dimensions}")
    rows = [HEADERS] + RECORDS
    for r, expected_row in enumerate(rows, start=1):
        check(ws.row_dimensions[r].height == 30, f"openpyxl row {r} height")
        for c, expected in enumerate(expected_row, start=1):
            cell = ws.cell(row=r, column=c)
            where = f"openpyxl {cell.coordinate}"
            if isinstance(expected, D) and expected < D(1900, 3, 1):
                # openpyxl counts in the 1900 date system, with its 29 February 1900.
                expected += datetime.timedelta(days=1)
            if isinstance(expected, (int, float)):
                check(cell.data_type == "n" and cell.value == expected,
                      f"{where}: {cell.value!r} ({cell.data_type}), expected {expected!r}")
            else:
                check(cell.value == expected, f"{where}: {cell.value!r}, expected {expected!r}")
            dated = r > 1 and c in DATE_COLUMNS
            fmt = BUILTIN_FORMATS[14] if dated else "General"
            check(cell.number_format == fmt, f"{where} format {cell.number_format!r}")


def cell_text(cell, ns):
    """The text of a flat-ODS cell, with its spaces and tabs."""
    parts = []

    def walk(node):
        if node.text:
            parts.append(node.text)
        for child in node:
            if child.tag == f"{{{ns['text']}}}s":
                parts.append(" " * int(child.get(f"{{{ns['text']}}}c", "1")))
            elif child.tag == f"{{{ns['text']}}}tab":
                parts.append("\t")
            else:
                walk(child)
            if child.tail:
                parts.append(child.tail)

    for p in cell.findall("text:p", ns):
        walk(p)
    return "".join(parts)


def check_libreoffice(path, soffice, work):
    out = os.path.join(work, "out")
    profile = "file://" + os.path.join(work, "profile")
    run = subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless",
                          "--convert-to", "fods", "--outdir", out, path],
                         capture_output=True, timeout=240)
    fods = os.path.join(out, "facturi_mirun.fods")
    if not os.path.exists(fods):
        failures.append(f"LibreOffice did not convert: {run.stdout!r} {run.stderr!r}")
        return
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
          "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
          "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
          "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
          "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"}
    a = lambda prefix, name: f"{{{ns[prefix]}}}{name}"
    tree = ET.parse(fods)
    tables = tree.findall(".//table:table", ns)
    check([t.get(a("table", "name")) for t in tables] == ["Sheet1"], "LibreOffice sheets")
    # Cell styles whose data style is a date style.
    date_formats = {s.get(a("style", "name")) for s in tree.iter(a("number", "date-style"))}
    date_styles = {s.get(a("style", "name")) for s in tree.iter(a("style", "style"))
                   if s.get(a("style", "data-style-name")) in date_formats}
    rows = []
    for row in tables[0].findall("table:table-row", ns)[:4]:
        cells = []
        for cell in row.findall("table:table-cell", ns):
            repeat = int(cell.get(a("table", "number-columns-repeated"), "1"))
            cells.extend([cell] * min(repeat, 22 - len(cells)))
            if len(cells) >= 22:
                break
        rows.append(cells)
    expected_rows = [HEADERS] + RECORDS
    check(len(rows) == 4, f"LibreOffice rows: {len(rows)}")
    for r, (cells, expected_row) in enumerate(zip(rows, expected_rows), start=1):
        for c, (cell, expected) in enumerate(zip(cells, expected_row), start=1):
            where = f"LibreOffice row {r} column {c}"
            kind = cell.get(a("office", "value-type"))
            if expected is None or expected == "":
                # An empty text and no cell look the same here.
                check(kind is None, f"{where}: {kind}")
            elif isinstance(expected, D):
                value = cell.get(a("office", "date-value"))
                check(kind == "date" and value == expected.strftime("%Y-%m-%d"),
                      f"{where}: {kind} {value}")
            elif isinstance(expected, (int, float)):
                value = cell.get(a("office", "value"))
                check(kind == "float" and float(value) == expected, f"{where}: {kind} {value}")
            else:
                text = cell_text(cell, ns)
                check(kind == "string" and text == expected, f"{where}: {kind} {text!r}")
            dated = cell.get(a("table", "style-name")) in date_styles
            check(dated == (r > 1 and c in DATE_COLUMNS), f"{where}: date format {dated}")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, soffice, xmllint = sys.argv[1:]
    missing = [f"{name} is not installed (Debian package {package}; {INSTALL})"
               for name, tool, package in (("soffice", soffice, "libreoffice-calc-nogui"),
                                           ("xmllint", xmllint, "libxml2-utils"))
               if not os.path.exists(tool)]
    for m in missing:
        print("FAIL:", m)
    if missing:
        return 1
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "facturi_mirun.xlsx")
        subprocess.run([program, path], check=True)
        check_parts(path, xmllint)
        check_openpyxl(path)
        check_libreoffice(path, soffice, work)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
