// Shared by the stages of the regex component: the code-point sets
// (regex_charset.cc) and the pattern translation (regex_translate.cc), the
// replace template (regex_replace.cc) and the PCRE2 glue (regex.cc).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/regex/regex.h"

namespace tallevo::regex_internal {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// The code point as a PCRE2 escape, \x{hex}.
std::string escaped(char32_t c);

// A set of code points, kept as sorted, disjoint, non-adjacent ranges.
class CharSet {
 public:
  using Range = std::pair<char32_t, char32_t>;  // first <= second, both inclusive

  CharSet() = default;
  CharSet(std::initializer_list<Range> ranges);

  void add(char32_t lo, char32_t hi);
  void add(char32_t c) { add(c, c); }
  void add(const CharSet& other);

  bool empty() const { return ranges_.empty(); }
  bool contains(char32_t c) const;
  // Every code point up to U+10FFFF that is not in the set.
  CharSet complement() const;
  // The code points of the set from `lo` to `hi`.
  CharSet intersect(char32_t lo, char32_t hi) const;
  CharSet without(char32_t c) const;
  // The set with the other case of each ASCII letter in it added.
  CharSet with_ascii_cases() const;
  // A PCRE2 class of the set without the surrogates; "(?!)", which never
  // matches, for an empty set.
  std::string to_pcre2() const;

 private:
  void normalize();

  std::vector<Range> ranges_;
};

// A PCRE2 pattern (for UTF mode, without PCRE2_CASELESS or PCRE2_MULTILINE)
// that matches what the ECMAScript `pattern` matches with the given options,
// or a PCRE2 compile error code (error_code != 0) for a fault that the
// translation finds itself: a trailing backslash, an unterminated class, a
// range out of order. REQUIRES: `pattern` is valid UTF-8.
struct Translation {
  std::string pattern;
  int error_code = 0;
};
Translation translate_pattern(std::string_view pattern, bool multiline, bool ignore_case);

// One piece of a parsed replace template.
struct ReplacementPiece {
  enum class Kind { kLiteral, kGroup, kMatch, kBefore, kAfter };
  Kind kind = Kind::kLiteral;
  std::string_view literal;  // kLiteral: a view into the template
  size_t group = 0;          // kGroup: 1..group_count
};

// `replacement` cut into its literal runs and references, for a pattern with
// `group_count` groups. The pieces view `replacement`.
std::vector<ReplacementPiece> parse_replacement(std::string_view replacement, size_t group_count);

// Appends the expansion of `pieces` for `match`, found in `text`, to `out`.
void append_replacement(const std::vector<ReplacementPiece>& pieces, std::string_view text,
                        const RegexMatch& match, std::string& out);

}  // namespace tallevo::regex_internal
