// Shared by the helpers (textpattern.cc) and strtranx (strtranx.cc): the
// regex component with the options every helper sets, and its failures
// turned into RegexError.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/regex/regex.h"
#include "textpattern/textpattern.h"

namespace tallevo::textpattern_internal {

// `pattern` compiled with global and multi-line on. Throws RegexError when
// the component rejects it.
Regex compile(const std::string& pattern, bool ignore_case);

// Every match of `regex` in `text`, viewing `text`. Throws RegexError when a
// match fails (too costly, or the text is not UTF-8).
std::vector<RegexMatch> find_all(const Regex& regex, std::string_view text);

// `text` with every match replaced, with ECMAScript's references. Throws
// RegexError as find_all does.
std::string replace_all(const Regex& regex, std::string_view text, std::string_view replacement);

// The whole part of a number argument, clamped to +-1e15 (0 for NaN).
long long whole(double number);

}  // namespace tallevo::textpattern_internal
