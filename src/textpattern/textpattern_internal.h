// Shared by the helpers (textpattern.cc) and strtranx (strtranx.cc): the
// regex component with the options every helper sets.
#pragma once

#include <string>

#include "platform/regex/regex.h"
#include "textpattern/textpattern.h"

namespace tallevo::textpattern_internal {

// `pattern` compiled with global and multi-line on, or the component's
// error when it rejects it.
Result<Regex> compile(const std::string& pattern, bool ignore_case);

// The whole part of a number argument, clamped to +-1e15 (0 for NaN).
long long whole(double number);

}  // namespace tallevo::textpattern_internal
