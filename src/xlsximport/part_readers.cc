// get_sheet and get_styles: the two parts that are small enough to scan in
// memory. Neither parses XML; both look for fixed texts, byte for byte, so
// that the parts written by the common writers are read the same way every
// time and nothing else is guessed at.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/text/text.h"
#include "xlsximport/sheet_scan.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

constexpr size_t kWorkbookBlock = 8192;
constexpr size_t kStylesBlock = 64 * 1024;
// Style indexes past a million are not looked up: such cells have no format.
constexpr size_t kMaxStyles = 1000001;
constexpr std::string_view kNameAttr = "name=\"";

// The text between the first `start` and the next `end` after it; empty when
// either is missing.
std::string_view between(std::string_view text, std::string_view start, std::string_view end) {
  size_t from = text.find(start);
  if (from == std::string_view::npos) return {};
  from += start.size();
  size_t to = text.find(end, from);
  if (to == std::string_view::npos) return {};
  return text.substr(from, to - from);
}

// The value of an attribute written as `name="value"`: the text between the
// first `name="` and the next double quote; empty when there is none.
std::string_view quoted_after(std::string_view text, std::string_view name_and_quote) {
  return between(text, name_and_quote, "\"");
}

// Every text between one `separator` and the next (the last one running to
// the end of `text`), in order.
template <typename F>
void for_each_record(std::string_view text, std::string_view separator, F&& f) {
  size_t at = text.find(separator);
  while (at != std::string_view::npos) {
    size_t from = at + separator.size();
    at = text.find(separator, from);
    f(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
  }
}

bool in(double v, double lo, double hi) { return v >= lo && v <= hi; }

// The built-in number formats that show dates or times; without custom
// formats, every id outside the known number formats counts as a date too.
bool builtin_date(double id, bool no_custom_formats) {
  if (in(id, 14, 22) || in(id, 27, 36) || in(id, 45, 47) || in(id, 50, 58) || in(id, 71, 81))
    return true;
  if (!no_custom_formats || in(id, 0, 13) || in(id, 37, 44)) return false;
  for (double n : {48, 59, 60, 61, 62, 67, 68, 69, 70})
    if (id == n) return false;
  return true;
}

// Whether a format code has a day, month, year, hour or second field: one of
// the letters d m y h s outside quoted text, [bracketed] sections and
// backslash escapes. Codes such as "General", "@" or "0%" hold none.
bool has_date_field(std::string_view stored_code) {
  std::string code = htmspec(stored_code);  // &quot; and &amp; would hide quotes or add an m
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '\\') {
      ++i;
    } else if (c == '[') {
      size_t close = code.find(']', i);
      if (close == std::string::npos) return false;
      i = close;
    } else {
      switch (c) {
        case 'd':
        case 'D':
        case 'm':
        case 'M':
        case 'y':
        case 'Y':
        case 'h':
        case 'H':
        case 's':
        case 'S':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

// The date flag of a custom format code: true when it holds none of the
// digit placeholders next to a separator, nor "#", and has a date field.
bool custom_code_is_date(std::string_view code) {
  for (std::string_view number_mark : {"0.", ".0", "0,", ",0", "#"})
    if (code.find(number_mark) != std::string_view::npos) return false;
  return has_date_field(code);
}

// The custom formats by their id text: the format code of the first record
// with that id, the one that decides. Indexed in one pass, so that neither
// many cell formats nor records that run into each other make the part
// searched again and again.
class CustomFormats {
 public:
  explicit CustomFormats(std::string_view list)
      : record_(list, "<numFmt "),
        close_(list, "/>"),
        id_(list, "numFmtId=\""),
        id_quote_(list, "\""),
        code_(list, "formatCode=\""),
        code_quote_(list, "\"") {
    for (size_t at = record_.find(0); at != std::string_view::npos; at = record_.find(at + 8)) {
      size_t end = close_.find(at + 8);
      if (end == std::string_view::npos) break;
      codes_.try_emplace(quoted(list, id_, id_quote_, at + 8, end),
                         quoted(list, code_, code_quote_, at + 8, end));
    }
  }

  // Whether the record with this id text shows dates; false when there is none.
  bool is_date(std::string_view id_text) const {
    auto it = codes_.find(id_text);
    return it != codes_.end() && custom_code_is_date(it->second);
  }

 private:
  // quoted_after() on the record [from, end) of `list`.
  static std::string_view quoted(std::string_view list, ForwardFinder& name, ForwardFinder& quote,
                                 size_t from, size_t end) {
    size_t at = name.find(from);
    if (at == std::string_view::npos || at >= end) return {};
    at += name.size();
    size_t close = quote.find(at);
    if (close == std::string_view::npos || close >= end) return {};
    return list.substr(at, close - at);
  }

  ForwardFinder record_, close_, id_, id_quote_, code_, code_quote_;
  std::unordered_map<std::string_view, std::string_view> codes_;
};

// The sheet part name of `sheet` by the sheet list of the workbook's head.
std::string sheet_part_name(std::string_view list, const std::variant<std::string, double>& sheet) {
  std::vector<std::string_view> names;
  for (size_t at = list.find(kNameAttr); at != std::string_view::npos;
       at = list.find(kNameAttr, at + kNameAttr.size())) {
    size_t from = at + kNameAttr.size();
    size_t quote = list.find('"', from);
    names.push_back(quote == std::string_view::npos ? std::string_view()
                                                    : list.substr(from, quote - from));
  }

  if (const double* number = std::get_if<double>(&sheet)) {
    double n = *number;
    if (!(n >= 1 && n <= static_cast<double>(names.size()))) return {};
    return "sheet" + std::to_string(static_cast<long long>(std::floor(n + 0.5)));
  }
  std::string wanted = to_lower(trim(std::get<std::string>(sheet)));
  if (wanted.empty()) return "sheet1";
  for (size_t i = 0; i < names.size(); ++i) {
    if (to_lower(trim(names[i])) == wanted) return "sheet" + std::to_string(i + 1);
  }
  return {};
}

// Whether the workbook's properties choose the 1904 date system: date1904
// written "1" or "true", as XML writes a true value.
bool is_date1904(std::string_view head) {
  std::string_view properties = between(head, "<workbookPr ", ">");
  std::string_view value = trim(quoted_after(properties, "date1904=\""));
  return value == "1" || value == "true";
}

}  // namespace

Result<WorkbookInfo> get_sheet(Part* workbook_part,
                               const std::variant<std::string, double>& sheet) {
  if (!workbook_part) return Status(StatusCode::kPartMissing, {.part = "workbook.xml"});
  std::string head;
  (void)workbook_part->read_at(0, kWorkbookBlock, head);
  // Only the head is used; the rest is read to verify the part.
  if (workbook_part->finish() != Part::State::kOk) return part_error(*workbook_part);
  WorkbookInfo info;
  info.date1904 = is_date1904(head);
  info.sheet = sheet_part_name(between(head, "<sheets>", "</sheets>"), sheet);
  return info;
}

Result<std::vector<bool>> get_styles(Part& styles_part) {
  std::string part, block;
  for (uint64_t at = 0; styles_part.read_at(at, kStylesBlock, block) && !block.empty();
       at += block.size())
    part += block;
  if (styles_part.finish() != Part::State::kOk) return part_error(styles_part);
  std::string_view formats = between(part, "<cellXfs ", "</cellXfs>");
  std::string_view custom = between(part, "<numFmts ", "</numFmts>");
  const bool no_custom = is_blank(custom);
  const CustomFormats custom_formats(custom);
  std::vector<bool> date_flags;
  for_each_record(formats, "<xf ", [&](std::string_view record) {
    if (date_flags.size() >= kMaxStyles) return;
    std::string_view id_text = quoted_after(record, "numFmtId=\"");
    double id = numeric_value(id_text);
    date_flags.push_back(builtin_date(id, no_custom) || custom_formats.is_date(id_text));
  });
  return date_flags;
}

}  // namespace tallevo::xlsximport
