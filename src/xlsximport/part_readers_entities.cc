// htmspec: the character references of a shared string, decoded in a fixed
// order. The order matters and is kept exactly: "&amp;lt;" must come out as
// "&lt;", and a reference that an earlier step produces is decoded only by
// a later step.
#include <optional>

#include "platform/text/text.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

constexpr std::string_view kRef = "&#";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out.append(to);
    done = at + from.size();
  }
  out.append(text, done);
  text = std::move(out);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : c - 'A' + 10; }

// The reference starting at `at` (just past "&#") in one of the two forms
// that the byte loops replace: decimal without leading zeros, or "x" and
// exactly two upper-case hexadecimal digits. Gives its value 0-255.
std::optional<int> byte_ref_at(const std::string& text, size_t at, bool hex) {
  if (hex) {
    if (at + 3 >= text.size() || text[at] != 'x' || !is_upper_hex(text[at + 1]) ||
        !is_upper_hex(text[at + 2]) || text[at + 3] != ';')
      return std::nullopt;
    return hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]);
  }
  size_t end = at;
  while (end < text.size() && end - at <= 3 && is_digit(text[end])) ++end;
  size_t digits = end - at;
  if (digits == 0 || digits > 3 || end >= text.size() || text[end] != ';') return std::nullopt;
  if (digits > 1 && text[at] == '0') return std::nullopt;
  int v = std::stoi(text.substr(at, digits));
  return v <= 255 ? std::optional<int>(v) : std::nullopt;
}

std::string byte_ref_text(int n, bool hex) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (hex) return std::string("&#x") + kHex[n / 16] + kHex[n % 16] + ";";
  return "&#" + std::to_string(n) + ";";
}

// What a reference to 0-255 stands for: the character U+0000-U+00FF.
std::string byte_char(int n) { return *utf8_encode(static_cast<uint32_t>(n)); }

// Replaces, for n = 0, 1, ... 255 in turn, every reference to n in the given
// form. Values whose reference does not occur are skipped, which changes
// nothing since their replacement would not either; each step looks again,
// so a reference that an earlier replacement forms is still found.
void decode_byte_refs(std::string& text, bool hex) {
  for (int next = 0;;) {
    int smallest = 256;
    for (size_t at = text.find(kRef); at != std::string::npos; at = text.find(kRef, at + 2)) {
      std::optional<int> v = byte_ref_at(text, at + 2, hex);
      if (v && *v >= next && *v < smallest) smallest = *v;
    }
    if (smallest > 255) return;
    replace_all(text, byte_ref_text(smallest, hex), byte_char(smallest));
    next = smallest + 1;
  }
}

// One pass, left to right, over the references to characters above U+00FF
// in the same two forms (decimal or upper-case hexadecimal, no leading
// zeros); a value that is no Unicode character stays as written.
void decode_wide_refs(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, kRef.size(), kRef) == 0) {
      size_t at = i + 2;
      bool hex = at < text.size() && text[at] == 'x';
      if (hex) ++at;
      size_t end = at;
      uint32_t v = 0;
      while (end < text.size() && (hex ? is_upper_hex(text[end]) : is_digit(text[end]))) {
        if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + (hex ? hex_value(text[end]) : text[end] - '0');
        ++end;
      }
      if (end > at && text[at] != '0' && end < text.size() && text[end] == ';' && v > 255) {
        if (std::optional<std::string> c = utf8_encode(v)) {
          out += *c;
          i = end + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  text = std::move(out);
}

}  // namespace

std::string htmspec(std::string_view input) {
  std::string text(input);
  if (text.find('&') != std::string::npos) {
    replace_all(text, "&gt;", ">");
    replace_all(text, "&lt;", "<");
    replace_all(text, "&quot;", "\"");
    replace_all(text, "&apos;", "'");
    if (text.find(kRef) != std::string::npos) decode_byte_refs(text, false);
    if (text.find("&#x") != std::string::npos) decode_byte_refs(text, true);
    if (text.find(kRef) != std::string::npos) decode_wide_refs(text);
    replace_all(text, "&amp;", "&");
  }
  // Texts are UTF-8 throughout; bytes that are not valid UTF-8 would spoil
  // every later step that counts characters.
  return is_valid_utf8(text) ? text : make_valid_utf8(text);
}

}  // namespace tallevo::xlsximport
