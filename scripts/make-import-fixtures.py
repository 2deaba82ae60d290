#!/usr/bin/python3
"""Writes the XLSX fixtures of the importer's tests with real writers.

    /usr/bin/python3 scripts/make-import-fixtures.py [OUTPUT_FOLDER]

The workbooks go to src/xlsximport/testdata/ unless a folder is given. Each
writer stores the same kinds of cells its own way: openpyxl writes texts as
inline strings with character references, XlsxWriter writes shared strings
(rich text included) and blank cells as single tags, LibreOffice writes its
custom "General" format. The files are committed; run this again only to
change them. Needs python3-openpyxl, python3-xlsxwriter and
libreoffice-calc-nogui (Debian packages).
"""

import datetime
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter

HEADER = ["FACTURA", "CLIENT", "ADRESA", "DATA", "TOTAL", "PLATIT"]
ROWS = [
    ["F-001", "Ștefan & Fiii SRL", "București, Str. Țării 5", datetime.date(2024, 3, 5), 1234.56, True],
    ["F-002", "Popescu <Ion>", "Iași", datetime.date(2024, 12, 31), 10, False],
    ["F-003", "Ăla \"Bun\"", None, datetime.date(2025, 1, 2), -0.5, True],
]


def openpyxl_invoices(path):
    """Sheet "Sheet 1" with the invoice columns, a gap (None) and a second sheet."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet 1"
    ws.append(HEADER)
    for row in ROWS:
        ws.append(row)
    for cell in ws["D"][1:]:
        cell.number_format = "dd/mm/yyyy"
    other = wb.create_sheet("Alta foaie")
    other.append(["COD", "NUMAR"])
    other.append(["x", 7])
    wb.save(path)


def xlsxwriter_sheets(path):
    """Three sheets: rich text and blank cells, a table starting at B3, date-times."""
    wb = xlsxwriter.Workbook(path)
    bold = wb.add_format({"bold": True})
    date = wb.add_format({"num_format": "d/m/yyyy"})
    stamp = wb.add_format({"num_format": "dd/mm/yyyy hh:mm:ss"})
    money = wb.add_format({"num_format": "#,##0.00"})
    framed = wb.add_format({"border": 1})

    ws = wb.add_worksheet("Facturi")
    ws.write_row(0, 0, HEADER)
    for r, row in enumerate(ROWS, start=1):
        ws.write_string(r, 0, row[0])
        ws.write_rich_string(r, 1, bold, row[1].split(" ")[0], " " + " ".join(row[1].split(" ")[1:]))
        if row[2] is None:
            ws.write_blank(r, 2, None, framed)
        else:
            ws.write_string(r, 2, row[2])
        ws.write_datetime(r, 3, datetime.datetime.combine(row[3], datetime.time()), date)
        ws.write_number(r, 4, row[4], money)
        ws.write_boolean(r, 5, row[5])

    ws = wb.add_worksheet("De la B3")
    ws.write_row(2, 1, ["COD", "CANTITATE", "PRET"])
    ws.write_row(3, 1, ["A1", 3, 2.5])
    ws.write_row(4, 1, ["B2", 4, 10])

    ws = wb.add_worksheet("Ore")
    ws.write_row(0, 0, ["MOMENT", "NOTA"])
    ws.write_datetime(1, 0, datetime.datetime(2024, 3, 5, 14, 30, 15), stamp)
    ws.write_string(1, 1, "dupa-amiaza")
    ws.write_datetime(2, 0, datetime.datetime(2024, 3, 6, 8, 0, 0), stamp)
    ws.write_string(2, 1, "dimineata")
    wb.close()


def libreoffice_general(source, path):
    """The openpyxl workbook saved again by LibreOffice Calc."""
    with tempfile.TemporaryDirectory() as work:
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
             "xlsx:Calc MS Excel 2007 XML", "--outdir", work, source],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copyfile(os.path.join(work, os.path.basename(source)), path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "xlsximport", "testdata")
    os.makedirs(out, exist_ok=True)
    openpyxl_invoices(os.path.join(out, "openpyxl_invoices.xlsx"))
    xlsxwriter_sheets(os.path.join(out, "xlsxwriter_sheets.xlsx"))
    libreoffice_general(os.path.join(out, "openpyxl_invoices.xlsx"),
                        os.path.join(out, "libreoffice_invoices.xlsx"))


if __name__ == "__main__":
    main()
