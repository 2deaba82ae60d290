// The importer's stages and the values they pass between them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/arg.h"
#include "platform/core/settings.h"
#include "platform/core/value.h"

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
// (characters) and the second measure (carriage returns, or decimals).
struct ColumnStats {
  int length = 0;
  int second = 0;
};

// The contract between the two passes over the sheet.
struct Schema {
  std::vector<ColumnDescriptor> columns;
  std::vector<bool> open;      // open-type flag per column
  std::vector<ColumnStats> stats;
  int base_column = 1;         // letter number of the dimension's first cell
};

// Table names of the lookup tables (empty shared-strings name when absent).
struct Lookups {
  std::string strings;  // one column "cstr"
  std::string styles;   // columns "iindex", "ifmt", "ldate"
};

// --- Part 3.1: extraction ---
// Unpacks the parts into a new private folder under the temporary folder;
// returns the folder's path, always (failures inside are absorbed).
std::string extract(Platform& platform, const std::string& workbook_path, bool server_mode);
// Removes the folder (and, in server mode, its worksheets subfolders).
// Returns false when removing the folder fails.
[[nodiscard]] bool cleanup(Platform& platform, const std::string& folder, bool server_mode);

// --- Part 3.2: part readers ---
std::string get_sheet(Platform& platform, const std::string& workbook_part, const Arg& sheet);
std::string get_strings(Platform& platform, const std::string& shared_strings_part);
std::string get_styles(Platform& platform, const std::string& styles_part);
std::string htmspec(std::string_view text);

// --- Part 3.3: schema inference ---
// Fills `schema`, sets `start_row` to the row element to load from (counted
// from 1); returns the working table's name, or empty text after a message.
std::string gen_table(Platform& platform, const std::string& sheet_part, int& start_row,
                      Schema& schema, const Lookups& lookups, bool sparse, int header,
                      bool cursor);

// --- Parts 3.4 and 3.5: loading and the result ---
// Loads the rows into `working` (replacing it as the schema widens; it is
// closed before return) and builds the result. Returns the result's name.
std::string get_cells(Platform& platform, const std::string& sheet_part, std::string& working,
                      const Lookups& lookups, Schema& schema, int start_row,
                      const std::string& workbook_path, bool cursor, bool sparse,
                      const std::string& requested_name);

}  // namespace tallevo::xlsximport
