"""Writes the seed corpus of the fuzz targets: the parts of small workbooks
made by openpyxl, XlsxWriter and LibreOffice (dates, logicals, rich text,
entities, a sheet starting in column B, empty cells, several sheets), plus a
few hand-written edge cases; for the importer the workbooks of its tests; and the
SAGA exports of the examples and the reader's tests, with one invoice in
windows-1250 and in UTF-16. Run by hand with the system's Python; the output
is committed."""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
READERS = os.path.join(HERE, "corpus", "part_readers")
LOADER = os.path.join(HERE, "corpus", "row_loader")
IMPORTER = os.path.join(HERE, "corpus", "importer")
FIXTURES = os.path.join(HERE, "..", "src", "xlsximport", "testdata")
SAGA = os.path.join(HERE, "corpus", "saga")
SAGA_SOURCES = ["examples/F_RO12345678_multiple_01.11.2026.xml",
                "src/saga/testdata/edge_cases.xml"]

ROWS = [
    ["Factura", "Client", "Data emiterii", "Total", "Platit", "Adresa"],
    ["SB012", "Ştefan & Fiii \"SRL\"", datetime.date(2024, 1, 31), 12.5, True,
     "Bucureşti, str. Ţepeş <nr> 3"],
    ["FCT 012", "Ana", datetime.datetime(2024, 2, 29, 13, 45, 7), -0.005, False, None],
    [12345, None, None, 1e-7, None, "Iaşi\r\nbloc 2"],
]


def openpyxl_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "sheet 1"
    for r, row in enumerate(ROWS, start=1):
        for c, value in enumerate(row, start=2):  # starts in column B
            if value is not None:
                ws.cell(row=r, column=c, value=value)
    wb.create_sheet("altă foaie")["A1"] = "x"
    wb.save(path)


def xlsxwriter_book(path):
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("sheet 1")
    date = wb.add_format({"num_format": "dd/mm/yyyy"})
    stamp = wb.add_format({"num_format": "dd/mm/yyyy hh:mm:ss"})
    money = wb.add_format({"num_format": "#,##0.00"})
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            if isinstance(value, datetime.datetime):
                ws.write_datetime(r, c, value, stamp)
            elif isinstance(value, datetime.date):
                ws.write_datetime(r, c, datetime.datetime.combine(value, datetime.time()), date)
            elif isinstance(value, float):
                ws.write_number(r, c, value, money)
            elif value is not None:
                ws.write(r, c, value)
    ws.write_rich_string(5, 0, wb.add_format({"bold": True}), "Bold", " și ț")
    wb.close()


def libreoffice_book(path, scratch):
    csv = os.path.join(scratch, "lo.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("Factura,Client,Data emiterii,Total\n")
        f.write('SB012,"Ştefan ""SRL""",2024-01-31,12.5\n')
        f.write("FCT 012,,2024-02-29 13:45:07,-3\n")
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        return False
    subprocess.run([soffice, "--headless", "--convert-to", "xlsx", "--outdir", scratch, csv],
                   check=True, capture_output=True)
    shutil.move(os.path.join(scratch, "lo.xlsx"), path)
    return True


def save_parts(book, prefix):
    with zipfile.ZipFile(book) as z:
        names = z.namelist()
        for part, folder, name in [("xl/sharedStrings.xml", READERS, "strings"),
                                   ("xl/styles.xml", READERS, "styles"),
                                   ("xl/workbook.xml", READERS, "workbook"),
                                   ("xl/worksheets/sheet1.xml", LOADER, "sheet")]:
            if part in names:
                with open(os.path.join(folder, f"{prefix}_{name}.xml"), "wb") as f:
                    f.write(z.read(part))


HAND_WRITTEN = {
    (LOADER, "single_tag_rows"):
        '<worksheet><dimension ref="B2:D5"/><sheetData><row r="2"><c r="B2" t="inlineStr">'
        '<is><t>Nume</t></is></c><c r="C2" t="str"><v>A&amp;B</v></c><c r="D2"><v>1</v></c></row>'
        '<row r="3"/><row r="4"><c t="b"><v>1</v></c><c><v>2.5E-3</v></c><c r="XFD4"><v>9</v></c>'
        '</row><row r="5"><c r="C5" s="1"><v>45292</v></c><c r="D5" t="e"><v>#N/A</v></c></row>'
        '</sheetData></worksheet>',
    (LOADER, "wide_row"):
        '<worksheet><sheetData><row r="1">' +
        "".join(f'<c t="s"><v>{i % 5}</v></c>' for i in range(260)) +
        '</row><row r="2"><c r="IV2"><v>1</v></c></row></sheetData></worksheet>',
    (READERS, "references"):
        '<sst><si><t>&#0;&#65;&#x41;&#128;&#255;&#x100;&#537;&#x21B;&#1114111;&#1114112;'
        '&#xD800;&#;&#x;&amp;amp;&amp;#65;&lt;&gt;&quot;&apos;_x000D_</t></si>'
        '<si><t/></si><si><r><t>a</t></r><rPh><t>skip</t></rPh></si></sst>',
}


def saga_seeds():
    for source in SAGA_SOURCES:
        shutil.copy(os.path.join(HERE, os.pardir, source), SAGA)
    invoice = ('<Facturi><Factura><Antet id="1"><FacturaNumar>F 1</FacturaNumar>'
               '<ClientNume>Şcoala Ţării &amp; Fiii&#0;</ClientNume></Antet>'
               '<Continut><Linie><Descriere>Cană</Descriere><Valoare>1.25</Valoare>'
               '</Linie></Continut></Factura></Facturi>')
    with open(os.path.join(SAGA, "windows1250.xml"), "wb") as f:
        f.write(('<?xml version="1.0" encoding="windows-1250"?>' + invoice).encode("cp1250"))
    with open(os.path.join(SAGA, "utf16le.xml"), "wb") as f:
        f.write(b"\xff\xfe" + invoice.replace("Cană", "Cană \U0001F600").encode("utf-16-le"))


def main():
    for folder in (READERS, LOADER, IMPORTER, SAGA):
        os.makedirs(folder, exist_ok=True)
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".xlsx"):
            shutil.copyfile(os.path.join(FIXTURES, name), os.path.join(IMPORTER, name))
    with tempfile.TemporaryDirectory() as scratch:
        book = os.path.join(scratch, "book.xlsx")
        openpyxl_book(book)
        save_parts(book, "openpyxl")
        xlsxwriter_book(book)
        save_parts(book, "xlsxwriter")
        if libreoffice_book(book, scratch):
            save_parts(book, "libreoffice")
        else:
            print("LibreOffice not found; its parts were not written", file=sys.stderr)
    for (folder, name), text in HAND_WRITTEN.items():
        with open(os.path.join(folder, name + ".xml"), "w", encoding="utf-8") as f:
            f.write(text)
    saga_seeds()


if __name__ == "__main__":
    main()
