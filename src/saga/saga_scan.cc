#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#if defined(__x86_64__)
#include <immintrin.h>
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
// How much of a piece's start is joined at first to the text kept from the
// pieces before: enough for the rest of an element of a usual size.
constexpr size_t kJoinBytes = 16 << 10;

// Whether `text` starts with `name` (lower case) in any ASCII letter case.
bool starts_with_name(std::string_view text, std::string_view name) {
  if (text.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (ascii_lowered(text[i]) != name[i]) return false;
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
// `end` to tell; `end` when there is none. One character in about twenty is
// a '<', most of them of the fields' own tags, which the letters after
// their '<' or '</' rule out: where the processor has AVX2 they are passed
// over thirty-two places at a time, may_name() tested for all of them at once.
#if defined(__x86_64__)
#define TALLEVO_AVX2 __attribute__((target("avx2")))

TALLEVO_AVX2 __m256i load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
TALLEVO_AVX2 __m256i is(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}
TALLEVO_AVX2 __m256i lowered(const char* at) {
  return _mm256_or_si256(load32(at), _mm256_set1_epi8(0x20));
}
// Where the lowered letters a, b, c spell "ant" or "con".
TALLEVO_AVX2 __m256i is_name(__m256i a, __m256i b, __m256i c) {
  return _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(is(a, 'a'), is(b, 'n')), is(c, 't')),
                         _mm256_and_si256(_mm256_and_si256(is(a, 'c'), is(b, 'o')), is(c, 'n')));
}

TALLEVO_AVX2 const char* next_candidate_avx2(const char* p, const char* end) {
  // Reads four bytes past the thirty-two places.
  for (; end - p >= 36; p += 32) {
    const __m256i lt = is(load32(p), '<');
    if (_mm256_testz_si256(lt, lt)) continue;
    const __m256i l1 = lowered(p + 1), l2 = lowered(p + 2), l3 = lowered(p + 3);
    const __m256i named =
        _mm256_or_si256(is_name(l1, l2, l3),
                        _mm256_and_si256(is(load32(p + 1), '/'), is_name(l2, l3, lowered(p + 4))));
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(lt, named)));
    if (mask != 0) return p + std::countr_zero(mask);
  }
  return p;
}
#endif

const char* next_candidate(const char* p, const char* end) {
#if defined(__x86_64__)
  static const bool kAvx2 = __builtin_cpu_supports("avx2");
  if (kAvx2) p = next_candidate_avx2(p, end);
#endif
  for (;; ++p) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (p == nullptr) return end;
    if (end - p < 5 || may_name(p)) return p;
  }
}

}  // namespace

std::shared_ptr<const std::string> SparePieces::share(const std::shared_ptr<SparePieces>& spares,
                                                      std::string piece) {
  auto* text = new std::string(std::move(piece));
  const uint64_t size = text->size();
  {
    std::lock_guard lock(spares->mutex_);
    spares->held_ += size;
  }
  // The spares are kept alive by the pieces that may come back to them.
  return std::shared_ptr<const std::string>(text, [spares, size](std::string* gone) {
    {
      std::lock_guard lock(spares->mutex_);
      spares->held_ -= size;
      if (spares->spare_.size() < kKept) spares->spare_.push_back(std::move(*gone));
    }
    delete gone;
  });
}

uint64_t SparePieces::held() {
  std::lock_guard lock(mutex_);
  return held_;
}

std::string SparePieces::take() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  std::string piece = std::move(spare_.back());
  spare_.pop_back();
  return piece;
}

