// The import: the stages in their fixed order over the parts read straight
// from the workbook's archive, leaving no private table open on any path;
// and the request that importfromxlsx's loose arguments make.
//
// Nothing is unpacked to disk: there is no extraction folder or zip copy to
// make, wait for or remove, and the temporary folder is never used.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/text/text.h"
#include "xlsximport/xlsximport.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo {
namespace {

using xlsximport::Lookups;
using xlsximport::Package;
using xlsximport::Part;

// Where the workbook is: the path with the extension "xlsx" (kept when it
// reads so in any case), or the entry beside it whose name differs from
// that only in the case of its extension, as on a file system that ignores
// case; a regular file before any other entry.
struct Location {
  std::string path;  // empty when there is no such entry
  bool regular = false;
};
Location locate_workbook(Env& env, const std::string& path) {
  if (path.empty()) return {};
  std::string wanted =
      names_equal(path_extension(path), "xlsx") ? path : path_with_extension(path, "xlsx");
  if (env.file_exists(wanted)) return {wanted, true};
  const std::string folder = path_folder(wanted);
  const std::string file = path_file_name(wanted);
  const std::string_view stem = std::string_view(file).substr(0, file.size() - 4);
  Location other;  // a FIFO, a device or a folder of that name
  for (const std::string& name : env.list_dir(folder.empty() ? "." : folder)) {
    if (name.size() == file.size() && name.compare(0, stem.size(), stem) == 0 &&
        names_equal(std::string_view(name).substr(stem.size()), "xlsx")) {
      std::string candidate = path_join(folder, name);
      if (env.file_exists(candidate)) return {candidate, true};
      if (other.path.empty()) other.path = candidate;
    }
  }
  return other;
}

// The error for a workbook without the sheet looked for.
Status sheet_missing(const std::variant<std::string, double>& sheet) {
  if (const double* number = std::get_if<double>(&sheet))
    return Status(StatusCode::kImportSheetMissing, {.value = display_text(Value(*number))});
  return Status(StatusCode::kImportSheetMissing, {.part = std::get<std::string>(sheet)});
}

// Steps over the workbook's parts, from resolving the sheet to the result.
// `reading` follows what is being read, for the message when memory runs out.
Result<ImportedTable> run_stages(Env& env, const Settings& settings, const ImportRequest& request,
                                 std::vector<Status>& notices, std::string& reading) {
  Package package(env, request.path, request.limits, request.executor);
  auto open = [&](const std::string& path) {
    reading = path_file_name(path);
    return package.open(path);
  };
  const Status missing_sheet = sheet_missing(request.sheet);
  Result<xlsximport::WorkbookInfo> workbook =
      xlsximport::get_sheet(open("xl/workbook.xml").get(), request.sheet);
  if (!workbook.ok()) {
    notices.push_back(workbook.status());
    return missing_sheet;
  }
  if (workbook->sheet.empty()) return missing_sheet;
  Lookups lookups;
  lookups.date1904 = workbook->date1904;
  if (std::unique_ptr<Part> part = open("xl/sharedStrings.xml")) {
    auto strings = xlsximport::get_strings(*part, request.executor);
    if (!strings.ok()) return strings.status();
    lookups.strings = std::move(strings).value();
  }
  if (std::unique_ptr<Part> part = open("xl/styles.xml")) {
    auto date_flags = xlsximport::get_styles(*part);
    if (!date_flags.ok()) return date_flags.status();
    lookups.date_flags = std::move(date_flags).value();
  }
  std::unique_ptr<Part> sheet_part = open("xl/worksheets/" + workbook->sheet + ".xml");
  int start_row = request.start_row;
  xlsximport::Schema schema;
  Result<Table> working = xlsximport::gen_table(sheet_part.get(), start_row, schema, lookups,
                                                request.sparse, request.header, request.in_memory);
  if (!working.ok()) return working.status();
  return xlsximport::get_cells(env, settings, sheet_part.get(), std::move(working).value(), lookups,
                               schema, start_row, request, notices);
}

// A row of the request from a number as callers give it: a fraction
// reaches the next row; held within the range of int; `def` for NaN.
int request_row(double number, int def) {
  if (std::isnan(number)) return def;
  return static_cast<int>(std::clamp(std::ceil(number), -1e9, 1e9));
}

}  // namespace

Result<ImportedTable> import_xlsx(Env& env, const Settings& settings, const ImportRequest& request,
                                  std::vector<Status>& notices) {
  ImportRequest located = request;
  const Location location = locate_workbook(env, request.path);
  if (location.path.empty()) return Status(StatusCode::kImportNothing);
  // Opening one would wait for a writer, or read no archive.
  if (!location.regular) return Status(StatusCode::kImportUnreadable, {.file = location.path});
  located.path = location.path;
  if (located.header >= located.start_row) located.header = 0;

  std::string reading = located.path;
  try {
    return run_stages(env, settings, located, notices, reading);
  } catch (const std::bad_alloc&) {
    // The tables of the call are gone by now, and their memory freed.
    return Status(StatusCode::kImportOutOfMemory, {.file = reading});
  }
}

ImportRequest request_from_arguments(const ImportfromxlsxArguments& arguments) {
  ImportRequest request;
  request.path = arguments.lcfilename.as_text(request.path);
  if (arguments.lnstartrows.is_number())
    request.start_row = request_row(arguments.lnstartrows.as_number(0), request.start_row);
  if (arguments.lcsheet.is_number()) request.sheet = arguments.lcsheet.as_number(0);
  if (arguments.lcsheet.is_text()) request.sheet = arguments.lcsheet.as_text("");
  request.in_memory = arguments.llcursor.as_logical(request.in_memory);
  request.sparse = arguments.llemptycells.as_logical(request.sparse);
  if (arguments.lnheader.is_number())
    request.header = request_row(arguments.lnheader.as_number(0), request.header);
  request.table_name = arguments.lctablename.as_text(request.table_name);
  return request;
}

}  // namespace tallevo
