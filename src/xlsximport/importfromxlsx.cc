// importfromxlsx: the arguments and their defaults, then the stages in their
// fixed order, with the extraction folder removed and the run's state put
// back on every path that follows the extraction.
#include <algorithm>
#include <cmath>

#include "platform/core/text.h"
#include "xlsximport/xlsximport.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo {
namespace {

using xlsximport::Lookups;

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

// What one call changes and puts back however it returns: the settings, the
// current table and the private tables, which are closed where still open.
class CallScope {
 public:
  explicit CallScope(Platform& platform)
      : platform_(platform), settings_(platform.settings), current_(platform.workspace.current()) {}
  ~CallScope() {
    platform_.workspace.set_current(current_);
    for (const std::string* name : {&lookups.strings, &lookups.styles, &working})
      if (!name->empty()) platform_.workspace.close(*name);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  Lookups lookups;
  std::string working;

 private:
  Platform& platform_;
  SettingsGuard settings_;
  std::string current_;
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

// Steps 7 to 11 over the extracted parts; empty text after the failing step
// has shown its message.
std::string run_stages(Platform& platform, const std::string& folder, bool server_mode,
                       const Request& request, CallScope& scope) {
  std::string sheet =
      folder.empty()
          ? ""
          : xlsximport::get_sheet(platform, path_join(folder, "workbook.xml"), request.sheet);
  if (sheet.empty()) {
    stop(platform, "Foaie inexistenta", "Error");
    return "";
  }
  const std::string strings_part = path_join(folder, "sharedStrings.xml");
  if (platform.env.file_exists(strings_part)) {
    scope.lookups.strings = xlsximport::get_strings(platform, strings_part);
    if (scope.lookups.strings.empty()) return "";
  }
  scope.lookups.styles = xlsximport::get_styles(platform, path_join(folder, "styles.xml"));
  const std::string sheet_part =
      path_join(server_mode ? path_join(folder, "worksheets") : folder, sheet + ".xml");
  int start_row = request.start_row;
  xlsximport::Schema schema;
  scope.working = xlsximport::gen_table(platform, sheet_part, start_row, schema, scope.lookups,
                                        request.sparse, request.header, request.cursor);
  if (scope.working.empty()) return "";
  return xlsximport::get_cells(platform, sheet_part, scope.working, scope.lookups, schema,
                               start_row, request.workbook, request.cursor, request.sparse,
                               request.table_name);
}

}  // namespace

std::string importfromxlsx(Platform& platform, const Arg& lcfilename, const Arg& lnstartrows,
                           const Arg& lcsheet, const Arg& llcursor, const Arg& llemptycells,
                           const Arg& lnheader, const Arg& lctablename) {
  // Server mode is read afresh on every call.
  const bool server_mode = platform.env.os_product_type() > 1;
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

  CallScope scope(platform);
  platform.settings.echo = false;
  const std::string folder = xlsximport::extract(platform, workbook, server_mode);
  std::string result = run_stages(platform, folder, server_mode, request, scope);
  if (!xlsximport::cleanup(platform, folder, server_mode)) {
    // The parts of the workbook would stay behind in the temporary folder:
    // the call fails rather than hide that.
    if (request.cursor && !result.empty()) platform.workspace.close(result);
    stop(platform, "Eroare la stergerea fisierelor temporare\r\n" + folder, "Error");
    return "";
  }
  return result;
}

}  // namespace tallevo
