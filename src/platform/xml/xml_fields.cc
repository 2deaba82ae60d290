#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text/text.h"
#include "platform/xml/xml_internal.h"
#include "platform/xml/xml_table.h"

namespace tallevo {
namespace xml_internal {
namespace {

std::string_view trim_xml_space(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string type_text(const Column& c) {
  switch (c.type) {
    case ColumnType::kChar:
      return std::string("C(").append(std::to_string(c.width)).append(")");
    case ColumnType::kNumeric:
      return std::string("N(")
          .append(std::to_string(c.width))
          .append(",")
          .append(std::to_string(c.decimals))
          .append(")");
    default:
      return std::string(1, static_cast<char>(c.type));
  }
}

std::optional<int> read_int(std::string_view s) {
  s = trim_xml_space(s);
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// "C(20)", "N(10,3)" or "I".
std::optional<Column> parse_type(std::string_view type) {
  Column c;
  if (type == "I") {
    c.type = ColumnType::kInteger;
    c.width = 4;
    return c;
  }
  if (type.size() < 4 || type[1] != '(' || type.back() != ')') return std::nullopt;
  std::string_view args = type.substr(2, type.size() - 3);
  if (type[0] == 'C') {
    auto width = read_int(args);
    if (!width || *width < 1 || *width > 254) return std::nullopt;
    c.type = ColumnType::kChar;
    c.width = *width;
    return c;
  }
  size_t comma = args.find(',');
  if (type[0] != 'N' || comma == std::string_view::npos) return std::nullopt;
  auto width = read_int(args.substr(0, comma));
  auto decimals = read_int(args.substr(comma + 1));
  // The width counts the sign and, when there are decimals, the point.
  if (!width || !decimals || *width < 1 || *width > 20 || *decimals < 0 ||
      *decimals > Decimal::kMaxScale || (*decimals > 0 && *width < *decimals + 2))
    return std::nullopt;
  c.type = ColumnType::kNumeric;
  c.width = *width;
  c.decimals = *decimals;
  return c;
}

// The bytes that the parser writes for a character reference to `code`:
// the UTF-8 form, computed without checks, so that a surrogate or a value
// past U+10FFFF gives bytes that element_text() then replaces.
void append_reference(uint32_t code, std::string& out) {
  auto byte = [&](uint32_t b) { out += static_cast<char>(static_cast<uint8_t>(b)); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

// Reads the character reference "&#...;" at the start of `text`: its length
// and code (32-bit arithmetic, as the parser's). Returns 0 when it is not
// one (no digit, a character that is not a digit, no ';').
size_t read_reference(std::string_view text, uint32_t& code) {
  const bool hex = text.size() > 2 && text[2] == 'x';
  size_t i = hex ? 3 : 2;
  code = 0;
  const size_t first = i;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ';') return i == first ? 0 : i + 1;
    if (c >= '0' && c <= '9') {
      code = code * (hex ? 16 : 10) + (c - '0');
    } else if (hex && static_cast<unsigned>((c | ' ') - 'a') <= 5) {
      code = code * 16 + ((c | ' ') - 'a' + 10);
    } else {
      return 0;
    }
  }
  return 0;
}

// Appends `text` to `out` with its line ends as XML reads them: CR LF and
// a CR by itself become LF.
void append_line_ends(std::string_view text, std::string& out) {
  for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r')) {
    out.append(text.substr(0, cr)).append(1, '\n');
    text.remove_prefix(cr + (text.substr(cr + 1).starts_with('\n') ? 2 : 1));
  }
  out.append(text);
}

constexpr std::pair<std::string_view, char> kEntities[] = {
    {"&amp;", '&'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&lt;", '<'}, {"&quot;", '"'}};

// Appends `text` to `out` with its line ends read (append_line_ends()) and
// the predefined entities and the character references decoded as the
// parser decodes them; anything else after '&' stays as it stands. A
// reference to U+0000 is dropped: the parser would end the text there.
void decode_references(std::string_view text, std::string& out) {
  while (!text.empty()) {
    const size_t amp = text.find('&');
    append_line_ends(text.substr(0, amp), out);
    if (amp == std::string_view::npos) return;
    text.remove_prefix(amp);
    size_t length = 0;
    if (text.starts_with("&#")) {
      uint32_t code = 0;
      length = read_reference(text, code);
      if (length > 0 && code != 0) append_reference(code, out);
    } else {
      for (const auto& [entity, c] : kEntities) {
        if (text.starts_with(entity)) {
          length = entity.size();
          out += c;
          break;
        }
      }
    }
    if (length == 0) {
      out += '&';
      length = 1;
    }
    text.remove_prefix(length);
  }
}

// `text` when it is valid UTF-8, else its valid form in `scratch`. `high`
// is every byte of the text or'ed: most field texts are ASCII, which needs
// no closer look.
std::string_view valid_text(std::string_view text, unsigned char high, std::string& scratch) {
  if (high < 0x80 || is_valid_utf8(text)) return text;
  scratch = make_valid_utf8(text);
  return scratch;
}

// `scratch` as valid UTF-8, made so in place when it is not.
std::string_view valid_scratch(std::string& scratch) {
  unsigned char high = 0;
  for (char c : scratch) high |= static_cast<unsigned char>(c);
  return valid_text(scratch, high, scratch);
}

// The common form of a number, "[-]digits[.digits]" with no more decimals
// than `field` has and at most 18 digits at the field's decimals, read at
// them when it fits: the value that parsing and rounding would give.
// Returns nullopt for any other text, and for a number too large, which are
// left to the general reading and its reasons.
std::optional<Decimal> plain_decimal(std::string_view number, const Column& field) {
  size_t i = 0;
  const bool negative = number[0] == '-';
  if (negative) ++i;
  int64_t units = 0;
  // The digits of the integer part as written, and those from its first
  // other than 0.
  int integer_digits = 0, significant = 0, decimals = 0;
  for (; i < number.size() && number[i] != '.'; ++i) {
    const unsigned digit = static_cast<unsigned char>(number[i]) - '0';
    if (digit > 9 || integer_digits == 18) return std::nullopt;
    units = units * 10 + digit;
    ++integer_digits;
    if (significant > 0 || digit != 0) ++significant;
  }
  const size_t point = i;
  if (point < number.size()) {
    for (++i; i < number.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(number[i]) - '0';
      if (digit > 9 || decimals == field.decimals || integer_digits + decimals == 18)
        return std::nullopt;
      units = units * 10 + digit;
      ++decimals;
    }
  }
  // At least one digit; "5." and ".5" are numbers.
  if (point - (negative ? 1 : 0) + static_cast<size_t>(decimals) == 0) return std::nullopt;
  // The units at the field's decimals then stay below 10^18.
  if (integer_digits + field.decimals > 18) return std::nullopt;
  for (int d = decimals; d < field.decimals; ++d) units *= 10;
  // The integer part as its characters count: at least one digit, and the
  // sign of a number other than zero.
  const int integer_chars = std::max(significant, 1) + (negative && units != 0 ? 1 : 0);
  const int integer_room = field.width - (field.decimals > 0 ? field.decimals + 1 : 0);
  if (integer_chars > integer_room) return std::nullopt;
  return Decimal(negative ? -units : units, field.decimals);
}

std::string quoted(std::string_view text) {
  return std::string("\"").append(cut_chars(text, 40)).append("\"");
}

}  // namespace

std::optional<std::vector<Column>> parse_description(std::string_view text, std::string& reason) {
  std::vector<Column> fields;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view part = trim_xml_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (part.empty()) continue;
    size_t blank = part.find_first_of(" \t\r\n");
    std::optional<Column> field;
    if (blank != std::string_view::npos) field = parse_type(trim_xml_space(part.substr(blank)));
    if (!field) {
      reason = "descrierea campurilor nu poate fi citita: " + quoted(part);
      return std::nullopt;
    }
    field->name = std::string(part.substr(0, blank));
    fields.push_back(std::move(*field));
  }
  if (fields.empty()) {
    reason = "descrierea campurilor este goala";
    return std::nullopt;
  }
  return fields;
}

std::optional<Value> typed_value(const Column& field, std::string_view text, std::string& reason) {
  std::optional<Value> value = stored_value(field, text, reason);
  if (value && field.type == ColumnType::kChar)
    pad_or_cut_in_place(std::get<std::string>(*value), static_cast<size_t>(field.width));
  return value;
}

std::optional<Value> stored_value(const Column& field, std::string_view text, std::string& reason) {
  if (field.type == ColumnType::kChar) return std::string(stored_text(field, text));
  std::string_view number = trim_xml_space(text);
  if (field.type == ColumnType::kInteger) {
    if (number.empty()) return int32_t{0};
    if (number.size() > 1 && number[0] == '+' && number[1] != '-') number.remove_prefix(1);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    bool digits = ec != std::errc::invalid_argument && end == number.data() + number.size();
    if (digits && ec == std::errc() && n >= std::numeric_limits<int32_t>::min() &&
        n <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(n);
    reason =
        quoted(text) + (digits ? " nu incape in " + type_text(field) : " nu este un numar intreg");
    return std::nullopt;
  }
  if (number.empty()) return Decimal(0, field.decimals);
  if (std::optional<Decimal> plain = plain_decimal(number, field)) return *plain;
  std::optional<Decimal> d = Decimal::parse(number);
  if (!d) {
    reason = quoted(text) + " nu este un numar";
    return std::nullopt;
  }
  const int integer_room = field.width - (field.decimals > 0 ? field.decimals + 1 : 0);
  const auto fits = [&](const Decimal& n) { return n.integer_chars() <= integer_room; };
  // The integer part is tested before rounding too: giving a number of many
  // digits more decimals would overflow its units.
  std::optional<Decimal> value;
  if (fits(*d)) value = d->rounded(field.decimals);
  if (!value || !fits(*value)) {
    reason = quoted(text) + " nu incape in " + type_text(field);
    return std::nullopt;
  }
  return value;
}

std::string_view stored_text(const Column& field, std::string_view text) {
  const auto width = static_cast<size_t>(field.width);
  if (text.size() > width) text = text.substr(0, byte_offset_of_char(text, width));
  return trim_right(text);
}

std::string_view element_text(pugi::xml_node element, std::string& scratch) {
  // The parser keeps an element's first text in the element itself when no
  // child comes before it; the text is the element's value, empty if none.
  const char* value = element.value();
  if (*value != '\0') {
    // The common case, a text without references or CR and nothing else,
    // is measured and looked at in one pass, and is the text, with no copy.
    // The parser ends a text it leaves as it stands by writing its
    // terminator over the '<' of the markup after it: "</" there is the
    // element's closing tag, so that the element has no child.
    uint64_t high = 0;
    bool changed = false;  // by a reference or a line end
    size_t n = 0;
    for (;; n += 8) {
      uint64_t word;
      std::memcpy(&word, value + n, sizeof word);
      const uint64_t end = bytes_equal_to(word, '\0');
      // The bytes past the terminator count as zeros.
      if (end != 0) word &= (uint64_t{1} << std::countr_zero(end)) - 1;
      high |= word;
      changed |= (bytes_equal_to(word, '&') | bytes_equal_to(word, '\r')) != 0;
      if (end != 0) {
        n += static_cast<size_t>(std::countr_zero(end)) / 8;
        break;
      }
    }
    if (!changed && value[n + 1] == '/')
      return valid_text({value, n}, (high & kHighBits) != 0 ? 0x80 : 0, scratch);
  }
  scratch.clear();
  decode_references(value, scratch);
  for (pugi::xml_node child = element.first_child(); child.type() != pugi::node_null;
       child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata) decode_references(child.value(), scratch);
    if (child.type() == pugi::node_cdata) append_line_ends(child.value(), scratch);
  }
  return valid_scratch(scratch);
}

std::string_view plain_text(std::string_view raw, std::string& scratch) {
  unsigned char high = 0;
  bool changed = false;  // by a reference or a line end
  for (char c : raw) {
    high |= static_cast<unsigned char>(c);
    changed |= c == '&' || c == '\r';
  }
  if (!changed) return valid_text(raw, high, scratch);
  scratch.clear();
  decode_references(raw, scratch);
  return valid_scratch(scratch);
}

std::string parse_reason(const pugi::xml_parse_result& result) {
  switch (result.status) {
    case pugi::status_out_of_memory:
      return "memorie insuficienta";
    case pugi::status_unrecognized_tag:
      return "eticheta nerecunoscuta";
    case pugi::status_bad_pi:
      return "instructiune de procesare invalida";
    case pugi::status_bad_comment:
      return "comentariu invalid";
    case pugi::status_bad_cdata:
      return "sectiune CDATA invalida";
    case pugi::status_bad_doctype:
      return "declaratie DOCTYPE invalida";
    case pugi::status_bad_pcdata:
      return "text invalid";
    case pugi::status_bad_start_element:
      return "eticheta de deschidere invalida";
    case pugi::status_bad_attribute:
      return "atribut invalid";
    case pugi::status_bad_end_element:
      return "eticheta de inchidere invalida";
    case pugi::status_end_element_mismatch:
      return "etichetele de deschidere si de inchidere nu se potrivesc";
    case pugi::status_no_document_element:
      return "lipseste elementul radacina";
    default:
      return result.description();
  }
}

}  // namespace xml_internal

std::string xml_description(const std::vector<Column>& fields) {
  const std::string_view element = xml_internal::kDescriptionElement;
  std::string text;
  text.append("<").append(element).append(">");
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += "; ";
    text.append(fields[i].name).append(" ").append(xml_internal::type_text(fields[i]));
  }
  return text.append("</").append(element).append(">");
}

}  // namespace tallevo
