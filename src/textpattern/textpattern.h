// Regular-expression helpers over the platform's ECMAScript regex component.
//
// Six stateless operations. Every call applies its pattern compiled with the
// options global and multi-line on (the last pattern of GetRegExp,
// GetRegExpAll, OccursRegExp and StrtranRegExp stays compiled on each
// thread, for the next call with it); ignore case is on only in strtranx
// with flag 1 and in StripNonAscii. Positions and lengths count characters.
// A pattern that the component rejects, a text that is not UTF-8 or a match
// too costly to finish gives the component's error (kRegexBadPattern,
// kRegexBadText, kRegexTooCostly) in place of the value; nothing throws.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/status/status.h"
#include "platform/table/arg.h"

namespace tallevo {

// The `occurrence`-th match (counted from 1; absent, 0 or not a number means
// 1) of `pattern` in `source`, or empty text when there are fewer matches.
Result<std::string> GetRegExp(const std::string& source, const std::string& pattern,
                              const Arg& occurrence = Arg());

// Where GetRegExpAll stores the matches: a list (resized to the matches) or
// a text variable (set to the matches joined by ",").
using RegExpItems = std::variant<std::vector<std::string>*, std::string*>;
// Number of matches; `items`, when given, receives them.
Result<int> GetRegExpAll(const std::string& source, const std::string& pattern,
                         std::optional<RegExpItems> items = std::nullopt);

// Number of matches. Note the order: the pattern comes first.
Result<int> OccursRegExp(const std::string& pattern, const std::string& text);

// `source` with every match replaced; `replacement` may use ECMAScript's
// references $1..$99, $&, $`, $' and $$.
Result<std::string> StrtranRegExp(const std::string& source, const std::string& pattern,
                                  const std::string& replacement);

// Evaluation mode of strtranx: evaluates `expression`, the replacement after
// its "=", in which each reference $i to group i of match k (both counted
// from 1) has become the name "k_i". `values` maps such names to the group
// texts (empty text for a group that took no part) for every match replaced
// so far in the call, so a group's text is never part of the expression's
// source. Returns the replacement text, or fills `error` and returns nullopt.
struct EvalError {
  int number = 0;
  std::string message;
};
using Evaluator = std::function<std::optional<std::string>(
    const std::string& expression, const std::map<std::string, std::string>& values,
    EvalError& error)>;

// Replaces matches `start` (default 1) to `number` (default -1, the last)
// of `pattern` in `text`, counted from 1; flag 1 ignores case. A text that
// is empty or only blanks, tabs, CR and LF comes back unchanged. With start
// at most 1, number -1 and no "=", the replacement takes ECMAScript's
// references (as StrtranRegExp). Otherwise each match is replaced on its
// own: "$" and a digit d stands for group d when the pattern has at least d
// groups ("$10" is group 1 and a 0), any other "$" stays, and a group's text
// is inserted as it is. A replacement beginning with "=" is an expression
// for `evaluator`, for every match on its own; a match whose evaluation
// fails, or every match when there is no evaluator (error 1), gets
// "[[ERROR #<number> <message>]]".
Result<std::string> strtranx(const std::string& text, const std::string& pattern,
                             const std::string& replacement, const Arg& start = Arg(),
                             const Arg& number = Arg(), const Arg& flag = Arg(),
                             const Evaluator& evaluator = nullptr);

// `source` with every character outside printable ASCII (32..126) replaced
// by `replacement` (default: removed).
Result<std::string> StripNonAscii(const std::string& source, const Arg& replacement = Arg());

}  // namespace tallevo
