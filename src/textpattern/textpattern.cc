#include "textpattern/textpattern.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "textpattern/textpattern_internal.h"

namespace tallevo {
namespace textpattern_internal {

Result<Regex> compile(const std::string& pattern, bool ignore_case) {
  return Regex::compile(pattern, {.global = true, .multiline = true, .ignore_case = ignore_case});
}

long long whole(double number) {
  if (std::isnan(number)) return 0;
  return static_cast<long long>(std::trunc(std::clamp(number, -1e15, 1e15)));
}

}  // namespace textpattern_internal

using namespace textpattern_internal;

namespace {

// A compiled pattern with its source, kept until the program ends.
struct KeptPattern {
  std::string pattern;
  Regex regex;
};

// The first patterns compiled are kept for good, in the order they came, and
// found without a lock: a pattern applied to many texts in turn (an invoice
// number split per invoice, on the threads of a step) is compiled once and
// its threads share no lock or count to find it. Matching with it needs no
// lock either (Regex::match is const). Kept in no thread_local: an object
// with a destructor there can crash the exit of a thread on Windows (MinGW's
// emulated thread storage).
constexpr size_t kKeptPatterns = 16;
std::atomic<const KeptPattern*> kept[kKeptPatterns];

// The kept `pattern`, looked for from slot `from` on; else null, with `from`
// at the first empty slot (kKeptPatterns when there is none).
const KeptPattern* find_kept(const std::string& pattern, size_t& from) {
  for (; from < kKeptPatterns; ++from) {
    const KeptPattern* k = kept[from].load(std::memory_order_acquire);
    if (!k) break;
    if (k->pattern == pattern) return k;
  }
  return nullptr;
}

// `pattern` compiled as compile(pattern, false) gives it. Once the kept
// patterns are all taken, the last other one is kept for every thread.
// A pattern that the component rejects is not kept: its error comes back.
Result<std::shared_ptr<const Regex>> compiled(const std::string& pattern) {
  // The view of a kept pattern owns nothing: it stays for good.
  const auto view = [](const KeptPattern* k) {
    return std::shared_ptr<const Regex>(std::shared_ptr<const Regex>(), &k->regex);
  };
  size_t filled = 0;
  if (const KeptPattern* k = find_kept(pattern, filled)) return view(k);
  static std::mutex mutex;
  static std::string cached_pattern;
  static std::shared_ptr<const Regex> cached;
  std::lock_guard<std::mutex> lock(mutex);
  // Slots are filled under the lock only: those past `filled` may have been
  // since.
  if (const KeptPattern* k = find_kept(pattern, filled)) return view(k);
  if (filled < kKeptPatterns) {
    Result<Regex> regex = compile(pattern, false);
    if (!regex.ok()) return regex.status();
    const KeptPattern* k = new KeptPattern{pattern, std::move(regex).value()};
    kept[filled].store(k, std::memory_order_release);
    return view(k);
  }
  if (!cached || cached_pattern != pattern) {
    Result<Regex> regex = compile(pattern, false);
    if (!regex.ok()) return regex.status();
    cached = std::make_shared<const Regex>(std::move(regex).value());
    cached_pattern = pattern;
  }
  return cached;
}

// Every match of `pattern` in `source`, viewing `source`.
Result<std::vector<RegexMatch>> find_all(const std::string& pattern, const std::string& source) {
  Result<std::shared_ptr<const Regex>> regex = compiled(pattern);
  if (!regex.ok()) return regex.status();
  return regex.value()->match(source);
}

}  // namespace

Result<std::string> GetRegExp(const std::string& source, const std::string& pattern,
                              const Arg& occurrence) {
  const double n = occurrence.as_number(0);
  const long long wanted = n == 0 ? 1 : whole(n);
  const auto found = find_all(pattern, source);
  if (!found.ok()) return found.status();
  const std::vector<RegexMatch>& matches = found.value();
  if (wanted < 1 || static_cast<size_t>(wanted) > matches.size()) return std::string();
  return std::string(matches[wanted - 1].text);
}

Result<int> GetRegExpAll(const std::string& source, const std::string& pattern,
                         std::optional<RegExpItems> items) {
  const auto found = find_all(pattern, source);
  if (!found.ok()) return found.status();
  const std::vector<RegexMatch>& matches = found.value();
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

Result<int> OccursRegExp(const std::string& pattern, const std::string& text) {
  const auto found = find_all(pattern, text);
  if (!found.ok()) return found.status();
  return static_cast<int>(found.value().size());
}

Result<std::string> StrtranRegExp(const std::string& source, const std::string& pattern,
                                  const std::string& replacement) {
  Result<std::shared_ptr<const Regex>> regex = compiled(pattern);
  if (!regex.ok()) return regex.status();
  return regex.value()->replace(source, replacement);
}

Result<std::string> StripNonAscii(const std::string& source, const Arg& replacement) {
  // Everything but the blank (32) to the tilde (126); the range ")-_"
  // covers codes 41 to 95.
  static const std::string kNonPrintableAscii = "[^A-Za-z0-9 !\"#$%&'(\\)-_`{|}~]";
  return strtranx(source, kNonPrintableAscii, replacement.as_text(""), 1, Arg(), 1);
}

}  // namespace tallevo
