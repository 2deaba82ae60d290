// Text in UTF-8, as every table of the run holds it.
//
// Widths, cuts, lengths and positions count characters (code points), never
// bytes, and never split a UTF-8 sequence. Case mapping is Unicode-aware
// (ă â î ș ț ş ţ become Ă Â Î Ș Ț Ş Ţ). "Blanks" are spaces.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tallevo {

// Number of characters; an invalid byte counts as one character.
size_t char_count(std::string_view text);
// Byte offset of character `n` (text.size() when the text is shorter).
size_t byte_offset_of_char(std::string_view text, size_t n);
// The first `n` characters.
std::string cut_chars(std::string_view text, size_t n);
// Exactly `n` characters: cut, or padded with spaces on the right.
std::string pad_or_cut(std::string_view text, size_t n);
void pad_or_cut_in_place(std::string& text, size_t n);

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
// Letters without their diacritical marks (the combining marks U+0300 to
// U+036F of each letter's canonical decomposition): "ȚaraȘi" gives
// "TaraSi", "Dată" "Data". Other characters stay as they are; an invalid
// sequence becomes U+FFFD.
std::string without_diacritics(std::string_view text);
// ASCII-only lower case, for file extensions and part names.
std::string ascii_lower(std::string_view text);

// The blanks of XML: space, tab, CR and LF.
inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Spaces removed at both ends / at the right / at the left.
std::string_view trim(std::string_view text);
std::string_view trim_right(std::string_view text);
std::string_view trim_left(std::string_view text);

// The run-wide equality of the relational steps: equal once trailing spaces
// are set aside; letter case counts; no prefix match.
bool relational_equal(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view text);
// Invalid sequences replaced by U+FFFD.
std::string make_valid_utf8(std::string_view text);
// UTF-8 encoding of a code point; nullopt for surrogates and values past U+10FFFF.
std::optional<std::string> utf8_encode(uint32_t code_point);

// Converts bytes in the named charset ("UTF-8", "windows-1250",
// "ISO-8859-2", ...) to UTF-8. Returns nullopt when the charset is unknown.
std::optional<std::string> decode_charset(std::string_view bytes, const std::string& charset);

// Converts bytes in a named charset to UTF-8 piece by piece, so that a text
// of any length is converted in pieces of any size: a character that the end
// of a piece cuts is completed by the next piece.
class CharsetDecoder {
 public:
  // What becomes of bytes that are no character of the charset (in UTF-16,
  // a lone surrogate or an odd byte at the end).
  enum class Malformed { kReplace, kFail };

  // Returns nullptr when the charset is unknown. With Malformed::kReplace
  // such bytes become U+FFFD; with kFail, decode() fails on them.
  static std::unique_ptr<CharsetDecoder> open(const std::string& charset,
                                              Malformed malformed = Malformed::kReplace);
  ~CharsetDecoder();
  CharsetDecoder(const CharsetDecoder&) = delete;
  CharsetDecoder& operator=(const CharsetDecoder&) = delete;

  // Appends the UTF-8 form of `bytes` to `out`. `last` marks the last piece;
  // a character still incomplete at its end is malformed. Returns false,
  // with `out` as it was, when the conversion fails.
  [[nodiscard]] bool decode(std::string_view bytes, bool last, std::string& out);

 private:
  struct State;
  explicit CharsetDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
// Converts UTF-8 to the named single-byte charset; a character that it lacks
// becomes `substitute`. Returns nullopt when the charset is unknown.
std::optional<std::string> encode_charset(std::string_view utf8, const std::string& charset,
                                          char substitute = '?');

}  // namespace tallevo
