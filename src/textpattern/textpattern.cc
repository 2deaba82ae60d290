#include "textpattern/textpattern.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "textpattern/textpattern_internal.h"

namespace tallevo {
namespace textpattern_internal {
namespace {

template <typename T>
T value_or_throw(RegexResult<T>&& result) {
  if (!result.ok()) throw RegexError(result.failure().code, result.failure().message);
  return std::move(result).value();
}

}  // namespace

Regex compile(const std::string& pattern, bool ignore_case) {
  return value_or_throw(
      Regex::compile(pattern, {.global = true, .multiline = true, .ignore_case = ignore_case}));
}

std::vector<RegexMatch> find_all(const Regex& regex, std::string_view text) {
  return value_or_throw(regex.match(text));
}

std::string replace_all(const Regex& regex, std::string_view text, std::string_view replacement) {
  return value_or_throw(regex.replace(text, replacement));
}

long long whole(double number) {
  if (std::isnan(number)) return 0;
  return static_cast<long long>(std::trunc(std::clamp(number, -1e15, 1e15)));
}

}  // namespace textpattern_internal

using namespace textpattern_internal;

namespace {

// `pattern` compiled as compile(pattern, false) gives it. The last one is
// kept for every thread, so that a pattern applied to many texts in turn (an
// invoice number split per invoice, on the threads of a step) is compiled
// once; matching with it needs no lock (Regex::match is const). Kept in no
// thread_local: an object with a destructor there can crash the exit of a
// thread on Windows (MinGW's emulated thread storage).
std::shared_ptr<const Regex> compiled(const std::string& pattern) {
  static std::mutex mutex;
  static std::string cached_pattern;
  static std::shared_ptr<const Regex> cached;
  std::lock_guard<std::mutex> lock(mutex);
  if (!cached || cached_pattern != pattern) {
    cached = std::make_shared<const Regex>(compile(pattern, false));
    cached_pattern = pattern;
  }
  return cached;
}

}  // namespace

std::string GetRegExp(const std::string& source, const std::string& pattern,
                      const Arg& occurrence) {
  const double n = occurrence.as_number(0);
  const long long wanted = n == 0 ? 1 : whole(n);
  const auto matches = find_all(*compiled(pattern), source);
  if (wanted < 1 || static_cast<size_t>(wanted) > matches.size()) return "";
  return std::string(matches[wanted - 1].text);
}

int GetRegExpAll(const std::string& source, const std::string& pattern,
                 std::optional<RegExpItems> items) {
  const auto matches = find_all(*compiled(pattern), source);
  if (items) {
    if (auto* list = std::get_if<std::vector<std::string>*>(&*items)) {
      (*list)->clear();
      for (const RegexMatch& m : matches) (*list)->emplace_back(m.text);
    } else {
      std::string& joined = *std::get<std::string*>(*items);
      joined.clear();
      for (const RegexMatch& m : matches) {
        if (&m != &matches.front()) joined += ',';
        joined += m.text;
      }
    }
  }
  return static_cast<int>(matches.size());
}

int OccursRegExp(const std::string& pattern, const std::string& text) {
  return static_cast<int>(find_all(*compiled(pattern), text).size());
}

std::string StrtranRegExp(const std::string& source, const std::string& pattern,
                          const std::string& replacement) {
  return replace_all(*compiled(pattern), source, replacement);
}

std::string StripNonAscii(const std::string& source, const Arg& replacement) {
  // Everything but the blank (32) to the tilde (126); the range ")-_"
  // covers codes 41 to 95.
  static const std::string kNonPrintableAscii = "[^A-Za-z0-9 !\"#$%&'(\\)-_`{|}~]";
  return strtranx(source, kNonPrintableAscii, replacement.as_text(""), 1, Arg(), 1);
}

}  // namespace tallevo