bool ElementScanner::feed(std::string& piece, bool last, const Sink& sink) {
  const std::shared_ptr<const std::string> buffer = SparePieces::share(spares_, std::move(piece));
  piece = spares_->take();
  // Past the bytes that may be held, the elements are copied by whoever
  // keeps them instead: pieces with few elements in them would add up.
  const std::shared_ptr<const std::string> given =
      spares_->held() <= held_bytes_ ? buffer : nullptr;
  const uint64_t piece_base = end_;
  end_ += buffer->size();
  if (!window_.empty()) {
    // The text kept from before is joined with as much of the piece's start
    // as the elements open in it need: only that much is copied, the rest of
    // the piece is scanned where it was read.
    size_t taken = 0;
    for (size_t step = kJoinBytes;; step *= 2) {
      const size_t more = std::min(step, buffer->size() - taken);
      window_.append(*buffer, taken, more);
      taken += more;
      if (taken == buffer->size()) {
        if (!scan(window_, base_, nullptr, last, std::nullopt, sink)) return false;
        keep(window_, base_, last);
        return true;
      }
      if (!scan(window_, base_, nullptr, false, piece_base, sink)) return false;
      if (pos_ >= piece_base && !tag_ && headers_.empty() && lines_.empty()) break;
    }
    window_.clear();
  }
  if (!scan(*buffer, piece_base, given, last, std::nullopt, sink)) return false;
  keep(*buffer, piece_base, last);
  return true;
}

void ElementScanner::keep(std::string_view text, uint64_t base, bool last) {
  if (last) {
    tag_.reset();
    headers_.clear();
    lines_.clear();
    window_.clear();
    base_ = end_;
    return;
  }
  // What no element can still need goes: everything before the earliest
  // unclosed opening tag, the tag being read and the resume position.
  uint64_t from = pos_;
  if (tag_) from = std::min(from, tag_->start);
  if (!headers_.empty()) from = std::min(from, headers_.front().start);
  if (!lines_.empty()) from = std::min(from, lines_.front().start);
  if (text.data() == window_.data()) {
    window_.erase(0, static_cast<size_t>(from - base));
  } else {
    window_.assign(text.substr(static_cast<size_t>(from - base)));
  }
  base_ = from;
}

bool ElementScanner::scan(std::string_view text, uint64_t base,
                          const std::shared_ptr<const std::string>& piece, bool last,
                          std::optional<uint64_t> stop, const Sink& sink) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin + (pos_ - base);
  auto at = [&](const char* q) { return base + static_cast<uint64_t>(q - begin); };
  auto view = [&](uint64_t from, uint64_t to) {
    return std::string_view(begin + (from - base), static_cast<size_t>(to - from));
  };
  // Reports the elements that the closing tag from `from` to `to` ends.
  auto close = [&](ElementKind kind, uint64_t from, uint64_t to) {
    std::deque<Open>& opened = open(kind);
    if (opened.empty()) return true;
    for (const Open& o : opened) {
      if (!sink(Element{kind, view(o.start, to), o.length, static_cast<size_t>(to - from), o.start,
                        piece}))
        return false;
    }
    opened.clear();
    gap_from_ = to;
    return true;
  };
  // An opening tag from `from` to `to`, "/>" at its end when `empty`.
  auto opening = [&](ElementKind kind, uint64_t from, uint64_t to, bool empty) {
    const size_t length = static_cast<size_t>(to - from);
    const bool outside = headers_.empty() && lines_.empty();
    if (outside) read_gap(text, base, from);
    if (empty) {
      if (!sink(Element{kind, view(from, to), length, 0, from, piece})) return false;
      if (outside) gap_from_ = to;
      return true;
    }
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
    if (stop && at(p) >= *stop && headers_.empty() && lines_.empty()) break;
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
  // The text up to the tag being read, or at the end all of it, elements
  // never closed included, is given to the root's tracker.
  if (last) {
    read_gap(text, base, at(end));
  } else if (headers_.empty() && lines_.empty()) {
    read_gap(text, base, tag_ ? std::min(pos_, tag_->start) : pos_);
  }
  return true;
}

void ElementScanner::read_gap(std::string_view text, uint64_t base, uint64_t to) {
  if (to <= gap_from_) return;
  root_.read(
      text.substr(static_cast<size_t>(gap_from_ - base), static_cast<size_t>(to - gap_from_)),
      gap_from_);
  gap_from_ = to;
}

}  // namespace tallevo::saga
