// Regular expressions with the pattern syntax and the replace references of
// ECMAScript (ECMA-262, 3rd edition), over PCRE2.
//
// Texts and patterns are UTF-8; positions and lengths count characters.
// `\d`, `\w` and `\b` are ASCII, `\s` is Unicode white space and the line
// terminators, `.` matches every character but LF, CR, U+2028 and U+2029.
// Ignore case folds letters as ECMAScript does: an ASCII letter matches only
// its two cases (never U+017F or the Kelvin sign). A back reference to a
// group that has not matched matches the empty text. Global matching goes
// left to right without overlap; after an empty match the search moves on
// by one character. One difference remains: a group inside a repeated part
// keeps its text from an earlier repetition (ECMAScript resets it), so
// `(?:(a)|b)+` on "ab" gives group 1 "a" where ECMAScript gives none.
//
// Nothing throws: a pattern PCRE2 rejects (kRegexBadPattern), a text that is
// not UTF-8 (kRegexBadText) and a match that exceeds the backtracking or
// memory limits (kRegexTooCostly: a pattern too costly for the text, such as
// `(a+)+b` on a long run of a's) come back as a Status with PCRE2's code as
// its engine_code and PCRE2's message as its detail. So does an operation
// whose work over all its start positions outgrows a budget that rises with
// the lengths of the text and the pattern (`[0-9]+$` on a long run of digits
// followed by a letter rescans the run from every digit): kRegexTooCostly
// with PCRE2_ERROR_MATCHLIMIT.
//
//   auto re = Regex::compile("([A-Z]+)([0-9]+)$", {.global = true});
//   if (!re.ok()) return re.status();
//   auto out = re.value().replace("SB012", "$2-$1");  // "012-SB"
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status/status.h"

namespace tallevo {

struct RegexOptions {
  bool global = false;       // every match, not only the first
  bool multiline = false;    // ^ and $ also match just after / before a line terminator
  bool ignore_case = false;  // letters match without regard to case
};

// One match. The views point into the searched text, which must outlive them.
struct RegexMatch {
  std::string_view text;
  size_t position = 0;     // characters before the match
  size_t length = 0;       // characters in the match
  size_t byte_offset = 0;  // bytes before the match
  // Capturing groups 1..n in the order of their opening parentheses;
  // nullopt for a group that took no part in the match.
  std::vector<std::optional<std::string_view>> groups;
};

// A compiled pattern. Immutable once compiled; the const operations may run
// on several threads at once.
class Regex {
 public:
  // The compiled pattern, or PCRE2's code and message when it is rejected
  // (an invalid pattern, or one that is not UTF-8).
  static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Number of capturing groups in the pattern.
  size_t group_count() const;

  // The matches in `text`, left to right: all of them when global, else at
  // most the first. Fails when `text` is not UTF-8 or the search exceeds the
  // limits.
  Result<std::vector<RegexMatch>> match(std::string_view text) const;

  // `text` with every match (global) or the first match replaced by
  // `replacement`, in which $1..$99 stand for a group ($nn when there are at
  // least nn groups, else $n followed by a digit; a group that took no part
  // gives empty text), $& for the match, $` for the text before it, $' for
  // the text after it and $$ for one dollar sign; any other dollar stays as
  // it is. Fails as match() does.
  Result<std::string> replace(std::string_view text, std::string_view replacement) const;

 private:
  struct Compiled;
  explicit Regex(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tallevo
