// Test helpers for the passes over a sheet part: sheet parts written by
// hand and held in memory, and the lookups.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_env.h"
#include "xlsximport/part_testing.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {

// A cell with a value: c("A1", "12.5"), c("B1", "0", "t=\"s\""), c("C1", "45292", "s=\"1\"").
inline std::string c(const std::string& ref, const std::string& value,
                     const std::string& attributes = "") {
  return "<c r=\"" + ref + "\"" + (attributes.empty() ? "" : " " + attributes) + "><v>" + value +
         "</v></c>";
}
// Style indexes of the test style table: 0 general, 1 a date format.
inline const std::string kDateStyle = "s=\"1\"";
inline std::string date(const std::string& ref, const std::string& serial) {
  return c(ref, serial, kDateStyle);
}
inline std::string ss(const std::string& ref, int index) {
  return c(ref, std::to_string(index), "t=\"s\"");
}
inline std::string row(const std::string& cells, int r = 1) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

class SheetTest : public ::testing::Test {
 protected:
  SheetTest() { lookups.date_flags = {false, true}; }

  // The shared-string items.
  void strings(const std::vector<std::string>& items) { lookups.strings = items; }

  // A sheet part holding `rows`.
  std::shared_ptr<BytesPart> sheet(const std::string& rows, const std::string& dimension = "A1") {
    return std::make_shared<BytesPart>(
        "sheet1.xml", "<?xml version=\"1.0\"?><worksheet><dimension ref=\"" + dimension +
                          "\"/><sheetData>" + rows + "</sheetData></worksheet>");
  }

  // The first pass, its error added to `reported`; "working" when it gave
  // the working table (kept in `working_table`), else "".
  std::string infer(const std::shared_ptr<BytesPart>& part, bool sparse, int header, int start = 2,
                    bool cursor = true) {
    start_row = start;
    Result<Table> built = gen_table(part.get(), start_row, schema, lookups, sparse, header, cursor);
    if (!built.ok()) {
      reported.push_back(built.status());
      return "";
    }
    working_table.emplace(std::move(built).value());
    return "working";
  }

  // The loading pass and the result over the working table, as the
  // importer's callers take them: the notices and the error added to
  // `reported`, an in-memory result kept in `result_table`, its misplaced
  // cell in `misplaced`. The result's name, or "".
  std::string load(Part* part, const std::string& book, bool cursor, bool sparse,
                   const std::string& requested) {
    ImportRequest request;
    request.path = book;
    request.in_memory = cursor;
    request.sparse = sparse;
    request.table_name = requested;
    Executor executor(threads);
    request.executor = &executor;
    request.row_piece_size = row_piece_size;
    request.generate_name = [this] { return names.next(); };
    std::vector<Status> notices;
    Result<ImportedTable> imported = get_cells(p.env, p.settings, part, std::move(*working_table),
                                               lookups, schema, start_row, request, notices);
    working_table.reset();
    result_table.reset();
    misplaced = imported.ok() ? imported->misplaced_cell : "";
    reported.insert(reported.end(), notices.begin(), notices.end());
    if (!imported.ok()) {
      reported.push_back(imported.status());
      return "";
    }
    result_table = std::move(imported->table);
    return imported->name;
  }

  // Both passes into an in-memory result; nullptr when either fails.
  const Table* import(const std::string& rows, bool sparse, int header = 1, int start = 2,
                      const std::string& dimension = "A1") {
    std::shared_ptr<BytesPart> part = sheet(rows, dimension);
    working = infer(part, sparse, header, start);
    if (working.empty()) return nullptr;
    result = load(part.get(), dir.file("book.xlsx"), true, sparse, "rezultat");
    return result_table ? &*result_table : nullptr;
  }

  testing::TestPlatform tp;
  Platform p = tp.platform();
  testing::ScratchDir dir;
  Lookups lookups;
  Schema schema;
  int start_row = 0;
  std::string working;
  std::optional<Table> working_table;
  std::string result;
  std::optional<Table> result_table;  // the in-memory result of the last load
  TableNames names{1};                // generated result names
  std::string misplaced;  // ImportedTable::misplaced_cell of the last load
  // The notices and errors of the passes, in the order the importer's front
  // ends show them.
  std::vector<Status> reported;
  // The loading pass's threads and pieces.
  int threads = 1;
  size_t row_piece_size = ImportRequest().row_piece_size;
};

}  // namespace tallevo::xlsximport
