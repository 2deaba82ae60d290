// The two ends of get_cells: the result name, settled before any row is
// read, and the result built from the loaded working table, its column
// types narrowed by the statistics of loading.
#pragma once

#include <string>
#include <vector>

#include "xlsximport/get_cells_internal.h"

namespace tallevo::xlsximport {

// The result name. In-memory: the requested name kept to "_",
// digits and ASCII letters, "_" before a leading digit; a generated name
// when it is empty, "?" or nothing is left of it. Table file: the requested
// name (the workbook path when empty; the choice of a save dialog proposing
// that default when "?", the default on cancel) with the extension "DBF",
// its file name freed of < > : " / \ | ? * (the folder kept) and the
// default again when nothing is left of it. At most 31 characters: the
// in-memory name, or the file name with its extension kept.
// The request's table_name, in_memory and path (the workbook) settle it;
// generate_name and choose_file give the generated name and the dialog's
// answer.
std::string result_name(const ImportRequest& request);

// The final columns: M of 1 to 254 characters without CR becomes C of that
// width; B whose raw values are whole and of 1 to 9 characters becomes I;
// other B of 1 to 20 characters becomes N sized to hold each value
// unchanged (its longest integer part and most decimals), unless that is
// wider than 20 or a value has no plain form (an exponent). Everything else
// is kept.
std::vector<Column> narrow(const Schema& schema);

// Creates the result `name` from the narrowed schema and moves the working
// table's records into it, each number of an N column as it was written
// where `exact` holds it, and the shared strings of its text columns from
// `texts` over what the working table holds there. In memory: the table. Otherwise the table file
// `name` (a relative name lies in the settings' default folder), replacing
// an older one only by a complete new one (write_dbf, waiting for another
// writer of it). Returns the result, or the error kTableWriteFailed when
// the table file cannot be written, kMemoWriteFailed (the memo file's name)
// for the memo file, kTableBusy when another writer kept the table. Texts that the table file
// cannot hold exactly add kInexactValues to `notices`: how many values,
// and the first one's record and field. The columns are made in tasks of
// `executor` (null: here).
Result<ImportedTable> materialize(Env& env, const Settings& settings, Table working,
                                  const std::vector<ExactNumbers>& exact,
                                  const std::vector<TextCells>& texts, const Schema& schema,
                                  const std::string& name, bool cursor,
                                  std::vector<Status>& notices, Executor* executor = nullptr);

}  // namespace tallevo::xlsximport
