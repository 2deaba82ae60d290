#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text/text.h"
#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo::xlsx {
namespace {

// 1900-01-01 counted from 1970-01-01.
constexpr int64_t kDays1900 = -25567;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// The empty date as the importing application expects it: mm/dd/yyyy with
// blanks for the digits.
constexpr std::string_view kEmptyDateText = "  /  /    ";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[i] (a lead byte of 0x80
// or more) and its code point; 0 when the sequence is not well-formed.
size_t decode(std::string_view text, size_t i, uint32_t& code_point) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = byte(0);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    code_point = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    code_point = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    code_point = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > text.size() || byte(1) < lo || byte(1) > hi) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!is_continuation(byte(k))) return 0;
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  }
  return len;
}

// Whether the text needs none of clean_text()'s removals or replacements.
bool is_clean(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
      ++i;
      continue;
    }
    uint32_t code_point = 0;
    const size_t len = decode(text, i, code_point);
    if (len == 0 || (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0xFFFE ||
        code_point == 0xFFFF)
      return false;
    i += len;
  }
  return true;
}

// The column's letters, written at the end of `buf`.
std::string_view letters_of(char (&buf)[8], int column) {
  char* first = buf + sizeof buf;
  for (; column > 0; column = (column - 1) / 26)
    *--first = static_cast<char>('A' + (column - 1) % 26);
  return {first, static_cast<size_t>(buf + sizeof buf - first)};
}

}  // namespace

void append_real(std::string& out, double value) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  const std::string_view text(buf, ec == std::errc() ? end : buf);
  out += text == "-0" ? "0" : text;
}

DateForm date_form(Date date, int seconds_of_day, std::string& scratch) {
  scratch.clear();
  if (date.is_empty()) return {true, kEmptyDateText};
  if (date.days_since_1970() < kDays1900) {
    char buf[16];
    const int n =
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", date.month(), date.day(), date.year());
    scratch.assign(buf, static_cast<size_t>(std::max(n, 0)));
    return {true, scratch};
  }
  const int64_t serial = date_serial(date);
  if (seconds_of_day == 0) {
    char buf[24];
    scratch.assign(buf, std::to_chars(buf, buf + sizeof buf, serial).ptr);
  } else {
    append_real(scratch, static_cast<double>(serial) + seconds_of_day / 86400.0);
  }
  return {false, scratch};
}

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out for compilers without class template argument deduction for aggregates.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string_view clean_view(std::string_view text, std::string& scratch) {
  const std::string_view kept = trim(text);
  if (is_clean(kept)) return kept;
  scratch = clean_text(kept);
  return scratch;
}

std::string clean_text(std::string_view text) {
  // Blanks at the ends go in any case, and padded C texts are mostly blanks:
  // they are not copied. Removing a character never joins bytes into a new
  // sequence, so trimming first and again at the end gives the same text.
  text = trim(text);
  if (is_clean(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r')
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t code_point = 0;
    const size_t len = decode(text, i, code_point);
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    const bool control = code_point >= 0x80 && code_point <= 0x9F;
    if (!control && code_point != 0xFFFE && code_point != 0xFFFF) out.append(text.substr(i, len));
    i += len;
  }
  const std::string_view kept = trim(out);
  if (kept.size() != out.size()) {
    out.erase(static_cast<size_t>(kept.data() + kept.size() - out.data()));
    out.erase(0, static_cast<size_t>(kept.data() - out.data()));
  }
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\r':
        // Decimal: the form that every reader decodes, our importer included.
        entity = "&#13;";
        break;
      default:
        continue;
    }
    out.append(text.substr(start, i - start));
    out.append(entity);
    start = i + 1;
  }
  out.append(text.substr(start));
}

bool needs_preserve(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

int64_t date_serial(Date date) { return date.days_since_1970() - kDays1900 + 2; }

void append_row_start(std::string& out, std::string_view row) {
  out += "<row r=\"";
  out += row;
  // Twice the default height, without customHeight, as the importing
  // application's own files have it.
  out += "\" ht=\"30\">";
}

void append_cell_start(std::string& out, int column, std::string_view row, bool date_format,
                       bool shared) {
  // Put together on the stack and appended at once: this runs for every cell.
  char buf[64];
  char* at = buf;
  const auto put = [&at](std::string_view piece) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  };
  put("<c r=\"");
  char letters[8];
  put(letters_of(letters, column));
  put(row.substr(0, 16));  // a row number has 7 digits at most
  put("\"");
  if (date_format) put(" s=\"1\"");
  put(shared ? " t=\"s\"><v>" : "><v>");
  out.append(buf, at);
}

std::string column_letters(int column) {
  char letters[8];
  return std::string(letters_of(letters, column));
}

CellContent cell_content(const Value& value) {
  using Kind = CellContent::Kind;
  const auto number = [](auto append, const auto& v) {
    CellContent cell{Kind::kNumber, std::string()};
    append(cell.text, v);
    return cell;
  };
  const auto date = [](Date d, int seconds_of_day) {
    std::string scratch;
    const DateForm form = date_form(d, seconds_of_day, scratch);
    return CellContent{form.text ? Kind::kSharedString : Kind::kNumber, std::string(form.chars),
                       true};
  };
  return std::visit(
      Overload{
          [](Null) { return CellContent{}; },
          [](const std::string& s) {
            return CellContent{Kind::kSharedString, clean_text(s)};
          },
          [](const Decimal& d) {
            return CellContent{Kind::kNumber, d.to_plain()};
          },
          [](int32_t n) {
            return CellContent{Kind::kNumber, std::to_string(n)};
          },
          [&](double d) { return std::isfinite(d) ? number(append_real, d) : CellContent{}; },
          [&](Date d) { return date(d, 0); },
          [&](const DateTime& t) { return date(t.date(), t.seconds_of_day()); },
          [](bool b) {
            return CellContent{Kind::kSharedString, b ? "Yes" : "No"};
          },
      },
      value);
}

}  // namespace tallevo::xlsx
