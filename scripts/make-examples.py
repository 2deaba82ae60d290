#!/usr/bin/python3
"""Writes the sample pair of exports in examples/.

    /usr/bin/python3 scripts/make-examples.py

examples/F_RO12345678_multiple_01.11.2026.xml is the SAGA export of seven
invoices of one supplier, nested as the online invoicing service writes it;
examples/Facturi_01_11_2026.xlsx is the same invoices as the service's XLSX
export (sheet "Sheet 1", row 1 naming the columns, texts in shared strings),
with the clients' addresses. Run by hand; the output is committed.
"""
import datetime
import os
from decimal import ROUND_HALF_UP, Decimal
from xml.sax.saxutils import escape

import xlsxwriter

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")

SUPPLIER = ("Atelierul Mirun Cadouri S.R.L.", "RO12345678")

# (number, client, cif, reg. com., county, town, address, bank, iban,
#  date, due date, VAT on collection, lines)
# A line is (description, article code, bar code, unit, quantity, price, VAT rate).
INVOICES = [
    ("TLV0001", "Țesătoria Bârsană S.R.L.", "RO23456789", "J24/512/2012", "Maramureș",
     "Baia Mare", "Str. Victoriei nr. 12, ap. 3", "Banca Transilvania",
     "RO66BTRL02401202A5123400", "01.11.2026", "15.11.2026", "Nu",
     [("Cană ceramică personalizată", "CANA-01", "0594000100016", "buc", "12", "25.2101", "21"),
      ("Taxa transport", "TRANSP", "", "buc", "1", "19.8347", "21")]),
    ("TLV0002", "Ștefănescu Ioana-Mădălina PFA", "45678901", "F40/1020/2019", "București",
     "București Sector 2", "Șos. Ștefan cel Mare nr. 7, bl. 4B", "ING Bank",
     "RO49INGB0000999901234567", "01.11.2026", "01.12.2026", "Da",
     [("Tricou imprimat bumbac", "TRIC-M", "0594000200023", "buc", "5", "61.9835", "21"),
      ("Discount fidelitate 10%", "DISC", "", "buc", "1", "-30.9918", "21")]),
    ("TLV0003", "Librăria Cărturești de Cartier S.R.L.", "RO34567890", "J12/3344/2016", "Cluj",
     "Cluj-Napoca", "Piața Unirii nr. 5", "BCR", "RO02RNCB0106000123450001",
     "02.11.2026", "16.11.2026", "Nu",
     [("Agendă 2027 legată manual", "AGD-27", "0594000300030", "buc", "10", "45.0450", "11"),
      ("Ambalaj cadou", "AMB", "", "buc", "10", "4.1322", "21")]),
    ("TLV0004", "Popa Gheorghe", "1850101123456", "", "Iași", "Iași",
     "Bd. Independenței nr. 20, et. 4", "", "", "02.11.2026", "", "Nu",
     [("Gift card 200 lei", "GC-200", "", "buc", "1", "200.00", "0")]),
    ("1005", "Cofetăria Dulce Țară S.R.L.", "RO56789012", "J08/77/2020", "Brașov", "Brașov",
     "Str. Mureșenilor nr. 1", "Raiffeisen Bank", "RO23RZBR0000060012345678",
     "03.11.2026", "17.11.2026", "Nu",
     [("Cutie lemn cu capac", "CUT-L", "0594000500054", "buc", "3", "82.6446", "21")]),
    ('TLV0006', 'Ionescu & Fiii "Meșteșug" S.R.L.', "RO67890123", "J35/901/2011", "Timiș",
     "Timișoara", 'Calea Șagului nr. 101, hala "B"', "UniCredit Bank",
     "RO12BACX0000001234567890", "03.11.2026", "18.11.2026", "Da",
     [("Brichetă metalică", "BRIC-01", "0000123400017", "buc", "20", "33.0579", "21"),
      ("Gravura laser nume", "GRAV", "", "buc", "20", "8.2645", "21")]),
    ("TLV0007", "Asociația Părinților Școala nr. 3", "14725836", "", "Argeș", "Pitești",
     "Str. Școlii nr. 3", "", "", "04.11.2026", "04.11.2026", "Nu", []),
]


