/*
 * Measures, cuts, pads, trims, case-maps and converts UTF-8 text, counting in code points rather
 * than bytes. Counting, cutting and padding step through the text with sequence_length, whose
 * result is at least 1, so their loops end on malformed input too. The two validity functions pair
 * it with valid_sequence_at, which judges the decoded value. Case mapping and accent removal treat
 * ASCII directly and go through ICU's UTF-16 otherwise. CharsetDecoder keeps converter state
 * between calls to decode; decode_charset runs it over one whole text, and encode_charset converts
 * the other way.
 */
#include "platform/core/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tallevo {
namespace {

// Length of the UTF-8 sequence starting at s[i], 1 for an invalid byte.
size_t sequence_length(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the text counts as single bytes: for "\xE2\x82" the lead byte
  // wants 3, only 2 are there, and each of the two is stepped over alone.
  if (n == 0 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Takes `n` from sequence_length, so the continuation bytes are already checked. A stray byte
// arrives with n == 1 and fails for being 0x80 or more.
bool valid_sequence_at(std::string_view s, size_t i, size_t n) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (n == 1) return c < 0x80;
  // The mask keeps the payload bits of the lead byte: 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  // Smallest code point that needs n bytes, indexed by n; anything below is an overlong form. C0
  // 80 decodes to 0, under 0x80, and is refused.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMin[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(charset.c_str(), &status));
  // U_FAILURE is true for errors alone, so a mere ICU warning still yields a converter.
  if (U_FAILURE(status)) return nullptr;
  return c;
}

}  // namespace

size_t char_count(std::string_view text) {
  size_t n = 0, i = 0;
  // Eight ASCII bytes at a time: padded C columns are mostly blanks.
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      // memcpy reads the word at any alignment, which matters because i can be any offset after a
      // multi-byte character. The mask tests the top bit of each byte, so byte order plays no
      // part.
      std::memcpy(&word, text.data() + i, 8);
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

// Gives text.size() when the text has fewer than n characters, so cut_chars then returns it whole.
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
  // Bytes left over mean that n characters were passed and the rest goes. Otherwise `chars` is the
  // full count: "ăb" with n = 4 ends at i = 3, chars = 2, and gets two blanks.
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

// ASCII texts are mapped by hand: most texts are, and ICU costs a
// conversion to UTF-16 and back.
std::string map_case(std::string_view text, bool upper) {
  if (is_ascii(text)) {
    const char from = upper ? 'a' : 'A', to = upper ? 'A' : 'a';
    std::string out(text);
    for (char& c : out)
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    return out;
  }
  // The root locale keeps the result independent of the machine's language settings. The length
  // can change: "ß" becomes "SS" in upper case.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_upper(std::string_view text) { return map_case(text, true); }

std::string to_lower(std::string_view text) { return map_case(text, false); }

std::string without_diacritics(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // Both normalizers are shared instances owned by ICU and must not be deleted. ICU calls do
  // nothing once `status` holds an error, so one check after the pair covers both.
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString decomposed =
      decompose->normalize(icu::UnicodeString::fromUTF8(
                               icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                           status);
  icu::UnicodeString kept;
  // Drops the combining marks U+0300 to U+036F that the decomposition split from their letters:
  // "ș" becomes s and U+0326, and s stays. A letter with no decomposition, such as "ł", passes
  // unchanged.
  for (int32_t i = 0; i < decomposed.length(); ++i)
    if (decomposed[i] < 0x300 || decomposed[i] > 0x36F) kept.append(decomposed[i]);
  // Composed again, so that what decomposes into more than letters and marks
  // (a Hangul syllable) is whole again.
  const icu::UnicodeString composed = compose->normalize(kept, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Returns a view into the caller's bytes, valid only as long as they are. Only the blank 0x20 is
// removed, not tabs or line ends.
std::string_view trim_right(std::string_view text) {
  size_t e = text.size();
  // Padded C columns end in long runs of blanks: eight at a time.
  constexpr uint64_t kBlanks = 0x2020202020202020ULL;
  for (uint64_t word; e >= 8; e -= 8) {
    std::memcpy(&word, text.data() + e - 8, 8);
    // This word holds something other than a blank, so the byte loop below has at most 7 blanks
    // left to take.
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

// Puts U+FFFD for each sequence that fails. A truncated "\xE2\x82" gives two of them, one per
// byte, while a complete but forbidden sequence such as ED A0 80 gives one. The result can
// therefore be longer than the input.
std::string make_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text, i);
    if (valid_sequence_at(text, i, n))
      out.append(text.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

// Refuses surrogates and values above 0x10FFFF, as valid_sequence_at does. For 0x219 the two-byte
// branch gives 0xC0 | 8 = C8 and 0x80 | 0x19 = 99.
std::optional<std::string> utf8_encode(uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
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

// The pivot of ucnv_convertEx: the UTF-16 between the two converters, kept
// between pieces with whatever a cut character left in it.
constexpr size_t kPivotUnits = 4096;

// pivot_source and pivot_target point into this object's own array, so a State must stay where it
// was built; moving it would leave them aimed at the old array. Hence it is held by pointer.
struct CharsetDecoder::State {
  Converter source;
  Converter utf8;
  UChar pivot[kPivotUnits];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  bool started = false;
};

CharsetDecoder::CharsetDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CharsetDecoder::~CharsetDecoder() = default;

std::unique_ptr<CharsetDecoder> CharsetDecoder::open(const std::string& charset,
                                                     Malformed malformed) {
  auto state = std::make_unique<State>();
  state->source = open_converter(charset);
  state->utf8 = open_converter("UTF-8");
  if (!state->source || !state->utf8) return nullptr;
  // Without this callback ICU's default stays in force, which substitutes for malformed input
  // instead of stopping.
  if (malformed == Malformed::kFail) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(state->source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return nullptr;
  }
  return std::unique_ptr<CharsetDecoder>(new CharsetDecoder(std::move(state)));
}

// Appends to `out` and keeps what was there. On failure `out` returns to its former length. Pass
// `last` only with the final piece: it tells ICU that an unfinished character is an error in the
// text, not one to be completed by the next piece.
bool CharsetDecoder::decode(std::string_view bytes, bool last, std::string& out) {
  // ICU refuses a source or target of 2 GiB or more in one call.
  constexpr size_t kMaxSpan = size_t{1} << 30;
  State& s = *state_;
  const size_t start = out.size();
  const char* source = bytes.data();
  const char* const source_end = source + bytes.size();
  // Most texts are mostly ASCII; the room doubles when it runs out.
  out.resize(start + bytes.size() + bytes.size() / 4 + 64);
  size_t used = start;
  for (;;) {
    const char* source_limit = source + std::min<size_t>(source_end - source, kMaxSpan);
    // Taken anew each round, since a resize may have moved the buffer.
    char* target = out.data() + used;
    char* target_limit = target + std::min(out.size() - used, kMaxSpan);
    UErrorCode status = U_ZERO_ERROR;
    // The reset flag is set on the first call alone; later resets would lose a character split
    // between pieces. The flush flag waits for the span that reaches the real end.
    ucnv_convertEx(s.utf8.get(), s.source.get(), &target, target_limit, &source, source_limit,
                   s.pivot, &s.pivot_source, &s.pivot_target, s.pivot + kPivotUnits, !s.started,
                   last && source_limit == source_end, &status);
    s.started = true;
    used = static_cast<size_t>(target - out.data());
    // Tested before the end of the source, because all input may be read while converted text
    // still waits in the pivot. If `out` is not full, only the capped span was, and the next round
    // opens another.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      if (used == out.size()) out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(status)) {
      out.resize(start);
      return false;
    }
    if (source == source_end) break;
  }
  out.resize(used);
  return true;
}

std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset) {
  std::unique_ptr<CharsetDecoder> decoder = CharsetDecoder::open(charset);
  std::string out;
  if (!decoder || !decoder->decode(bytes, true, out)) return std::nullopt;
  return out;
}

std::optional<std::string> encode_charset(std::string_view utf8, const std::string& charset,
                                          char substitute) {
  Converter c = open_converter(charset);
  if (!c) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const char sub[1] = {substitute};
  // ICU refuses a one-byte substitute for a charset whose characters take at least two bytes, and
  // the result is then empty.
  ucnv_setSubstChars(c.get(), sub, 1, &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // Four bytes for each UTF-16 unit and 16 spare. Should that be too little, extract reports an
  // overflow, which ends in nullopt rather than a cut text.
  std::string out(static_cast<size_t>(u.length()) * 4 + 16, '\0');
  int32_t n = u.extract(out.data(), static_cast<int32_t>(out.size()), c.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace tallevo
