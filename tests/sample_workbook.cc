// Writes the sample import workbook that check_workbook.py reads back with
// real spreadsheet readers: usage `sample_workbook OUTPUT.xlsx`.
#include <iostream>
#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/process.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace {

using tallevo::Date;
using tallevo::Decimal;
using tallevo::Null;
using tallevo::Value;

// The result is dereferenced unchecked, so the arguments must form a date that from_ymd accepts.
Date ymd(int y, int m, int d) { return *Date::from_ymd(y, m, d); }
Value text(const char* s) { return Value{std::string(s)}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sample_workbook OUTPUT.xlsx\n";
    return 2;
  }
  const char* headers[] = {"DENUMIRE", "COD_FISCAL", "REG_COM",  "ADRESA",      "SERIE_ACT",
                           "NRACT",    "DATAACT",    "DATASCAD", "PROCTVA",     "CONT7XX",
                           "ACONT7XX", "ACONT4111",  "CONT442X", "ACONT442X",   "INCASAT",
                           "CASA",     "CONT5XX",    "ACONT5XX", "TVAINCASARE", "TAXAREINVERSA",
                           "VALFTVA",  "VALTVA"};
  // Column order as above; the texts of the always-empty columns are blank.
  auto record = [](Value name, Value cif, Value address, Value series, Value number, Value date,
                   Value due, Value rate, Value net, Value vat) {
    // The order must match headers entry by entry: ten parameters and twelve constants make the 22
    // values that the loops in main index, so a column added here needs a header and a new loop
    // bound too.
    return std::vector<Value>{name,         cif,        text(" "),  address,     series,   number,
                              date,         due,        rate,       text("707"), text(""), text(""),
                              text("4427"), text(""),   text("NU"), text(""),    text(""), text(""),
                              text("NU"),   text("NU"), net,        vat};
  };
  // The rows gather edge cases: characters that XML must escape, leading and trailing spaces, a
  // tab, Romanian letters, and null beside empty text. The dates sit around the start of the
  // spreadsheet 1900 date system, which counts 1900-01-01 as day 1 and has a 29 February 1900 that
  // never existed, so 1900-03-01 is day 61, not 60.
  const std::vector<std::vector<Value>> records = {
      record(text("Popescu & Fiii S.R.L."), text("RO123456      "), text("Str. Mărășești nr. 5"),
             text("SB"), Value{Decimal(12, 0)}, Value{ymd(2024, 1, 1)}, Value{ymd(1900, 3, 1)},
             Value{Decimal(1900, 2)}, Value{Decimal(123456, 2)}, Value{Decimal(23456, 2)}),
      record(text("Firma \"Ștefănescu\" <Țară> SA"), text("RO-98-76"), Value{Null{}}, text(""),
             Value{Decimal(0, 0)}, Value{ymd(1900, 1, 1)}, Value{ymd(1899, 12, 31)},
             Value{Decimal(550, 2)}, Value{Decimal(-40, 2)}, Value{Decimal(0, 2)}),
      record(text("Învățământ Îngrijit ĂÂÎȘȚ ăâîșț"), text("  42"), text("Bd. Unirii\t1"),
             text("FCT"), Value{Decimal(7, 0)}, Value{Date()}, Value{ymd(2024, 2, 29)},
             Value{Null{}}, Value{Null{}}, Value{Null{}}),
  };

  // Declared before the writer, which is handed *env, so that it is destroyed after it.
  std::unique_ptr<tallevo::Env> env = tallevo::new_system_env();
  tallevo::XlsxWriter writer(*env, argv[1]);
  const int sheet = writer.add_sheet("Sheet1");
  for (int c = 0; c < 22; ++c) writer.set_cell(sheet, 1, c + 1, text(headers[c]));
  for (size_t r = 0; r < records.size(); ++r) {
    for (int c = 0; c < 22; ++c) {
      // Rows and columns count from 1 and row 1 holds the headers, so records[0] goes to row 2 and
      // records[2] to row 4.
      writer.set_cell(sheet, static_cast<int>(r) + 2, c + 1, records[r][static_cast<size_t>(c)]);
    }
  }
  writer.freeze_panes(sheet, 1, 0);
  // Only the outcome of save is checked; a failure exits with 1, apart from the 2 of a wrong call.
  if (!writer.save().ok()) {
    std::cerr << "the workbook could not be saved\n";
    return 1;
  }
  return 0;
}
