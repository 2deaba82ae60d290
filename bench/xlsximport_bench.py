#!/usr/bin/python3
"""Companion of xlsximport_bench: writes the benchmark's workbook and times
the Python readers on it.

  xlsximport_bench.py generate PATH ROWS   a sheet of ROWS invoices, 14 columns
  xlsximport_bench.py openpyxl PATH        openpyxl in read-only mode
  xlsximport_bench.py pandas PATH          pandas.read_excel

The readers print "ms=<time of the reading alone> rows=<rows read>".
"""
import datetime
import sys
import time


def generate(path, rows):
    import xlsxwriter

    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Facturi")
    day = book.add_format({"num_format": "dd/mm/yyyy"})
    money = book.add_format({"num_format": "#,##0.00"})
    header = ["Factura", "Data", "Scadenta", "Client", "CIF", "Adresa", "Localitate",
              "Judet", "Produs", "Cantitate", "Pret", "Valoare", "TVA", "Moneda"]
    sheet.write_row(0, 0, header)
    start = datetime.date(2026, 1, 1)
    towns = ["Cluj-Napoca", "Bucure\u0219ti", "Ia\u0219i", "Timi\u0219oara", "Bra\u0219ov"]
    for r in range(1, rows + 1):
        quantity = 1 + r % 9
        price = round(10 + (r * 37 % 9000) / 100, 2)
        value = round(quantity * price, 2)
        sheet.write_string(r, 0, "TLV%07d" % r)
        sheet.write_datetime(r, 1, start + datetime.timedelta(days=r % 365), day)
        sheet.write_datetime(r, 2, start + datetime.timedelta(days=r % 365 + 14), day)
        sheet.write_string(r, 3, "Client %d \u0218tef\u0103nescu & Asocia\u021bii S.R.L." % (r % 5000))
        sheet.write_string(r, 4, "RO%d" % (10000000 + r % 5000))
        sheet.write_string(r, 5, "Calea M\u0103n\u0103\u0219tur nr. %d, et. 2" % (r % 300))
        sheet.write_string(r, 6, towns[r % len(towns)])
        sheet.write_string(r, 7, "CJ")
        sheet.write_string(r, 8, "Cana ceramic\u0103 model %d" % (r % 97))
        sheet.write_number(r, 9, quantity)
        sheet.write_number(r, 10, price, money)
        sheet.write_number(r, 11, value, money)
        sheet.write_number(r, 12, round(value * 0.19, 2), money)
        sheet.write_string(r, 13, "RON")
    book.close()


def time_openpyxl(path):
    import openpyxl

    start = time.perf_counter()
    book = openpyxl.load_workbook(path, read_only=True)
    n = sum(1 for _ in book.worksheets[0].iter_rows(values_only=True))
    book.close()
    return time.perf_counter() - start, n


def time_pandas(path):
    import pandas

    start = time.perf_counter()
    frame = pandas.read_excel(path, sheet_name=0)
    return time.perf_counter() - start, len(frame) + 1


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "generate":
        generate(path, int(sys.argv[3]))
        return
    seconds, n = {"openpyxl": time_openpyxl, "pandas": time_pandas}[mode](path)
    print("ms=%.1f rows=%d" % (seconds * 1000, n))


if __name__ == "__main__":
    main()
