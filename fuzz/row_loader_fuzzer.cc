// Feeds one input, as the sheet part, to schema inference and row loading in
// the dense and the sparse mode, with and without a header row, against
// fixed shared strings and styles (text runs, entities, a date format). One
// mode materialises the result as a table file; the in-memory ones are
// loaded again on threads, which must give the same result.
#include "fuzz_platform.h"
#include "platform/os/env.h"
#include "platform/testing/test_env.h"
#include "xlsximport/part_testing.h"
#include "xlsximport/xlsximport_internal.h"

using namespace tallevo;

namespace {

constexpr char kSharedStrings[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" )"
    R"(uniqueCount="5"><si><t>Factura</t></si><si><t>Adresa</t></si>)"
    R"(<si><r><t>Bucure&#537;ti</t></r><r><rPr><b/></rPr><t xml:space="preserve"> 1</t></r></si>)"
    R"(<si><t>12.5</t></si><si><t>A &amp; B "x" &lt;y&gt;</t></si></sst>)";

constexpr char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy\ hh:mm"/></numFmts>)"
    R"(<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(</cellXfs></styleSheet>)";

// The in-memory result as text: the error, or the notices, the columns and
// every value.
std::string describe(const Result<ImportedTable>& result, const std::vector<Status>& notices) {
  if (!result.ok()) return "error " + to_string(result.status());
  std::string out;
  for (const Status& notice : notices) out += to_string(notice) + "\n";
  if (!result->table) return out;
  const Table& t = *result->table;
  for (const Column& c : t.columns())
    out += c.name + " " + static_cast<char>(c.type) + std::to_string(c.width) + "," +
           std::to_string(c.decimals) + "\n";
  for (size_t r = 0; r < t.row_count(); ++r)
    for (size_t c = 0; c < t.column_count(); ++c) out += display_text(t.at(r, c)) + "|";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string workbook = fuzz::write_part("book.xlsx", "");
  const std::string sheet_bytes(fuzz::as_text(data, size));

  for (int mode = 0; mode < 4; ++mode) {
    const bool sparse = (mode & 1) != 0;
    const int header = (mode & 2) != 0 ? 1 : 0;
    const bool cursor = mode != 3;
    // In memory, also on threads in pieces of a few bytes: the same result.
    std::string first;
    for (int threads : {1, 3}) {
      if (threads > 1 && !cursor) break;
      testing::TestPlatform test_platform;
      xlsximport::BytesPart strings_part("sharedStrings.xml", kSharedStrings);
      xlsximport::BytesPart styles_part("styles.xml", kStyles);
      xlsximport::Lookups lookups{xlsximport::get_strings(strings_part).value(),
                                  xlsximport::get_styles(styles_part).value()};
      xlsximport::BytesPart sheet("sheet1.xml", sheet_bytes);
      xlsximport::Schema schema;
      int start_row = header + 1;
      Result<Table> working =
          xlsximport::gen_table(&sheet, start_row, schema, lookups, sparse, header, cursor);
      if (!working.ok()) break;
      ImportRequest request;
      request.path = workbook;
      request.in_memory = cursor;
      request.sparse = sparse;
      Executor executor(threads);
      request.executor = &executor;
      request.row_piece_size = 24;
      std::vector<Status> notices;
      Result<ImportedTable> result = xlsximport::get_cells(
          test_platform.env, test_platform.settings, &sheet, std::move(working).value(), lookups,
          schema, start_row, request, notices);
      if (!cursor && result.ok()) {
        test_platform.env.remove_file(result->name);
        test_platform.env.remove_file(path_with_extension(result->name, "fpt"));
      }
      if (!cursor) break;
      const std::string described = describe(result, notices);
      if (threads == 1) {
        first = described;
      } else if (described != first) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
