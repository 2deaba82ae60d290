#include "xlsximport/materialize.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/dbf/dbf.h"
#include "platform/executor/executor.h"
#include "platform/text/text.h"
#include "xlsximport/sheet_scan.h"

namespace tallevo::xlsximport {
namespace {

constexpr size_t kNameLimit = 31;

// Compares plain ASCII ranges, so the bytes of a multibyte UTF-8 letter all fail and the letter
// disappears whole.
bool is_name_char(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string generated_name(const ImportRequest& request) {
  if (request.generate_name) return request.generate_name();
  return TableNames().next();
}

// The underscore goes in before the cut and counts towards the limit: a 31-character name that
// starts with a digit loses its last character. Only ASCII is left by then, so cutting bytes cuts
// characters.
std::string cursor_name(const ImportRequest& request) {
  std::string name;
  for (char c : request.table_name)
    if (is_name_char(c)) name += c;
  if (name.empty()) return generated_name(request);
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
  // Forty letters and ".DBF" make 44 characters, so the stem is cut to 31 - 4 = 27. The inner min
  // keeps the unsigned subtraction from wrapping.
  if (char_count(name) > kNameLimit)
    stem = cut_chars(stem, kNameLimit - std::min(kNameLimit, char_count(extension)));
  return stem + extension;
}

// The folder is split off first, because clean_file_name() also drops slashes and would fuse the
// folders into the name.
std::string file_name_of(const std::string& path) {
  std::string file = clean_file_name(path_file_name(path));
  if (file.empty()) return {};
  return path_join(path_folder(path), file);
}

// A loaded number as the narrowed column stores it, the work of conform()
// done on the double itself: I takes a whole number within its range, N
// the shortest decimal that reads back as the same double, rounded to the
// column's decimals. Other numbers are left to conform().
Value narrowed_number(double v, const Column& column) {
  if (column.type == ColumnType::kInteger) {
    // NaN fails the first test and the infinities fail the range, so the cast only sees values
    // that int32_t can hold.
    if (v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0)
      return static_cast<int32_t>(v);
    return v;
  }
  // Written as a negation so that NaN leaves here too.
  if (!(std::fabs(v) < 1e15)) return v;
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  int64_t units = 0;
  int scale = 0, digits = 0;
  bool point = false;
  const char* p = buf;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; p != end; ++p) {
    if (*p == '.') {
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      // Eighteen digits always fit in int64_t, so units cannot overflow. Leading zeros count as
      // well: "-0.25" ends with digits 3, units 25 and scale 2.
      if (++digits > 18) return v;
      units = units * 10 + (*p - '0');
      if (point) ++scale;
    } else {
      return v;  // an exponent
    }
  }
  if (scale > Decimal::kMaxScale) return v;
  return Decimal(negative ? -units : units, scale)
      .rounded(std::min(column.decimals, Decimal::kMaxScale));
}

// The notice that texts lost characters in the table file: how many
// values, and the first one by its record (from 1) and field.
Status inexact_notice(const DbfWrite& written, const Table& result, const std::string& name) {
  return Status(StatusCode::kInexactValues,
                {.file = name,
                 .field = result.columns()[written.first_inexact_column].name,
                 .row = written.first_inexact_row + 1,
                 .count = written.inexact});
}

}  // namespace

std::string result_name(const ImportRequest& request) {
  const std::string& requested = request.table_name;
  if (request.in_memory) {
    if (requested.empty() || requested == "?") return generated_name(request);
    return cursor_name(request);
  }
  const std::string fallback = path_with_extension(request.path, "DBF");
  std::string chosen = requested;
  if (requested == "?") {
    FileDialogRequest dialog;
    dialog.extension = "DBF";
    dialog.default_path = fallback;
    chosen = request.choose_file ? request.choose_file(dialog) : std::string();
  }
  std::string name = chosen.empty() ? "" : file_name_of(path_with_extension(chosen, "DBF"));
  // The default passes through file_name_of() too, so a workbook's own name is cleaned and cut
  // like a requested one. An empty choice, a cancelled dialog and a missing choose_file all end
  // here.
  return name.empty() ? file_name_of(fallback) : name;
}

std::vector<Column> narrow(const Schema& schema) {
  std::vector<Column> columns = table_columns(schema);
  for (size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    const ColumnStats& s = schema.stats[i];
    // The statistic `second` depends on the type: for text, nonzero means a CR was seen; for
    // numbers, it is the most decimals.
    if (c.type == ColumnType::kMemo && s.length >= 1 && s.length <= 254 && s.second == 0) {
      c = {c.name, ColumnType::kChar, s.length, 0};
    } else if (c.type == ColumnType::kDouble && s.plain && s.length >= 1 && s.length <= 9 &&
               s.second == 0) {
      // Nine characters reach at most 999999999, which fits 32 bits; ten digits might not and go
      // to N.
      c = {c.name, ColumnType::kInteger, 4, 0};
    } else if (c.type == ColumnType::kDouble && s.plain && s.length >= 1 && s.length <= 20) {
      // The longest integer part and the most decimals may come from different cells: 100000 and
      // 0.5 need 6 + 1 + 1 = 8. The sum can exceed the longest cell, hence the second check
      // against 20.
      int width = s.integer_chars + (s.second > 0 ? s.second + 1 : 0);
      if (width <= 20 && s.second <= Decimal::kMaxScale)
        c = {c.name, ColumnType::kNumeric, width, s.second};
    }
  }
  return columns;
}

Result<ImportedTable> materialize(Env& env, const Settings& settings, Table working,
                                  const std::vector<ExactNumbers>& exact,
                                  const std::vector<TextCells>& texts, const Schema& schema,
                                  const std::string& name, bool cursor,
                                  std::vector<Status>& notices, Executor* executor) {
  Table result(name, narrow(schema));
  // Each column takes its final form in the working table, on a thread of
  // its own, so that every column then changes hands without a copy.
  StageExecutor stage(executor);
  TaskGroup pool(*stage);
  const size_t columns = std::min(result.column_count(), working.column_count());
  for (size_t col = 0; col < columns; ++col) {
    pool.run([&, col] {
      const Column& to = result.columns()[col];
      const Column& from = working.columns()[col];
      if (from.type == ColumnType::kDouble &&
          (to.type == ColumnType::kInteger || to.type == ColumnType::kNumeric)) {
        working.change_column(col, to, [&to](const Value& old) -> Value {
          const double* v = std::get_if<double>(&old);
          return v ? narrowed_number(*v, to) : old;
        });
      } else if (from.type != to.type || from.width != to.width || from.decimals != to.decimals) {
        working.change_column(col, to);
      }
      if (col < texts.size())
        for (const auto& [row, item] : texts[col]) working.set_text(row, col, *item);
      if (col < exact.size() && to.type == ColumnType::kNumeric)
        for (const auto& [row, value] : exact[col]) working.set(row, col, value);
    });
  }
  pool.wait();
  result.move_rows_from(working);
  if (cursor) return ImportedTable{name, std::move(result), schema.header_names};
  const std::string& folder = settings.default_folder;
  std::string path = path_is_absolute(name) || folder.empty() ? name : path_join(folder, name);
  const Result<DbfWrite> written = write_dbf(env, result, path);
  if (!written.ok()) {
    // The error names the file as the request named the table.
    const StatusCode code = written.status().code();
    return Status(code,
                  {.file = code == StatusCode::kMemoWriteFailed ? dbf_memo_path(name) : name});
  }
  if (written->inexact > 0) notices.push_back(inexact_notice(written.value(), result, name));
  return ImportedTable{name, std::nullopt, schema.header_names};
}

}  // namespace tallevo::xlsximport
