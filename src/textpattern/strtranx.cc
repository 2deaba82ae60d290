// strtranx: replacement of a chosen range of matches, with per-match
// references and an optional evaluation of the replacement.
#include <algorithm>

#include "textpattern/textpattern.h"
#include "textpattern/textpattern_internal.h"

namespace tallevo {
namespace {

using textpattern_internal::whole;

bool only_white(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// `replacement` with every "$d" (1 <= d <= group_count) replaced by what
// `append_group(d, out)` appends. One pass over the replacement: the longest
// reference is one digit, since group 1 takes "$1" out of "$10" before group
// 10 is looked for, and inserted text is never searched again, so a group
// whose text holds "$2" arrives as it is.
template <typename AppendGroup>
std::string with_groups(std::string_view replacement, size_t group_count,
                        AppendGroup&& append_group) {
  std::string out;
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '1' &&
        replacement[i + 1] <= '9' && static_cast<size_t>(replacement[i + 1] - '0') <= group_count) {
      append_group(static_cast<size_t>(replacement[++i] - '0'), out);
    } else {
      out += c;
    }
  }
  return out;
}

std::string error_text(const EvalError& error) {
  return "[[ERROR #" + std::to_string(error.number) + " " + error.message + "]]";
}

}  // namespace

Result<std::string> strtranx(const std::string& text, const std::string& pattern,
                             const std::string& replacement, const Arg& start, const Arg& number,
                             const Arg& flag, const Evaluator& evaluator) {
  if (only_white(text)) return text;
  const bool ignore_case = flag.is_number() && flag.as_number(0) == 1;
  const bool evaluate = !replacement.empty() && replacement.front() == '=';
  const std::string_view used = std::string_view(replacement).substr(evaluate ? 1 : 0);
  const long long first = start.is_number() ? whole(start.as_number(1)) : 1;
  const long long last_wanted = number.is_number() ? whole(number.as_number(-1)) : -1;
  const Result<Regex> regex = textpattern_internal::compile(pattern, ignore_case);
  if (!regex.ok()) return regex.status();
  if (first <= 1 && last_wanted == -1 && !evaluate) return regex.value().replace(text, used);

  const auto found = regex.value().match(text);
  if (!found.ok()) return found.status();
  const std::vector<RegexMatch>& matches = found.value();
  const auto count = static_cast<long long>(matches.size());
  const long long last = last_wanted == -1 ? count : std::min(last_wanted, count);
  std::map<std::string, std::string> values;
  std::string out;
  size_t copied = 0;
  for (long long k = std::max(first, 1LL); k <= last; ++k) {
    const RegexMatch& m = matches[k - 1];
    std::string piece;
    if (!evaluate) {
      piece = with_groups(used, m.groups.size(), [&](size_t g, std::string& to) {
        if (m.groups[g - 1]) to += *m.groups[g - 1];
      });
    } else {
      const std::string prefix = std::to_string(k) + "_";
      for (size_t g = 1; g <= m.groups.size(); ++g)
        values[prefix + std::to_string(g)] = std::string(m.groups[g - 1].value_or(""));
      const std::string expression =
          with_groups(used, m.groups.size(),
                      [&](size_t g, std::string& to) { to += prefix + std::to_string(g); });
      EvalError error;
      std::optional<std::string> result;
      if (evaluator)
        result = evaluator(expression, values, error);
      else
        error = {1, "no evaluator for the expression"};
      piece = result ? std::move(*result) : error_text(error);
    }
    out.append(text, copied, m.byte_offset - copied);
    out += piece;
    copied = m.byte_offset + m.text.size();
  }
  out.append(text, copied);
  return out;
}

}  // namespace tallevo
