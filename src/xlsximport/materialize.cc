#include "xlsximport/materialize.h"

#include <algorithm>

#include "platform/core/text.h"
#include "platform/dbf/dbf.h"
#include "xlsximport/sheet_scan.h"

namespace tallevo::xlsximport {
namespace {

constexpr size_t kNameLimit = 31;

bool is_name_char(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string cursor_name(Platform& platform, const std::string& requested) {
  std::string name;
  for (char c : requested)
    if (is_name_char(c)) name += c;
  if (name.empty()) return platform.workspace.generate_name();
  if (name[0] >= '0' && name[0] <= '9') name.insert(0, "_");
  return name.substr(0, kNameLimit);
}

// The file name with the characters that no file name may hold removed and
// cut to the limit with its extension kept; empty when no stem is left.
std::string clean_file_name(const std::string& file_name) {
  std::string name;
  for (char c : file_name)
    if (std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos) name += c;
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  std::string stem = name.substr(0, name.size() - extension.size());
  if (stem.empty()) return {};
  if (char_count(name) > kNameLimit)
    stem = cut_chars(stem, kNameLimit - std::min(kNameLimit, char_count(extension)));
  return stem + extension;
}

std::string file_name_of(const std::string& path) {
  std::string file = clean_file_name(path_file_name(path));
  if (file.empty()) return {};
  return path_join(path_folder(path), file);
}

}  // namespace

Table& create_filled(Workspace& workspace, const std::string& name, std::vector<Column> columns,
                     const std::function<void(Table&)>& fill) {
  Table& table = workspace.create(name, std::move(columns));
  try {
    fill(table);
  } catch (...) {
    workspace.close(name);
    throw;
  }
  return table;
}

std::string result_name(Platform& platform, const std::string& requested, bool cursor,
                        const std::string& workbook_path) {
  if (cursor) {
    if (requested.empty() || requested == "?") return platform.workspace.generate_name();
    return cursor_name(platform, requested);
  }
  const std::string fallback = path_with_extension(workbook_path, "DBF");
  std::string chosen = requested;
  if (requested == "?") {
    FileDialogRequest request;
    request.extension = "DBF";
    request.default_path = fallback;
    chosen = platform.dialogs.save_file(request);
  }
  std::string name = chosen.empty() ? "" : file_name_of(path_with_extension(chosen, "DBF"));
  return name.empty() ? file_name_of(fallback) : name;
}

std::vector<Column> narrow(const Schema& schema) {
  std::vector<Column> columns = table_columns(schema);
  for (size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    const ColumnStats& s = schema.stats[i];
    if (c.type == ColumnType::kMemo && s.length >= 1 && s.length <= 254 && s.second == 0) {
      c = {c.name, ColumnType::kChar, s.length, 0};
    } else if (c.type == ColumnType::kDouble && s.plain && s.length >= 1 && s.length <= 9 &&
               s.second == 0) {
      c = {c.name, ColumnType::kInteger, 4, 0};
    } else if (c.type == ColumnType::kDouble && s.plain && s.length >= 1 && s.length <= 20) {
      int width = s.integer_chars + (s.second > 0 ? s.second + 1 : 0);
      if (width <= 20 && s.second <= Decimal::kMaxScale)
        c = {c.name, ColumnType::kNumeric, width, s.second};
    }
  }
  return columns;
}

std::string materialize(Platform& platform, const std::string& working, const Schema& schema,
                        const std::string& name, bool cursor) {
  Workspace& workspace = platform.workspace;
  std::vector<Column> columns = narrow(schema);
  if (cursor) {
    create_filled(workspace, name, std::move(columns), [&](Table& result) {
      if (Table* rows = workspace.find(working)) result.move_rows_from(*rows);
    });
    workspace.close(working);
    return name;
  }
  Table result(name, std::move(columns));
  if (Table* rows = workspace.find(working)) result.move_rows_from(*rows);
  workspace.close(working);
  const std::string& folder = platform.settings.default_folder;
  std::string path = name.starts_with('/') || folder.empty() ? name : path_join(folder, name);
  if (!write_dbf(platform.env, result, path)) {
    platform.dialogs.message_box("Eroare la scrierea " + name, Icon::kStop, "Error");
    return {};
  }
  return name;
}

}  // namespace tallevo::xlsximport
