#include "xlsximport/sheet_scan.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/numbers/decimal.h"
#include "platform/text/text.h"

namespace tallevo::xlsximport {
namespace {

constexpr size_t npos = std::string_view::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 1899-12-30, the day of serial 0 for dates from serial 61 on and for
// every date-time, in days from 1970-01-01.
constexpr int64_t kSerialBase = -25569;
// Serials of 0001-01-01 and 9999-12-31 from that base.
constexpr double kFirstSerial = -693593;
constexpr double kLastSerial = 2958465;
// Days from that base to 1904-01-01, serial 0 of the 1904 date system.
constexpr double k1904Days = 1462;

}  // namespace

bool BlockStream::read_block() {
  if (ended_) return false;
  if (!file_.read_at(offset_, block_size_, block_) || block_.empty()) {
    ended_ = true;
    return false;
  }
  // Dropping the consumed bytes only once they are the larger part keeps
  // the cost of moving the rest linear in the part's size.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(0, start_);
    start_ = 0;
  }
  buf_ += block_;
  offset_ += block_.size();
  return true;
}

namespace {

// The first `marker` in `text` at or after `from`. memchr looks for its last
// letter other than "r", "c", "v", "s" and "t", which stand in every cell's
// markup (the "w" of "<row " and "</row>"), so that it does not stop at
// every tag; the first byte when there is none.
size_t find_marker(std::string_view text, std::string_view marker, size_t from) {
  size_t key = 0;
  for (size_t i = marker.size(); i-- > 0;) {
    const char c = marker[i];
    if (c >= 'a' && c <= 'z' && std::string_view("rcvst").find(c) == npos) {
      key = i;
      break;
    }
  }
  const size_t n = marker.size();
  while (from + n <= text.size()) {
    const void* hit =
        std::memchr(text.data() + from + key, marker[key], text.size() - n + 1 - from);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data()) - key;
    size_t i = 0;
    while (i < n && text[at + i] == marker[i]) ++i;
    if (i == n) return at;
    from = at + 1;
  }
  return npos;
}

}  // namespace

size_t BlockStream::find(std::string_view marker, size_t from) {
  size_t search = from;
  for (;;) {
    std::string_view held_bytes = std::string_view(buf_).substr(start_);
    if (search <= held_bytes.size()) {
      size_t at = find_marker(held_bytes, marker, search);
      if (at != npos) return at;
    }
    // Only the last marker-length bytes can begin an occurrence that the
    // next block completes, so nothing is searched twice.
    size_t size = held_bytes.size();
    if (size + 1 >= marker.size()) search = std::max(from, size + 1 - marker.size());
    if (!read_block()) return npos;
  }
}

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the name at `at` in `text` when it is `name`, alone or after a
// namespace prefix ("x:name"); npos otherwise.
size_t name_end_if(std::string_view text, size_t at, std::string_view name) {
  size_t end = at;
  while (end < text.size() && is_name_char(text[end])) ++end;
  std::string_view qualified = text.substr(at, end - at);
  const size_t colon = qualified.rfind(':');
  if (colon != npos) qualified.remove_prefix(colon + 1);
  return qualified == name ? end : npos;
}

// Just past the first end tag of the element `name` at or after `from`
// ("</name>", "</x:name >"); npos when there is none.
size_t end_tag_end(std::string_view text, std::string_view name, size_t from) {
  for (size_t at = text.find("</", from); at != npos; at = text.find("</", at + 2)) {
    size_t end = name_end_if(text, at + 2, name);
    if (end == npos) continue;
    while (end < text.size() && is_xml_blank(text[end])) ++end;
    if (end < text.size() && text[end] == '>') return end + 1;
  }
  return npos;
}

// Just past the end of the element `name` in `text`: its end tag, or its
// first start tag when that is a single tag ("<name/>"); npos when neither
// is there.
size_t element_end(std::string_view text, std::string_view name) {
  if (size_t end = end_tag_end(text, name, 0); end != npos) return end;
  for (size_t at = text.find('<'); at != npos; at = text.find('<', at + 1)) {
    const size_t end = name_end_if(text, at + 1, name);
    if (end == npos) continue;
    if (end < text.size() && !is_xml_blank(text[end]) && text[end] != '/' && text[end] != '>')
      continue;
    const size_t close = text.find('>', end);
    if (close == npos || text[close - 1] != '/') return npos;
    return close + 1;
  }
  return npos;
}

}  // namespace

