// Sets of code points for the pattern translation.
#include <algorithm>
#include <cstdio>

#include "platform/regex/regex_internal.h"

namespace tallevo::regex_internal {

std::string escaped(char32_t c) {
  // The longest code point, U+10FFFF, gives \x{10ffff}: ten characters and the terminator, well
  // within the buffer.
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
  return buf;
}

CharSet::CharSet(std::initializer_list<Range> ranges) : ranges_(ranges) { normalize(); }

void CharSet::add(char32_t lo, char32_t hi) {
  // May leave ranges_ unsorted or overlapping for a moment. normalize() must run before anything
  // else reads them, as complement() relies on their order.
  ranges_.emplace_back(lo, hi);
  normalize();
}

void CharSet::add(const CharSet& other) {
  ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
  normalize();
}

bool CharSet::contains(char32_t c) const {
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [c](const Range& r) { return r.first <= c && c <= r.second; });
}

// Collects the gaps between the ranges, with `next` as the first code point not yet accounted for.
// The set 0x30-0x39 gives 0-0x2F and 0x3A-0x10FFFF.
CharSet CharSet::complement() const {
  CharSet out;
  char32_t next = 0;
  for (auto [lo, hi] : ranges_) {
    if (lo > next) out.ranges_.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  // A last range that ends at U+10FFFF leaves next at 0x110000, so no tail is added.
  if (next <= kMaxCodePoint) out.ranges_.emplace_back(next, kMaxCodePoint);
  return out;
}

CharSet CharSet::intersect(char32_t lo, char32_t hi) const {
  CharSet out;
  // Clipping keeps the order and the gaps of the ranges, so the result needs no normalize().
  for (auto [a, b] : ranges_)
    if (a <= hi && b >= lo) out.ranges_.emplace_back(std::max(a, lo), std::min(b, hi));
  return out;
}

CharSet CharSet::without(char32_t c) const {
  CharSet out;
  for (auto [lo, hi] : ranges_) {
    if (c < lo || c > hi) {
      out.ranges_.emplace_back(lo, hi);
      continue;
    }
    // Splits the one range that holds `c`: a-c without b leaves a-a and c-c, and a range of just
    // `c` vanishes.
    if (lo < c) out.ranges_.emplace_back(lo, c - 1);
    if (c < hi) out.ranges_.emplace_back(c + 1, hi);
  }
  return out;
}

CharSet CharSet::with_ascii_cases() const {
  CharSet out = *this;
  // Reads ranges_ while appending to the copy; appending to the vector being walked would
  // invalidate the loop's iterators.
  for (auto [lo, hi] : ranges_) {
    for (char32_t c = lo; c <= hi && c < 0x80; ++c) {
      if (c >= 'a' && c <= 'z') out.ranges_.emplace_back(c - 'a' + 'A', c - 'a' + 'A');
      if (c >= 'A' && c <= 'Z') out.ranges_.emplace_back(c - 'A' + 'a', c - 'A' + 'a');
    }
  }
  out.normalize();
  return out;
}

std::string CharSet::to_pcre2() const {
  std::string out = "[";
  auto append = [&out](char32_t lo, char32_t hi) {
    out += escaped(lo);
    if (hi != lo) out += "-" + escaped(hi);
  };
  // UTF mode rejects the surrogates, which no UTF-8 text holds anyway.
  for (auto [lo, hi] : ranges_) {
    // A range across the surrogates is cut in two: D000-F000 becomes D000-D7FF and E000-F000. One
    // wholly inside them adds nothing.
    if (lo < 0xD800) append(lo, std::min<char32_t>(hi, 0xD7FF));
    if (hi > 0xDFFF) append(std::max<char32_t>(lo, 0xE000), hi);
  }
  // Only the opening bracket was written: the set is empty or holds nothing but surrogates.
  if (out.size() == 1) return "(?!)";
  return out + "]";
}

void CharSet::normalize() {
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<Range> merged;
  for (const Range& r : ranges_) {
    // The + 1 also joins neighbours, so a-c and d-f become a-f. The max keeps a-z whole when b-c,
    // which it contains, comes next.
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  ranges_ = std::move(merged);
}

}  // namespace tallevo::regex_internal
