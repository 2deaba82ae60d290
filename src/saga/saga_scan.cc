#include <algorithm>
#include <cstring>

#include "saga/saga_internal.h"

namespace tallevo::saga {
namespace {

constexpr std::string_view kOpenHeader = "<antet>";
constexpr std::string_view kCloseHeader = "</antet>";
constexpr std::string_view kOpenLines = "<continut>";
constexpr std::string_view kCloseLines = "</continut>";
constexpr size_t kLongestTag = kCloseLines.size();

// Whether `text` starts with `tag` (lower case) in any ASCII letter case.
bool starts_with_tag(std::string_view text, std::string_view tag) {
  if (text.size() < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tag[i]) return false;
  }
  return true;
}

}  // namespace

bool ElementScanner::feed(std::string& piece, bool last, const Sink& sink) {
  // Drop what no element can still need: everything before the earliest
  // unclosed opening tag and the resume position.
  uint64_t keep = pos_;
  if (!open_headers_.empty()) keep = std::min(keep, open_headers_.front());
  if (!open_lines_.empty()) keep = std::min(keep, open_lines_.front());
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
  auto close = [&](std::deque<uint64_t>& open, ElementKind kind, const char* tag_end) {
    for (uint64_t start : open) {
      size_t from = static_cast<size_t>(start - base_);
      if (!sink(kind, std::string_view(begin + from, static_cast<size_t>(tag_end - begin) - from)))
        return false;
    }
    open.clear();
    return true;
  };
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (p == nullptr) {
      p = end;
      break;
    }
    std::string_view rest(p, static_cast<size_t>(end - p));
    // A tag cut by the end of the piece is looked at again with the next one.
    if (rest.size() < kLongestTag && !last) break;
    if (starts_with_tag(rest, kOpenHeader)) {
      open_headers_.push_back(at(p));
      p += kOpenHeader.size();
    } else if (starts_with_tag(rest, kCloseHeader)) {
      p += kCloseHeader.size();
      if (!close(open_headers_, ElementKind::kHeader, p)) return false;
    } else if (starts_with_tag(rest, kOpenLines)) {
      open_lines_.push_back(at(p));
      p += kOpenLines.size();
    } else if (starts_with_tag(rest, kCloseLines)) {
      p += kCloseLines.size();
      if (!close(open_lines_, ElementKind::kLines, p)) return false;
    } else {
      ++p;
    }
  }
  pos_ = at(p);
  if (last) {
    open_headers_.clear();
    open_lines_.clear();
  }
  return true;
}

}  // namespace tallevo::saga