std::optional<std::string_view> RowReader::next() {
  stream_.consume(done_);
  done_ = 0;
  ended_whole_ = false;
  size_t start = stream_.find("<row ", 0);
  if (start == std::string_view::npos) {
    // All that follows the last row is held now: a part that was cut off
    // between its rows, or before its closing tags, lacks them there.
    const std::string_view tail = stream_.view(0, stream_.held());
    const size_t data_end = element_end(tail, "sheetData");
    ended_whole_ = data_end != npos && end_tag_end(tail, "worksheet", data_end) != npos;
    stream_.consume(stream_.held());
    return std::nullopt;
  }
  stream_.consume(start);
  size_t tag_end = stream_.find(">", 5);
  if (tag_end == std::string_view::npos) return std::nullopt;
  if (stream_.view(tag_end - 1, tag_end) == "/") {
    done_ = tag_end + 1;
    return std::string_view();
  }
  size_t close = stream_.find("</row>", tag_end + 1);
  if (close == std::string_view::npos) return std::nullopt;
  done_ = close + 6;
  return stream_.view(tag_end + 1, close);
}

std::string read_dimension(ReadableFile& file) {
  constexpr std::string_view kMarker = "<dimension ref=\"";
  // The element stands in the part's head, before the sheet data; the search
  // keeps only a marker's length of what it has passed, so that a part
  // without the element is not held whole.
  std::string window, block;
  uint64_t offset = 0;
  while (window.size() < (1u << 20) && file.read_at(offset, kBlockSize, block) && !block.empty()) {
    offset += block.size();
    window += block;
    size_t at = window.find(kMarker);
    size_t data = window.find("<sheetData");
    if (data != npos && (at == npos || data < at)) return {};
    if (at == npos) {
      window.erase(0, window.size() - std::min(window.size(), kMarker.size()));
      continue;
    }
    size_t from = at + kMarker.size();
    size_t quote = window.find('"', from);
    if (quote != npos) return window.substr(from, quote - from);
  }
  return {};
}

std::string join_runs(std::string_view item) {
  std::string joined;
  size_t close = 0;
  bool close_valid = false;
  // The phonetic runs (<rPh>, a reading guide shown above the text) are not
  // part of it: a run that lies in one is passed over.
  size_t phonetic = item.find("<rPh");
  for (size_t at = item.find("<t"); at != npos; at = item.find("<t", at + 2)) {
    while (phonetic < at) {
      const size_t tag_end = item.find('>', phonetic);
      const size_t end = tag_end == npos            ? npos
                         : item[tag_end - 1] == '/' ? tag_end + 1
                                                    : item.find("</rPh>", tag_end);
      if (end == npos) return joined;  // the rest lies in a phonetic run
      phonetic = item.find("<rPh", end);
      if (at < end) at = item.find("<t", end);
    }
    if (at == npos) break;
    // A run written as a single tag ("<t/>") is empty and has no "</t>" of
    // its own; pairing it with the next run's "</t>" would splice markup
    // into the text.
    if (size_t gt = item.find('>', at + 2); gt != npos && item[gt - 1] == '/') continue;
    // The first "</t>" after each "<t" only moves forward, so it is looked
    // for again only once the "<t" has passed it.
    if (!close_valid || close < at + 2) {
      close = item.find("</t>", at + 2);
      close_valid = true;
    }
    if (close == npos) break;
    std::string_view run = item.substr(at + 2, close - at - 2);
    size_t gt = run.find('>');
    joined += gt == npos ? run : run.substr(gt + 1);
  }
  return joined;
}

CellCursor::CellCursor(std::string_view row, bool cut)
    : row_(row),
      cut_(cut),
      open_(row, "<c "),
      close_(row, "</c>"),
      v_(row, "<v>"),
      v_end_(row, "</v>"),
      is_(row, "<is>"),
      is_end_(row, "</is>"),
      inline_(row, "t=\"inlineStr\""),
      ref_(row, "r=\""),
      ref_end_(row, "\"") {}

