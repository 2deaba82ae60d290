#!/usr/bin/python3
"""The conversion of tallevo, done the way a pandas user would write it: the
peer of the whole-run benchmark (bench/run_bench.sh times it as a process).

  pandas_peer.py SAGA.xml EXPORT.xlsx OUTPUT.xlsx

Reads the SAGA export with read_xml (an XSLT stylesheet gives each line the
number of its invoice, as the SAGA reader numbers them), the XLSX export with
read_excel, joins them on the invoice number, splits the numbers, assigns the
accounts, groups with sums and writes the result with to_excel (XlsxWriter).
Prints the seconds of each step on stderr and "rows=<rows written>" on stdout.

What it leaves out, next to tallevo:
- amounts are floats, rounded with round() (half to even on the binary value),
  not exact decimals rounded half away from zero;
- the SAGA fields are found by their exact names, not regardless of case, and
  the XLSX columns by their header text upper-cased, not by the importer's
  naming rule; no type inference or widening of the XLSX columns;
- no text is converted to the single-byte code page and back;
- invoice numbers are matched after removing trailing blanks on both sides,
  without the importer's cut to 50 characters on the SAGA side;
- the workbook is XlsxWriter's: its own styles, dates as formatted datetimes,
  empty texts left out rather than written as empty shared strings, no row
  heights, and no staging or atomic replacement of the old file.
"""
import sys
import time

import numpy as np
import pandas as pd

# One row per invoice line, carrying the position of its invoice.
LINES_XSLT = b"""<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <lines>
      <xsl:for-each select="/*/Factura">
        <xsl:variable name="nantet" select="position()"/>
        <xsl:for-each select="Detalii/Continut/Linie">
          <line>
            <nantet><xsl:value-of select="$nantet"/></nantet>
            <descriere><xsl:value-of select="Descriere"/></descriere>
            <proctva><xsl:value-of select="ProcTVA"/></proctva>
            <valoare><xsl:value-of select="Valoare"/></valoare>
            <tva><xsl:value-of select="TVA"/></tva>
          </line>
        </xsl:for-each>
      </xsl:for-each>
    </lines>
  </xsl:template>
</xsl:stylesheet>"""

HEADER_FIELDS = ["ClientNume", "ClientCIF", "ClientNrRegCom", "FacturaNumar", "FacturaData",
                 "FacturaScadenta", "FacturaTVAIncasare", "FacturaTaxareInversa"]

# Later rules override earlier ones.
ACCOUNT_RULES = [(["GRAVURA"], "704"), (["CURIER", "COURIER", "TRANSPORT"], "708"),
                 (["DISCOUNT"], "667"), (["GIFT CARD"], "419")]

RESULT_COLUMNS = ["denumire", "cod_fiscal", "reg_com", "adresa", "serie_act", "nract", "dataact",
                  "datascad", "proctva", "cont7xx", "acont7xx", "acont4111", "cont442x",
                  "acont442x", "incasat", "casa", "cont5xx", "acont5xx", "tvaincasare",
                  "taxareinversa"]


class Steps:
    def __init__(self):
        self.last = time.perf_counter()

    def done(self, name):
        now = time.perf_counter()
        print(f"{name:12} {now - self.last:7.3f} s", file=sys.stderr)
        self.last = now


def date(column):
    return pd.to_datetime(column, format="%d.%m.%Y", errors="coerce")


def split_number(nrfact):
    """The series and the number of one trimmed invoice number."""
    digits = nrfact.str.extract(r"([0-9]+)$", expand=False).fillna("").str[-14:]
    nract = pd.to_numeric(digits.where(digits != "", "0")).astype("int64")
    serie = [n.replace(d, "", 1).strip()[:20] if d else n[:20]
             for n, d in zip(nrfact, digits)]
    return pd.Series(serie, index=nrfact.index), nract


def main(saga_path, xlsx_path, output_path):
    steps = Steps()
    headers = pd.read_xml(saga_path, xpath="/*/Factura/Antet", dtype=str)[HEADER_FIELDS]
    headers["nantet"] = np.arange(1, len(headers) + 1)
    lines = pd.read_xml(saga_path, stylesheet=LINES_XSLT, xpath="/lines/line",
                        dtype={"descriere": str})
    steps.done("read_xml")

    saga = headers.merge(lines, on="nantet", how="left")
    facturi_saga = pd.DataFrame({
        "denumire": saga.ClientNume.fillna("").str.upper(),
        "cod_fiscal": saga.ClientCIF.fillna("").str.upper().str.replace("-", "", regex=False)
                      .str.pad(20, side="right").str[:20],
        "reg_com": saga.ClientNrRegCom.fillna(""),
        "nrfact": saga.FacturaNumar.fillna(""),
        "dataact": date(saga.FacturaData),
        "datascad": date(saga.FacturaScadenta),
        "articol": saga.descriere.str.upper().str[:100],
        "proctva": saga.proctva,
        "valftva": saga.valoare.round(2),
        "valtva": saga.tva.round(2),
        "tvaincasare": saga.FacturaTVAIncasare.fillna("").str.upper(),
        "taxareinversa": saga.FacturaTaxareInversa.fillna("").str.upper(),
    })
    steps.done("cFacturiSaga")

    export = pd.read_excel(xlsx_path, sheet_name="Sheet 1", dtype=str)
    export.columns = [str(c).upper() for c in export.columns]
    facturi_xls = pd.DataFrame({
        "nrfact": export.FACTURA.fillna("").str.strip().str[:50].str.rstrip(),
        "adresa": export.ADRESA.fillna("").str.strip().str.upper().str[:250],
    })
    steps.done("read_excel")

    facturi = facturi_saga.assign(nrfact=facturi_saga.nrfact.str.rstrip()).merge(
        facturi_xls, on="nrfact", how="left")
    facturi["serie_act"], facturi["nract"] = split_number(facturi.nrfact.str.strip())
    facturi["datascad"] = facturi.datascad.fillna(facturi.dataact)
    facturi["cont7xx"] = "707"
    for keywords, account in ACCOUNT_RULES:
        claimed = facturi.articol.str.contains("|".join(keywords), regex=True, na=False)
        facturi.loc[claimed, "cont7xx"] = account
    on_collection = (facturi.tvaincasare.str.rstrip() == "DA").to_numpy()
    facturi["cont442x"] = np.where(on_collection, "4428", "4427")
    facturi["acont442x"] = np.where(on_collection, "2", " ")
    facturi["incasat"] = "NU"
    for empty in ["acont7xx", "acont4111", "casa", "cont5xx", "acont5xx"]:
        facturi[empty] = ""
    steps.done("cFacturi")

    result = (facturi.groupby(RESULT_COLUMNS, dropna=False, sort=False)[["valftva", "valtva"]]
              .sum(min_count=1)
              .reset_index()
              .sort_values(["dataact", "nract"], na_position="first", kind="stable"))
    for text in ["denumire", "cod_fiscal", "reg_com", "adresa", "serie_act", "cont7xx",
                 "cont442x", "acont442x", "tvaincasare", "taxareinversa"]:
        result[text] = result[text].str.strip()
    result.columns = [c.upper() for c in result.columns]
    steps.done("Facturi")

    with pd.ExcelWriter(output_path, engine="xlsxwriter",
                        datetime_format="dd/mm/yyyy") as writer:
        result.to_excel(writer, sheet_name="Sheet1", index=False, freeze_panes=(1, 0))
    steps.done("to_excel")
    print(f"rows={len(result)}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: pandas_peer.py SAGA.xml EXPORT.xlsx OUTPUT.xlsx")
    main(*sys.argv[1:])
