// Regular-expression helpers over the platform's ECMAScript regex component.
//
// Six stateless operations. Every call compiles its own pattern with the
// options global and multi-line on; ignore case is on only in strtranx with
// flag 1 and in StripNonAscii. Positions and lengths count characters.
// A pattern that the component rejects, or a match too costly to finish,
// throws RegexError; the operations do not catch it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/arg.h"

namespace tallevo {

class RegexError : public std::runtime_error {
 public:
  RegexError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The `occurrence`-th match (counted from 1; absent, 0 or not a number means
// 1) of `pattern` in `source`, or empty text when there are fewer matches.
std::string GetRegExp(const std::string& source, const std::string& pattern,
                      const Arg& occurrence = Arg());

// Where GetRegExpAll stores the matches: a list (resized to the matches) or
// a text variable (set to the matches joined by ",").
using RegExpItems = std::variant<std::vector<std::string>*, std::string*>;
// Number of matches; `items`, when given, receives them.
int GetRegExpAll(const std::string& source, const std::string& pattern,
                 std::optional<RegExpItems> items = std::nullopt);

// Number of matches. Note the order: the pattern comes first.
int OccursRegExp(const std::string& pattern, const std::string& text);

// `source` with every match replaced; `replacement` may use ECMAScript's
// references $1..$99, $&, $`, $' and $$.
std::string StrtranRegExp(const std::string& source, const std::string& pattern,
                          const std::string& replacement);

// Evaluation mode of strtranx: evaluates `expression`, in which each group
// reference has become a variable name; `values` maps those names to the
// group texts. Returns the text, or sets `error_number` and `error_message`
// and returns nullopt.
struct EvalError {
  int number = 0;
  std::string message;
};
using Evaluator = std::function<std::optional<std::string>(
    const std::string& expression, const std::map<std::string, std::string>& values,
    EvalError& error)>;

// Replaces matches `start` (default 1) to `number` (default -1, the last) of
// `pattern` in `text`; flag 1 ignores case. A replacement beginning with "="
// is an expression for `evaluator` (without one, every such match gets the
// error text). A null/empty/all-white text comes back unchanged.
std::string strtranx(const std::string& text, const std::string& pattern,
                     const std::string& replacement, const Arg& start = Arg(),
                     const Arg& number = Arg(), const Arg& flag = Arg(),
                     const Evaluator& evaluator = nullptr);

// `source` with every character outside printable ASCII (32..126) replaced
// by `replacement` (default: removed).
std::string StripNonAscii(const std::string& source, const Arg& replacement = Arg());

}  // namespace tallevo