namespace {

// Whether `text` holds `literal` at `at`, a byte loop for a few bytes.
bool holds_at(std::string_view text, size_t at, std::string_view literal) {
  if (at > text.size() || text.size() - at < literal.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i)
    if (text[at + i] != literal[i]) return false;
  return true;
}

}  // namespace

bool CellCursor::read_plain(size_t start, Cell& cell) {
  const char* const row = row_.data();
  const size_t size = row_.size();
  size_t i = start;
  bool style_found = false, ref_found = false;
  for (;;) {
    while (i < size && row[i] == ' ') ++i;
    if (i >= size) return false;
    if (row[i] == '>' || row[i] == '/') break;
    const size_t name = i;
    while (i < size && row[i] != '=' && row[i] != ' ' && row[i] != '"' && row[i] != '<' &&
           row[i] != '>' && row[i] != '/')
      ++i;
    if (i == name || i + 1 >= size || row[i] != '=' || row[i + 1] != '"') return false;
    const char last = row[i - 1];
    const size_t from = i + 2;
    i = from;
    while (i < size && row[i] != '"') {
      if (row[i] == '<' || row[i] == '=') return false;
      ++i;
    }
    if (i >= size) return false;
    const std::string_view value(row + from, i - from);
    ++i;
    // The value is followed by its quote, so t=" matches where the name
    // ends in "t", and so on.
    if (last == 't') {
      if (value == "b") cell.t_boolean = true;
      if (value == "s") cell.t_shared = true;
      if (value == "str") cell.t_str = true;
      if (value == "inlineStr") return false;
    } else if (last == 's' && !style_found) {
      style_found = true;
      cell.has_style = true;
      cell.style = value;
    } else if (last == 'r' && !ref_found) {
      ref_found = true;
      cell.ref = value;
    }
  }
  size_t end;
  if (row[i] == '/') {
    // A single tag ends where the next cell begins, if a "</c>" follows.
    if (!cut_ || i + 1 >= size || row[i + 1] != '>') return false;
    const size_t next = i + 2;
    if (!holds_at(row_, next, "<c ")) return false;
    if (close_.find(start) == npos) return false;
    end = next;
    next_ = end;
  } else {
    ++i;
    if (holds_at(row_, i, "</c>")) {
      end = i;
      next_ = end + 4;
    } else {
      if (!holds_at(row_, i, "<v>")) return false;
      const size_t from = i + 3;
      i = from;
      while (i < size && row[i] != '<') {
        if (row[i] == '"') return false;
        ++i;
      }
      if (!holds_at(row_, i, "</v></c>")) return false;
      cell.v = row_.substr(from, i - from);
      cell.has_value_element = true;
      end = i + 4;
      next_ = end + 4;
    }
  }
  cell.text = row_.substr(start, end - start);
  cell.attributes_known = true;
  return true;
}

std::optional<Cell> CellCursor::next() {
  // A cell of the common form holds no "<" of its own: a "<c " right after
  // it is the first one after its start.
  size_t at = next_ != npos && holds_at(row_, next_, "<c ") ? next_ : open_.find(from_);
  next_ = npos;
  if (at == npos) return std::nullopt;
  size_t start = at + 3;
  from_ = start;
  if (Cell cell; read_plain(start, cell)) return cell;
  size_t end = close_.find(start);
  if (end == npos) return std::nullopt;
  if (cut_) end = std::min(end, open_.find(start));

  Cell cell;
  cell.text = row_.substr(start, end - start);
  if (inline_.in(start, end)) {
    cell.has_value_element = is_.in(start, end);
    size_t from = 0, to = 0;
    if (cell.has_value_element) {
      from = is_.find(start) + is_.size();
      if (is_end_.in(from, end)) to = is_end_.find(from);
    }
    // Cells that are not cut may share one <is>: its runs are joined once.
    if (to == 0) {
      runs_.clear();
      runs_from_ = npos;
    } else if (from != runs_from_ || to != runs_to_) {
      runs_ = join_runs(row_.substr(from, to - from));
      runs_from_ = from;
      runs_to_ = to;
    }
    cell.runs = std::string_view(runs_);
  } else if (v_.in(start, end)) {
    cell.has_value_element = true;
    size_t from = v_.find(start) + v_.size();
    if (v_end_.in(from, end)) cell.v = row_.substr(from, v_end_.find(from) - from);
  }
  if (ref_.in(start, end)) {
    size_t from = ref_.find(start) + ref_.size();
    if (ref_end_.in(from, end)) cell.ref = row_.substr(from, ref_end_.find(from) - from);
  }
  return cell;
}

