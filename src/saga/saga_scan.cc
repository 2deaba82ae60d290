#include <algorithm>
#include <cstring>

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

// Whether `c` is the first letter of one of kNames, in either case.
bool could_name(char c) {
  c = static_cast<char>(c | 0x20);
  return c == 'a' || c == 'c';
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
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (p == nullptr) {
      p = end;
      break;
    }
    std::string_view rest(p, static_cast<size_t>(end - p));
    if (rest.size() < kLookahead && !last) break;
    // Most tags are the fields' own: the letter after "<" or "</" rules
    // them out before any name is compared.
    if (rest.size() > 2 && !could_name(rest[1] == '/' ? rest[2] : rest[1])) {
      ++p;
      continue;
    }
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
