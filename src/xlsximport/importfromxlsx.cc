// importfromxlsx: the arguments and their defaults, then the stages in their
// fixed order over the parts read straight from the workbook's archive,
// leaving no private table open on any path.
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
using xlsximport::stop_error;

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

// The second line of "Foaie inexistenta": the sheet that was looked for.
std::string sheet_looked_for(const std::variant<std::string, double>& sheet) {
  if (const double* number = std::get_if<double>(&sheet))
    return "Foaia cautata: numarul " + display_text(Value(*number));
  const std::string& name = std::get<std::string>(sheet);
  if (trim(name).empty()) return "Foaia cautata: prima foaie";
  return "Foaia cautata: \"" + name + "\"";
}

// Steps over the workbook's parts, from resolving the sheet to the result.
// `reading` follows what is being read, for the message when memory runs out.
Result<ImportedTable> run_stages(Env& env, const Settings& settings, const ImportRequest& request,
                                 std::vector<Error>& notices, std::string& reading) {
  Package package(env, request.path, request.limits, request.executor);
  auto open = [&](const std::string& path) {
    reading = path_file_name(path);
    return package.open(path);
  };
  const Error missing_sheet =
      stop_error("Foaie inexistenta\r\n" + sheet_looked_for(request.sheet), "Error");
  Result<xlsximport::WorkbookInfo> workbook =
      xlsximport::get_sheet(open("xl/workbook.xml").get(), request.sheet);
  if (!workbook.ok()) {
    notices.push_back(workbook.error());
    return missing_sheet;
  }
  if (workbook->sheet.empty()) return missing_sheet;
  Lookups lookups;
  lookups.date1904 = workbook->date1904;
  if (std::unique_ptr<Part> part = open("xl/sharedStrings.xml")) {
    auto strings = xlsximport::get_strings(*part, request.executor);
    if (!strings.ok()) return strings.error();
    lookups.strings = std::move(strings).value();
  }
  if (std::unique_ptr<Part> part = open("xl/styles.xml")) {
    auto date_flags = xlsximport::get_styles(*part);
    if (!date_flags.ok()) return date_flags.error();
    lookups.date_flags = std::move(date_flags).value();
  }
  std::unique_ptr<Part> sheet_part = open("xl/worksheets/" + workbook->sheet + ".xml");
  int start_row = request.start_row;
  xlsximport::Schema schema;
  Result<Table> working = xlsximport::gen_table(sheet_part.get(), start_row, schema, lookups,
                                                request.sparse, request.header, request.in_memory);
  if (!working.ok()) return working.error();
  return xlsximport::get_cells(env, settings, sheet_part.get(), std::move(working).value(), lookups,
                               schema, start_row, request, notices);
}

// Shows the notices, then the error or adopts the result; its name, or
// empty text.
std::string show_or_adopt(Platform& platform, std::vector<Error>& notices,
                          Result<ImportedTable>& imported) {
  for (const Error& notice : notices) show(platform.dialogs, notice);
  if (!imported.ok()) {
    show(platform.dialogs, imported.error());
    return "";
  }
  if (imported->table) platform.workspace.adopt(std::move(*imported->table));
  return imported->name;
}

}  // namespace

int request_row(double number, int def) {
  if (std::isnan(number)) return def;
  return static_cast<int>(std::clamp(std::ceil(number), -1e9, 1e9));
}

Result<ImportedTable> import_xlsx(Env& env, const Settings& settings, const ImportRequest& request,
                                  std::vector<Error>& notices) {
  ImportRequest located = request;
  const Location location = locate_workbook(env, request.path);
  if (location.path.empty()) return stop_error("Nimic de importat", "Eroare");
  // Opening one would wait for a writer, or read no archive.
  if (!location.regular)
    return stop_error("Fisierul xlsx nu poate fi citit: " + location.path, "Eroare");
  located.path = location.path;
  if (located.header >= located.start_row) located.header = 0;

  std::string reading = located.path;
  try {
    return run_stages(env, settings, located, notices, reading);
  } catch (const std::bad_alloc&) {
    // The tables of the call are gone by now, and their memory freed.
    return stop_error("Memorie insuficienta\r\n" + reading, "Error");
  }
}

std::string importfromxlsx(Platform& platform, const Arg& lcfilename, const Arg& lnstartrows,
                           const Arg& lcsheet, const Arg& llcursor, const Arg& llemptycells,
                           const Arg& lnheader, const Arg& lctablename) {
  return importfromxlsx_within(platform, ZipLimits(), lcfilename, lnstartrows, lcsheet, llcursor,
                               llemptycells, lnheader, lctablename);
}

std::string importfromxlsx_within(Platform& platform, const ZipLimits& limits,
                                  const Arg& lcfilename, const Arg& lnstartrows, const Arg& lcsheet,
                                  const Arg& llcursor, const Arg& llemptycells, const Arg& lnheader,
                                  const Arg& lctablename) {
  const ImportRequest defaults;
  ImportRequest request;
  // A path that is no text names no file: "Nimic de importat".
  request.path = lcfilename.as_text("");
  request.start_row = request_row(lnstartrows.as_number(defaults.start_row), defaults.start_row);
  if (lcsheet.is_number()) request.sheet = lcsheet.as_number(0);
  if (lcsheet.is_text()) request.sheet = lcsheet.as_text("");
  request.in_memory = llcursor.as_logical(defaults.in_memory);
  request.sparse = llemptycells.as_logical(defaults.sparse);
  request.header = request_row(lnheader.as_number(defaults.header), defaults.header);
  request.table_name = lctablename.as_text(defaults.table_name);
  request.limits = limits;
  request.generate_name = [&platform] { return platform.workspace.generate_name(); };
  request.choose_file = [&platform](const FileDialogRequest& dialog) {
    return platform.dialogs.save_file(dialog);
  };
  std::vector<Error> notices;
  Result<ImportedTable> imported = import_xlsx(platform.env, platform.settings, request, notices);
  return show_or_adopt(platform, notices, imported);
}

}  // namespace tallevo
