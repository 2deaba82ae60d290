/*
 * Finds the document element in the text around the header and line elements, and keeps in depth_
 * how many tags of its name are open. The reader is a state machine over single characters whose
 * state lives in the members, so a tag or comment may be split between calls. Calls must come in
 * text order, because an offset other than the end of the last text is taken as a skipped element.
 * The first start tag fixes the name, later tags count only if they match it in any ASCII case,
 * and kNoRoot is final.
 */
#include <algorithm>
#include <cstring>

#include "saga/saga_internal.h"

namespace tallevo::saga {
namespace {

bool ends_name(char c) { return is_xml_space(c) || c == '>' || c == '/'; }

}  // namespace

// In the loop, `continue` reads the same character again in the new state, while `break` moves
// past it.
void RootTracker::read(std::string_view text, uint64_t offset) {
  if (state_ == State::kNoRoot || text.empty()) return;
  if (offset != end_) {
    // An element lay between. Before the document element is known, an
    // element comes first and nothing encloses the elements; after, a tag
    // cut by the element is no tag.
    if (!named_) {
      state_ = State::kNoRoot;
      return;
    }
    state_ = State::kText;
  }
  // Moved on before the loop, so that the early returns below still count the whole text as read.
  end_ = offset + text.size();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p;
    switch (state_) {
      case State::kText:
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (p == nullptr) return;
        state_ = State::kMarkup;
        break;
      case State::kMarkup:
        closing_ = c == '/';
        matched_ = 0;
        state_ = c == '?' ? State::kInstruction : c == '!' ? State::kBang : State::kName;
        marks_ = 0;
        // The first letter of an opening tag's name is the name's.
        if (state_ == State::kName && !closing_) continue;
        break;
      case State::kName:
        if (c == '<') {
          // No tag after all.
          if (!named_) name_.clear();
          state_ = State::kText;
          continue;
        }
        if (!ends_name(c)) {
          if (!named_ && !closing_) {
            if (name_.size() == kLongestName) {
              state_ = State::kNoRoot;
              return;
            }
            name_ += ascii_lowered(c);
          } else if (!named_ || matched_ == name_.size() || ascii_lowered(c) != name_[matched_]) {
            state_ = State::kText;
          } else {
            ++matched_;
          }
          break;
        }
        if (!named_) {
          // A closing tag or a '<' without a name before any start tag is
          // not the document element.
          if (closing_ || name_.empty()) {
            name_.clear();
            state_ = State::kText;
            continue;
          }
          if (name_ == "antet" || name_ == "continut") {
            state_ = State::kNoRoot;
            return;
          }
          named_ = true;
          matched_ = name_.size();
        }
        // A name that stops short is another name: after a document element "saga", "<sag>" leaves
        // matched_ at 3 of 4.
        if (matched_ != name_.size()) {
          state_ = State::kText;
          continue;
        }
        state_ = closing_ ? State::kClosing : State::kOpening;
        empty_tag_ = false;
        continue;
      case State::kOpening:
        if (c == '>') {
          if (!empty_tag_) ++depth_;
          state_ = State::kText;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
          state_ = State::kQuoted;
        } else if (!is_xml_space(c)) {
          // The last character before '>' other than a blank decides, so a '/' followed by more
          // attributes does not make the tag empty.
          empty_tag_ = c == '/';
        }
        break;
      case State::kQuoted:
        if (c == quote_) {
          empty_tag_ = false;
          state_ = State::kOpening;
        }
        break;
      case State::kClosing:
        if (c == '>') {
          depth_ = std::max(depth_ - 1, 0);
        } else if (is_xml_space(c)) {
          break;
        }
        state_ = State::kText;
        if (c != '>') continue;
        break;
      case State::kInstruction:
        // Tested before marks_ is updated, while it still tells whether the previous character was
        // '?'. In "<?>" the one '?' only opens the instruction.
        if (c == '>' && marks_ == 1) state_ = State::kText;
        marks_ = c == '?';
        break;
      case State::kBang:
        if (c == '-' && ++marks_ == 2) {
          // The dashes that open a comment must not also close it: "<!-->" stays open.
          marks_ = 0;
          state_ = State::kComment;
        } else if (c != '-') {
          marks_ = 0;
          state_ = State::kDeclaration;
          continue;
        }
        break;
      case State::kComment:
        if (c == '>' && marks_ >= 2) state_ = State::kText;
        marks_ = c == '-' ? marks_ + 1 : 0;
        break;
      case State::kDeclaration:
        // Here marks_ is the bracket depth, so a '>' inside the "[...]" of a DOCTYPE does not end
        // it.
        if (c == '[') {
          ++marks_;
        } else if (c == ']') {
          marks_ = std::max(marks_ - 1, 0);
        } else if (c == '>' && marks_ == 0) {
          state_ = State::kText;
        }
        break;
      case State::kNoRoot:
        return;
    }
    ++p;
  }
}

}  // namespace tallevo::saga