bool is_blank(std::string_view value) { return value.find_first_not_of(" \t\r\n") == npos; }

int letter_number(std::string_view reference) {
  constexpr int kCap = 1 << 24;
  int n = 0;
  for (char c : reference) {
    int letter = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
    if (letter > 0) n = std::min(kCap, n * 26 + letter);
  }
  return n;
}

int ColumnPlacer::place(const Cell& cell) {
  int letters = letter_number(cell.reference());
  previous_ = letters > 0 ? letters : previous_ + 1;
  return previous_ - base_ + 1;
}

LeadingNumber leading_number(std::string_view text) {
  LeadingNumber n;
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  const size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  uint64_t whole = 0;
  while (i < text.size() && is_digit(text[i]))
    whole = whole * 10 + static_cast<uint64_t>(text[i++] - '0');
  size_t mantissa_digits = i - digits;
  const bool integer = i == text.size() || (text[i] != '.' && text[i] != 'e' && text[i] != 'E');
  if (integer && mantissa_digits > 0 && mantissa_digits <= 15) {
    // Indexes and whole numbers, most values of a sheet, need no float parsing.
    n.value = text[begin] == '-' ? -static_cast<double>(whole) : static_cast<double>(whole);
    size_t first = digits;
    while (first + 1 < i && text[first] == '0') ++first;
    n.integer_chars = static_cast<int>(i - first) + (text[begin] == '-' && whole != 0 ? 1 : 0);
    return n;
  }
  if (i < text.size() && text[i] == '.') {
    size_t point = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    mantissa_digits += i - point;
  }
  if (mantissa_digits == 0) return n;
  const size_t mantissa_end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && is_digit(text[e])) {
      while (e < text.size() && is_digit(text[e])) ++e;
      i = e;
      n.exponent = true;
    }
  }
  std::string_view number = text.substr(begin, i - begin);
  if (number[0] == '+') number.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), n.value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here: an underflow is 0, an
    // overflow the largest double of its sign.
    bool tiny = number.find("e-") != npos || number.find("E-") != npos;
    bool negative = text[begin] == '-';
    n.value = tiny ? 0.0 : (negative ? -1 : 1) * std::numeric_limits<double>::max();
  } else if (ec != std::errc()) {
    n.value = 0;
  }
  // The integer part as a plain decimal shows it: no leading zeros, at
  // least one digit, a sign only before a value that is not zero.
  const size_t point = text.find('.', digits);
  const size_t int_end = point != npos && point < mantissa_end ? point : mantissa_end;
  size_t first = digits;
  while (first + 1 < int_end && text[first] == '0') ++first;
  const int int_digits = static_cast<int>(std::max<size_t>(1, int_end - first));
  const int fraction = static_cast<int>(mantissa_end - std::min(mantissa_end, int_end + 1));
  bool negative = text[begin] == '-' && n.value != 0;
  n.integer_chars = int_digits + (negative ? 1 : 0);
  n.plain =
      !n.exponent && fraction <= Decimal::kMaxScale && static_cast<int>(mantissa_digits) <= 36;
  if (n.plain) {
    // Up to 15 significant digits come back from the double unchanged; more
    // are kept as written.
    int significant = 0;
    for (size_t k = digits; k < mantissa_end; ++k)
      if (is_digit(text[k]) && (significant > 0 || text[k] != '0')) ++significant;
    if (significant > 15) n.exact = Decimal::parse(number);
  }
  return n;
}

Date serial_date(double v, bool date1904) {
  // The 1900 system counts a day 1900-02-29 that never was: its serials
  // below 61 start a day later. The 1904 system has no such day.
  double days = std::floor(v) + (date1904 ? k1904Days : 0);
  if (!(days >= kFirstSerial && days <= kLastSerial)) return Date();
  return Date::from_days(kSerialBase + static_cast<int64_t>(days) + (!date1904 && v < 61 ? 1 : 0));
}

