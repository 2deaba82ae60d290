// The importer's stages and the values they pass between them.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/status/status.h"
#include "platform/table/table.h"
#include "platform/table/value.h"
#include "platform/zip/zip_archive.h"
#include "xlsximport/xlsximport.h"

namespace tallevo::xlsximport {

// The importer's column descriptor. Only name, type, width and decimals ever
// vary; the fixed attributes of the format (nulls not allowed, no rules,
// defaults or auto-increment) are implied.
struct ColumnDescriptor {
  std::string name;
  ColumnType type = ColumnType::kMemo;
  int width = 4;
  int decimals = 0;
};

// Per-column statistics of the row loader: the longest text or raw value
// (characters) and the second measure (carriage returns, or decimals). For
// numeric columns also what sizes an N column that holds every value: the
// longest integer part in plain form, and whether every value has a plain
// form (none written with an exponent). A cache line each, as the columns
// may be loaded on several threads.
struct alignas(64) ColumnStats {
  int length = 0;
  int second = 0;
  int integer_chars = 0;
  bool plain = true;
};

// The contract between the two passes over the sheet.
struct Schema {
  std::vector<ColumnDescriptor> columns;
  // Open-type flag per column; a byte each, so that the loader may settle
  // distinct columns on several threads.
  std::vector<char> open;
  std::vector<ColumnStats> stats;
  int base_column = 1;  // letter number of the dimension's first cell
  // Per column, the name that its header cell gave before the clash rule
  // told two of one name apart; empty for a column without a header cell.
  std::vector<std::string> header_names;
};

// The two lookups of the part readers, held as plain arrays.
struct Lookups {
  // The shared-string items, decoded; item i at index i. Empty when the
  // workbook has no shared-string part.
  std::vector<std::string> strings;
  // By style index (the position of a cell format): whether it shows dates.
  std::vector<bool> date_flags;
  // The workbook's date system: serials count from 1904-01-01, not 1900.
  bool date1904 = false;
};

// --- The package ---
// One part of the workbook, read forwards from its start; a read at an
// offset before an earlier one's starts it again. A read that fails sets
// the state; reads and finish() throw std::bad_alloc when memory runs out.
class Part : public ReadableFile {
 public:
  enum class State {
    kOk,        // read without fault so far; after finish(), read whole and verified
    kDamaged,   // cannot be inflated, or its size or checksum is wrong
    kTooLarge,  // unpacks to more than the limits allow
  };
  // The name by which messages know the part ("sheet1.xml").
  virtual const std::string& name() const = 0;
  virtual State state() const = 0;
  // Reads on to the part's end and gives the state.
  virtual State finish() = 0;
};

// The error of a part whose state is not kOk: kPartDamaged, or
// kPartTooLarge for one that breaks the limits.
Status part_error(const Part& part);
// The error of a part that is damaged, kPartDamaged; also of a sound entry
// whose part was cut off before its closing tags.
Status damaged_part_error(const Part& part);

// The parts of a workbook, read straight from its archive through the Env:
// a part is inflated only when it is read, within the limits, in pieces of
// limits.chunk_size bytes. Throws std::bad_alloc when memory runs out.
class Package {
 public:
  // A file that is no archive, or cannot be read, gives a package without
  // parts. On an executor of several threads each part is inflated in
  // tasks of its own, a few pieces ahead of its reader; the bytes are the
  // same. REQUIRES: one part at a time is read; the executor outlives the
  // package.
  Package(Env& env, const std::string& workbook_path, const ZipLimits& limits,
          Executor* executor = nullptr);
  ~Package();

  // The part at `path` ("xl/styles.xml"), matched without regard to case,
  // the first of several such entries; nullptr when there is none. Messages
  // name it by the last component of `path`. REQUIRES: the package
  // outlives the part.
  std::unique_ptr<Part> open(const std::string& path);

 private:
  std::unique_ptr<ZipArchive> archive_;
  ZipLimits limits_;
  Executor* ahead_;  // inflates the parts ahead, when set
};

// --- Part readers ---
// What the workbook part tells: the sheet part to read and the date system.
struct WorkbookInfo {
  // "sheet" and the sheet's ordinal; empty when there is no such sheet.
  std::string sheet;
  // Set by <workbookPr date1904="1"/> (or "true"): serials count from 1904.
  bool date1904 = false;
};
// The sheet part name of `sheet`: a number from 1 to the count of sheets,
// or a name compared trimmed and in lower case; empty or blank text gives
// "sheet1". Looks only at the first 8192 bytes, and reads the rest to
// verify it. The error kPartMissing (part "workbook.xml") when the part
// is missing (nullptr), part_error() when it fails.
Result<WorkbookInfo> get_sheet(Part* workbook_part, const std::variant<std::string, double>& sheet);
// The shared-string items (decoded by htmspec) in their order, without
// their phonetic runs; an unclosed last item is left out. part_error() when
// the part fails. On an executor with workers, the items are decoded in its
// tasks in batches of about `batch_bytes`.
Result<std::vector<std::string>> get_strings(Part& shared_strings_part,
                                             Executor* executor = nullptr,
                                             size_t batch_bytes = size_t{64} << 10);
// The date flags of the cell formats, by style index. part_error() when
// the part fails.
Result<std::vector<bool>> get_styles(Part& styles_part);
// Decodes the entities and character references of a text from a part
// (&gt; &lt; &quot; &apos;, then &#N; and &#xHH;, then &amp;) and returns it
// as valid UTF-8.
std::string htmspec(std::string_view text);

// --- Schema inference ---
// Fills `schema`, sets `start_row` to the row element to load from (counted
// from 1); returns the empty working table, or the error: kPartMissing for
// a missing part, part_error() for one that fails before the first data
// row, damaged_part_error() for one cut off before it, kImportNothing or
// kImportTooManyColumns.
Result<Table> gen_table(Part* sheet_part, int& start_row, Schema& schema, const Lookups& lookups,
                        bool sparse, int header, bool cursor);

// --- Loading and the result ---
// Settles the result's name, loads the rows into `working` (its columns
// following the schema as it widens) and builds the result from the
// request's path (the workbook, located), in_memory, sparse and
// table_name. A missing part adds the notice kPartMissing and
// gives a result without rows. Returns the error when the part fails
// (part_error(); nothing is built) or was cut off before the ends of its
// sheet data and its worksheet (damaged_part_error()), a row reaches past
// column 254 or the table file cannot be written.
Result<ImportedTable> get_cells(Env& env, const Settings& settings, Part* sheet_part, Table working,
                                const Lookups& lookups, Schema& schema, int start_row,
                                const ImportRequest& request, std::vector<Status>& notices);

}  // namespace tallevo::xlsximport
