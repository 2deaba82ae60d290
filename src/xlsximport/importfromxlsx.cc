// importfromxlsx: the arguments and their defaults, then the stages in their
// fixed order over the parts read straight from the workbook's archive,
// leaving no private table open on any path.
//
// Nothing is unpacked to disk: there is no extraction folder or zip copy to
// make, wait for or remove, and the temporary folder is never used.
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/core/text.h"
#include "xlsximport/xlsximport.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo {
namespace {

using xlsximport::Lookups;
using xlsximport::Package;
using xlsximport::Part;

void stop(Platform& platform, const std::string& text, const std::string& title) {
  platform.dialogs.message_box(text, Icon::kStop, title);
}

// The workbook file: the path with the extension "xlsx" (kept when it reads
// so in any case), or the file beside it whose name differs from that only
// in the case of its extension, as on a file system that ignores case.
// Empty text when there is none.
std::string locate_workbook(Env& env, const std::string& path) {
  std::string wanted =
      names_equal(path_extension(path), "xlsx") ? path : path_with_extension(path, "xlsx");
  if (env.file_exists(wanted)) return wanted;
  const std::string folder = path_folder(wanted);
  const std::string file = path_file_name(wanted);
  const std::string_view stem = std::string_view(file).substr(0, file.size() - 4);
  for (const std::string& name : env.list_dir(folder.empty() ? "." : folder)) {
    if (name.size() == file.size() && name.compare(0, stem.size(), stem) == 0 &&
        names_equal(std::string_view(name).substr(stem.size()), "xlsx")) {
      std::string candidate = path_join(folder, name);
      if (env.file_exists(candidate)) return candidate;
    }
  }
  return "";
}

// A row argument as the stages count rows: a whole number (a fraction
// reaches the next row), held within the range of int.
int row_number(const Arg& arg, int def) {
  double v = arg.as_number(def);
  if (std::isnan(v)) return def;
  return static_cast<int>(std::clamp(std::ceil(v), -1e9, 1e9));
}

// Closes the working table where still open, however the call returns, a
// throw included.
class CallScope {
 public:
  explicit CallScope(Platform& platform) : platform_(platform) {}
  ~CallScope() {
    if (!working.empty()) platform_.workspace.close(working);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  std::string working;

 private:
  Platform& platform_;
};

struct Request {
  std::string workbook;
  int start_row;
  Arg sheet;
  bool cursor;
  bool sparse;
  int header;
  std::string table_name;
};

// Steps 6 to 11 over the workbook's parts; empty text after the failing
// step has shown its message. `reading` follows what is being read, for
// the message when memory runs out.
std::string run_stages(Platform& platform, const ZipLimits& limits, const Request& request,
                       CallScope& scope, std::string& reading) {
  Package package(platform.env, request.workbook, limits);
  auto open = [&](const std::string& path) {
    reading = path_file_name(path);
    return package.open(path);
  };
  std::string sheet = xlsximport::get_sheet(platform, open("xl/workbook.xml").get(), request.sheet);
  if (sheet.empty()) {
    stop(platform, "Foaie inexistenta", "Error");
    return "";
  }
  Lookups lookups;
  if (std::unique_ptr<Part> part = open("xl/sharedStrings.xml")) {
    auto strings = xlsximport::get_strings(platform, *part);
    if (!strings) return "";
    lookups.strings = std::move(*strings);
  }
  if (std::unique_ptr<Part> part = open("xl/styles.xml")) {
    auto date_flags = xlsximport::get_styles(platform, *part);
    if (!date_flags) return "";
    lookups.date_flags = std::move(*date_flags);
  }
  std::unique_ptr<Part> sheet_part = open("xl/worksheets/" + sheet + ".xml");
  int start_row = request.start_row;
  xlsximport::Schema schema;
  scope.working = xlsximport::gen_table(platform, sheet_part.get(), start_row, schema, lookups,
                                        request.sparse, request.header, request.cursor);
  if (scope.working.empty()) return "";
  return xlsximport::get_cells(platform, sheet_part.get(), scope.working, lookups, schema,
                               start_row, request.workbook, request.cursor, request.sparse,
                               request.table_name);
}

}  // namespace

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
  std::string workbook =
      lcfilename.is_text() ? locate_workbook(platform.env, lcfilename.as_text("")) : "";
  if (workbook.empty()) {
    stop(platform, "Nimic de importat", "Eroare");
    return "";
  }
  Request request{workbook,
                  row_number(lnstartrows, 1),
                  lcsheet.is_text() || lcsheet.is_number() ? lcsheet : Arg(""),
                  llcursor.as_logical(false),
                  llemptycells.as_logical(false),
                  row_number(lnheader, 0),
                  lctablename.as_text("")};
  if (request.header >= request.start_row) request.header = 0;

  std::string reading = workbook;
  try {
    CallScope scope(platform);
    return run_stages(platform, limits, request, scope, reading);
  } catch (const std::bad_alloc&) {
    // The scope is gone by now: its tables are closed and their memory
    // freed.
    stop(platform, "Memorie insuficienta\r\n" + reading, "Error");
    return "";
  }
}

}  // namespace tallevo
