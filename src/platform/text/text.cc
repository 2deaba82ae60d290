/*
 * Splits UTF-8 text into characters and builds counting, cutting, padding and validation on that
 * split. These share sequence_length, so they agree on where a character ends, even in malformed
 * text. Checking validity takes a second step, valid_sequence_at, which decodes the sequence found
 * and tests its value. Case mapping and the removal of marks are finished here for ASCII text and
 * handed to ICU for the rest. No state is kept between calls.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/text/text_system.h"

namespace tallevo {
namespace {

// Length of the UTF-8 sequence starting at s[i], 1 for an invalid byte.
size_t sequence_length(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: 0xC8 >> 5 is 6, so two bytes. A continuation byte, or 0xF8
  // and above, gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the text counts as one byte, so a caller that adds the result
  // never steps past the end.
  if (n == 0 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Takes `n` from sequence_length, which checks only the bit patterns; overlong forms, surrogates
// and values past U+10FFFF are caught here.
bool valid_sequence_at(std::string_view s, size_t i, size_t n) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (n == 1) return c < 0x80;
  // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four. C8
  // 99 gives 8, then 8 << 6 | 0x19 = 0x219.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  // Smallest code point that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80, and is
  // refused as overlong.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

size_t char_count(std::string_view text) {
  size_t n = 0, i = 0;
  // Eight ASCII bytes at a time: padded C columns are mostly blanks.
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // ASCII bytes have a clear top bit, so one mask tests all eight whatever the byte order.
      // Otherwise a single character is stepped over and the test is tried again from there.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        n += 8;
        continue;
      }
    }
    i += sequence_length(text, i);
    ++n;
  }
  return n;
}

size_t byte_offset_of_char(std::string_view text, size_t n) {
  size_t i = 0;
  for (; i < text.size() && n > 0; --n) i += sequence_length(text, i);
  return i;
}

std::string cut_chars(std::string_view text, size_t n) {
  return std::string(text.substr(0, byte_offset_of_char(text, n)));
}

std::string pad_or_cut(std::string_view text, size_t n) {
  std::string out(text);
  pad_or_cut_in_place(out, n);
  return out;
}

void pad_or_cut_in_place(std::string& text, size_t n) {
  // One pass: stop at the n-th character, or count all and pad.
  size_t i = 0, chars = 0;
  while (i < text.size() && chars < n) {
    i += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : sequence_length(text, i);
    ++chars;
  }
  // Bytes left over mean that the n-th character was reached; otherwise the text ran out and may
  // need blanks. A text of exactly n characters meets neither condition.
  if (i < text.size())
    text.resize(i);
  else if (chars < n)
    text.append(n - chars, ' ');
}

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ASCII texts are mapped by hand: most texts are, and the system's mapping
// costs a conversion to UTF-16 and back.
std::string map_case(std::string_view text, bool upper) {
  if (is_ascii(text)) {
    const char from = upper ? 'a' : 'A', to = upper ? 'A' : 'a';
    std::string out(text);
    for (char& c : out)
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    return out;
  }
  return map_case_unicode(text, upper);
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, true); }

std::string to_lower(std::string_view text) { return map_case(text, false); }

std::string without_diacritics(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return without_diacritics_unicode(text);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into the caller's bytes, so it must not outlive them.
std::string_view trim_right(std::string_view text) {
  size_t e = text.size();
  // Padded C columns end in long runs of blanks: eight at a time.
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  for (uint64_t word; e >= 8; e -= 8) {
    std::memcpy(&word, text.data() + e - 8, 8);
    // The loop below removes the few blanks left. For "x" and 249 blanks, 31 words bring e from
    // 250 to 2, and that loop brings it to 1.
    if (word != kBlanks) break;
  }
  while (e > 0 && text[e - 1] == ' ') --e;
  return text.substr(0, e);
}

std::string_view trim_left(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  return text.substr(b);
}

std::string_view trim(std::string_view text) { return trim_left(trim_right(text)); }

bool relational_equal(std::string_view a, std::string_view b) {
  return trim_right(a) == trim_right(b);
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    if (!valid_sequence_at(text, i, n)) return false;
    i += n;
  }
  return true;
}

std::string make_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    // A well-formed but forbidden sequence is replaced as a whole: ED A0 80, a surrogate, becomes
    // one U+FFFD, not three.
    if (valid_sequence_at(text, i, n))
      out.append(text.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

std::optional<std::string> utf8_encode(uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // 0x219 gives 0xC0 | 8 = C8, then 0x80 | 0x19 = 99.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset) {
  std::unique_ptr<CharsetDecoder> decoder = CharsetDecoder::open(charset);
  std::string out;
  // The whole text is one piece, hence `last` is true: a character cut at its end is malformed and
  // becomes U+FFFD instead of waiting for more bytes.
  if (!decoder || !decoder->decode(bytes, true, out)) return std::nullopt;
  return out;
}

}  // namespace tallevo