def cents(value):
    return value.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def priced(lines):
    """Each line with its value and VAT, to the cent."""
    out = []
    for description, code, bar, unit, quantity, price, rate in lines:
        value = cents(Decimal(quantity) * Decimal(price))
        vat = cents(value * Decimal(rate) / 100)
        out.append((description, code, bar, unit, quantity, price, rate, value, vat))
    return out


QUOTE = {'"': "&quot;"}


def field(name, text, indent):
    return f"{indent}<{name}>{escape(text, QUOTE)}</{name}>\n"


def write_xml(path):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<Facturi>\n']
    for (number, client, cif, regcom, county, town, address, bank, iban, date, due,
         collection, lines) in INVOICES:
        header = [("FurnizorNume", SUPPLIER[0]), ("FurnizorCIF", SUPPLIER[1]),
                  ("ClientNume", client), ("ClientCIF", cif), ("ClientNrRegCom", regcom),
                  ("ClientJudet", county), ("ClientTara", "RO"), ("ClientLocalitate", town),
                  ("ClientAdresa", address), ("ClientBanca", bank), ("ClientIBAN", iban),
                  ("FacturaNumar", number), ("FacturaData", date), ("FacturaScadenta", due),
                  ("FacturaTaxareInversa", "Nu"), ("FacturaTVAIncasare", collection),
                  ("FacturaTip", ""), ("FacturaMoneda", "RON")]
        parts.append("  <Factura>\n    <Antet>\n")
        parts += [field(n, t, "      ") for n, t in header]
        parts.append("    </Antet>\n    <Detalii>\n      <Continut>\n")
        for k, (description, code, bar, unit, quantity, price, rate, value, vat) in enumerate(
                priced(lines), 1):
            line = [("LinieNrCrt", str(k)), ("Descriere", description),
                    ("CodArticolFurnizor", code), ("CodArticolClient", ""), ("CodBare", bar),
                    ("UM", unit), ("Cantitate", quantity), ("Pret", price),
                    ("Valoare", str(value)), ("ProcTVA", rate), ("TVA", str(vat)),
                    ("Gestiune", "Depozit central"), ("InformatiiSuplimentare", "")]
            parts.append("        <Linie>\n")
            parts += [field(n, t, "          ") for n, t in line]
            parts.append("        </Linie>\n")
        parts.append("      </Continut>\n    </Detalii>\n  </Factura>\n")
    parts.append("</Facturi>\n")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(parts))


def write_xlsx(path):
    workbook = xlsxwriter.Workbook(path)
    # A fixed creation time keeps the file the same from one run to the next.
    workbook.set_properties({"created": datetime.datetime(2026, 11, 4, 18, 0, 0)})
    sheet = workbook.add_worksheet("Sheet 1")
    date_format = workbook.add_format({"num_format": "dd.mm.yyyy"})
    money = workbook.add_format({"num_format": "0.00"})
    columns = ["Factura", "Client", "CIF", "Data emiterii", "Data scadentei",
               "Valoare fara TVA", "Valoare TVA", "Total", "Moneda", "Adresa", "Stare"]
    sheet.write_row(0, 0, columns)
    for row, (number, client, cif, regcom, county, town, address, bank, iban, date, due,
              collection, lines) in enumerate(INVOICES, 1):
        lines = priced(lines)
        value = sum((line[7] for line in lines), Decimal("0"))
        vat = sum((line[8] for line in lines), Decimal("0"))
        sheet.write_string(row, 0, number)
        sheet.write_string(row, 1, client)
        sheet.write_string(row, 2, cif)
        for col, text in ((3, date), (4, due)):
            if text:
                sheet.write_datetime(row, col, datetime.datetime.strptime(text, "%d.%m.%Y"),
                                     date_format)
        sheet.write_number(row, 5, float(value), money)
        sheet.write_number(row, 6, float(vat), money)
        sheet.write_number(row, 7, float(value + vat), money)
        sheet.write_string(row, 8, "RON")
        sheet.write_string(row, 9, f"{address}, {town}, jud. {county}")
        sheet.write_string(row, 10, "Emisa")
    workbook.close()


def main():
    os.makedirs(ROOT, exist_ok=True)
    write_xml(os.path.join(ROOT, "F_RO12345678_multiple_01.11.2026.xml"))
    write_xlsx(os.path.join(ROOT, "Facturi_01_11_2026.xlsx"))


if __name__ == "__main__":
    main()