DateTime serial_datetime(double v, bool date1904) {
  double whole = std::floor(v);
  double days = whole + (date1904 ? k1904Days : 0);
  if (!(days >= kFirstSerial && days <= kLastSerial)) return DateTime();
  int seconds = static_cast<int>(86400 * (v - whole));
  return DateTime(Date::from_days(kSerialBase + static_cast<int64_t>(days)),
                  std::min(seconds, 86399));
}

namespace {

// Found in one pass over the text. The text of a cell that is not cut may
// run on over the cells after it: the passes ask this of a schema's worth
// of cells per row at most.
TypeAttributes type_attributes(std::string_view text) {
  TypeAttributes found;
  constexpr std::string_view kType = "t=\"";
  for (size_t at = text.find(kType); at != npos; at = text.find(kType, at + 1)) {
    const std::string_view value = text.substr(at + kType.size());
    found.boolean = found.boolean || value.starts_with("b\"");
    found.shared = found.shared || value.starts_with("s\"");
    found.str = found.str || value.starts_with("str\"");
  }
  return found;
}

}  // namespace

TypeAttributes type_attributes(const Cell& cell) {
  if (cell.attributes_known) return {cell.t_boolean, cell.t_shared, cell.t_str};
  return type_attributes(cell.text);
}

CellKind CellReader::kind(const Cell& cell) const {
  const TypeAttributes type = type_attributes(cell);
  if (type.boolean) return CellKind::kBoolean;
  if (type.shared) return CellKind::kSharedString;
  if (cell.runs || type.str) return CellKind::kInlineText;
  std::string_view style_text;
  if (cell.attributes_known) {
    if (!cell.has_style) return CellKind::kNumber;
    style_text = cell.style;
  } else {
    size_t s = cell.text.find("s=\"");
    if (s == npos) return CellKind::kNumber;
    style_text = cell.text.substr(s + 3);
  }
  double style = numeric_value(style_text);
  const std::vector<bool>& flags = lookups_.date_flags;
  if (!(style >= 0 && style < static_cast<double>(flags.size())) || style != std::floor(style))
    return CellKind::kUnclassified;
  if (!flags[static_cast<size_t>(style)]) return CellKind::kNumber;
  double v = numeric_value(cell.v);
  return v == std::floor(v) ? CellKind::kDate : CellKind::kTime;
}

const std::string* CellReader::shared_string(std::string_view value) const {
  const std::vector<std::string>& items = lookups_.strings;
  double v = numeric_value(value);
  if (!(v >= 0 && v < static_cast<double>(items.size())) || v != std::floor(v)) return nullptr;
  return &items[static_cast<size_t>(v)];
}

const std::string* CellReader::shared_item(const Cell& cell) const {
  if (cell.runs) return nullptr;
  const TypeAttributes type = type_attributes(cell);
  return type.shared && !type.str ? shared_string(cell.v) : nullptr;
}

std::string CellReader::text(const Cell& cell) const {
  if (cell.runs) return htmspec(*cell.runs);
  const TypeAttributes type = type_attributes(cell);
  if (type.str) return htmspec(cell.v);
  if (type.shared) {
    if (const std::string* item = shared_string(cell.v)) return *item;
  }
  return std::string(cell.v);
}

std::string mfield_name(size_t column) { return "MFIELD" + std::to_string(column); }

std::string unique_name(const std::string& name, size_t limit, const std::set<std::string>& taken) {
  if (!taken.count(ascii_lower(name))) return name;
  for (size_t n = 1;; ++n) {
    std::string suffix = std::to_string(n);
    std::string candidate = name.substr(0, limit - std::min(limit, suffix.size())) + suffix;
    if (!taken.count(ascii_lower(candidate))) return candidate;
  }
}

std::vector<Column> table_columns(const Schema& schema) {
  std::vector<Column> columns;
  columns.reserve(schema.columns.size());
  for (const ColumnDescriptor& d : schema.columns)
    columns.push_back(Column{d.name, d.type, d.width, d.decimals});
  return columns;
}

}  // namespace tallevo::xlsximport
