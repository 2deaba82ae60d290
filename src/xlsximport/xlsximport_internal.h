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
// (characters) and the second measure (carriage returns, or decimals). For
// numeric columns also what sizes an N column that holds every value: the
// longest integer part in plain form, and whether every value has a plain
// form (none written with an exponent).
struct ColumnStats {
  int length = 0;
  int second = 0;
  int integer_chars = 0;
  bool plain = true;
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

// --- Extraction ---
// Unpacks the parts into a new private folder (owner only) under the
// temporary folder: "workbook.xml", "styles.xml", "sharedStrings.xml" and
// the sheet parts ("sheet1.xml" ...) at its top, or in server mode the
// worksheet folder as "worksheets" (with "_rels"). Returns the folder's path
// whatever went wrong in the unpacking (the readers then report the missing
// parts); empty text only when no folder could be created.
std::string extract(Platform& platform, const std::string& workbook_path, bool server_mode);
// Removes the folder made by extract() and everything extract() put in it
// (nothing for an empty path). Returns false when something is left.
[[nodiscard]] bool cleanup(Platform& platform, const std::string& folder, bool server_mode);

// --- Part readers ---
// The sheet part name ("sheet" and the sheet's ordinal) of `sheet`: a number
// from 1 to the count of sheets, or a name compared trimmed and in lower
// case; empty or blank text gives "sheet1". Looks only at the first 8192
// bytes. Empty text when there is no such sheet, or after the message
// "Eroare la deschiderea workbook.xml" when the part cannot be opened.
std::string get_sheet(Platform& platform, const std::string& workbook_part, const Arg& sheet);
// Creates the shared-string table (one M column "cstr"; row i + 1 holds item
// i, decoded by htmspec) and returns its name; an unclosed last item is left
// out. Empty text, after the message "Eroare la deschiderea
// sharedStrings.xml", when the part cannot be opened.
std::string get_strings(Platform& platform, const std::string& shared_strings_part);
// Creates the style table ("iindex" I, "ifmt" I, "ldate" L; row i holds the
// cell format of index i) and returns its name. A missing or unreadable part
// gives an empty table.
std::string get_styles(Platform& platform, const std::string& styles_part);
// Decodes the entities and character references of a text from a part
// (&gt; &lt; &quot; &apos;, then &#N; and &#xHH;, then &amp;) and returns it
// as valid UTF-8.
std::string htmspec(std::string_view text);

// --- Schema inference ---
// Fills `schema`, sets `start_row` to the row element to load from (counted
// from 1); returns the working table's name, or empty text after a message.
std::string gen_table(Platform& platform, const std::string& sheet_part, int& start_row,
                      Schema& schema, const Lookups& lookups, bool sparse, int header,
                      bool cursor);

// --- Loading and the result ---
// Loads the rows into `working` (replacing it as the schema widens; it is
// closed before return) and builds the result. Returns the result's name,
// or empty text after a message when a row reaches past column 254 or the
// table file cannot be written.
std::string get_cells(Platform& platform, const std::string& sheet_part, std::string& working,
                      const Lookups& lookups, Schema& schema, int start_row,
                      const std::string& workbook_path, bool cursor, bool sparse,
                      const std::string& requested_name);

}  // namespace tallevo::xlsximport
