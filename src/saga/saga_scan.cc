#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "saga/saga_internal.h"

namespace tallevo::saga {
namespace {

struct TagName {
  std::string_view text;  // in lower case, from '<' to the end of the name
  ElementKind kind;
  bool closing;
};

constexpr TagName kNames[] = {
    {"<antet", ElementKind::kHeader, false},
    {"</antet", ElementKind::kHeader, true},
    {"<continut", ElementKind::kLines, false},
    {"</continut", ElementKind::kLines, true},
};
// The longest name and the two characters of "/>" after it: a tag cut by
// the end of a piece shorter than this is looked at again with the next one.
constexpr size_t kLookahead = std::string_view("</continut").size() + 2;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `text` starts with `name` (lower case) in any ASCII letter case.
bool starts_with_name(std::string_view text, std::string_view name) {
  if (text.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// Whether the '<' at `p`, followed by four characters at least, may start
// one of kNames: the three letters after "<" or "</" start "antet" or
// "continut", in either case.
bool may_name(const char* p) {
  const char* name = p[1] == '/' ? p + 2 : p + 1;
  auto letter = [&](int i) { return static_cast<char>(name[i] | 0x20); };
  return (letter(0) == 'a' && letter(1) == 'n' && letter(2) == 't') ||
         (letter(0) == 'c' && letter(1) == 'o' && letter(2) == 'n');
}

// The first '<' from `p` on that may start one of kNames, or one too near
// `end` to tell; `end` when there is none. Most tags are the fields' own,
// which the letters after their '<' or '</' rule out: they are passed over
// sixteen bytes at a time where the processor allows.
const char* next_candidate(const char* p, const char* end) {
#if defined(__SSE2__)
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  auto is = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const __m128i lower = _mm_set1_epi8(0x20);
  // may_name() for sixteen places at once, which reads four bytes past them.
  for (; end - p >= 20; p += 16) {
    const __m128i after_slash = is(load(p + 1), '/');
    // The i-th letter of the name, in lower case if a letter.
    auto letter = [&](int i) {
      return _mm_or_si128(_mm_or_si128(_mm_and_si128(after_slash, load(p + 2 + i)),
                                       _mm_andnot_si128(after_slash, load(p + 1 + i))),
                          lower);
    };
    const __m128i l0 = letter(0), l1 = letter(1), l2 = letter(2);
    const __m128i antet = _mm_and_si128(_mm_and_si128(is(l0, 'a'), is(l1, 'n')), is(l2, 't'));
    const __m128i continut = _mm_and_si128(_mm_and_si128(is(l0, 'c'), is(l1, 'o')), is(l2, 'n'));
    const __m128i found = _mm_and_si128(is(load(p), '<'), _mm_or_si128(antet, continut));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0)
      return p + std::countr_zero(mask);
  }
#endif
  for (;; ++p) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (p == nullptr) return end;
    if (end - p < 5 || may_name(p)) return p;
  }
}

}  // namespace

bool ElementScanner::feed(std::string& piece, bool last, const Sink& sink) {
  // Drop what no element can still need: everything before the earliest
  // unclosed opening tag, the tag being read and the resume position.
  uint64_t keep = pos_;
  if (tag_) keep = std::min(keep, tag_->start);
  if (!headers_.empty()) keep = std::min(keep, headers_.front().start);
  if (!lines_.empty()) keep = std::min(keep, lines_.front().start);
  window_.erase(0, static_cast<size_t>(keep - base_));
  base_ = keep;
  if (window_.empty()) {
    window_.swap(piece);
  } else {
    window_.append(piece);
  }
  piece.clear();

  const char* begin = window_.data();
  const char* end = begin + window_.size();
  const char* p = begin + (pos_ - base_);
  auto at = [&](const char* q) { return base_ + static_cast<uint64_t>(q - begin); };
  auto view = [&](uint64_t from, uint64_t to) {
    return std::string_view(begin + (from - base_), static_cast<size_t>(to - from));
  };
  // Reports the elements that the closing tag from `from` to `to` ends.
  auto close = [&](ElementKind kind, uint64_t from, uint64_t to) {
    std::deque<Open>& opened = open(kind);
    for (const Open& o : opened) {
      if (!sink(
              Element{kind, view(o.start, to), o.length, static_cast<size_t>(to - from), o.start}))
        return false;
    }
    opened.clear();
    return true;
  };
  // An opening tag from `from` to `to`, "/>" at its end when `empty`.
  auto opening = [&](ElementKind kind, uint64_t from, uint64_t to, bool empty) {
    const size_t length = static_cast<size_t>(to - from);
    if (empty) return sink(Element{kind, view(from, to), length, 0, from});
    open(kind).push_back({from, length});
    return true;
  };

  while (p < end) {
    if (tag_) {
      const Tag tag = *tag_;
      if (!tag.closing) {
        const char* gt =
            static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
        if (gt == nullptr) {
          p = end;
          break;
        }
        p = gt + 1;
        tag_.reset();
        if (!opening(tag.kind, tag.start, at(p), gt[-1] == '/')) return false;
      } else {
        while (p < end && is_xml_space(*p)) ++p;
        if (p == end) break;
        tag_.reset();
        // Anything but '>' after the blanks: not a closing tag after all.
        if (*p == '>' && !close(tag.kind, tag.start, at(++p))) return false;
      }
      continue;
    }
    p = next_candidate(p, end);
    if (p == end) break;
    std::string_view rest(p, static_cast<size_t>(end - p));
    if (rest.size() < kLookahead && !last) break;
    const TagName* name = nullptr;
    for (const TagName& n : kNames) {
      if (starts_with_name(rest, n.text)) {
        name = &n;
        break;
      }
    }
    if (name == nullptr || rest.size() == name->text.size()) {
      ++p;
      continue;
    }
    const uint64_t start = at(p);
    const char* q = p + name->text.size();
    if (*q == '>') {
      p = q + 1;
      bool ok = name->closing ? close(name->kind, start, at(p))
                              : opening(name->kind, start, at(p), false);
      if (!ok) return false;
    } else if (is_xml_space(*q)) {
      tag_ = Tag{name->kind, name->closing, start};
      p = q + 1;
    } else if (!name->closing && *q == '/' && q + 1 < end && q[1] == '>') {
      p = q + 2;
      if (!opening(name->kind, start, at(p), true)) return false;
    } else {
      ++p;
    }
  }
  pos_ = at(p);
  if (last) {
    tag_.reset();
    headers_.clear();
    lines_.clear();
  }
  return true;
}

}  // namespace tallevo::saga
