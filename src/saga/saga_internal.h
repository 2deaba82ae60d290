// The stages of the SAGA export reader: the export's text, delivered in
// pieces, and the scanner that finds the header and line-group elements.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/env.h"

namespace tallevo::saga {

// The export's text in UTF-8. Its bytes are read by the byte-order mark,
// else by the encoding that the XML declaration names, else as UTF-8. A
// UTF-8 export arrives in pieces of a few megabytes; any other is read and
// converted whole, as one piece.
class ExportText {
 public:
  // Opens the export. Returns nullptr and sets `message` (the text of the
  // warning to show) when it cannot be opened or read, or names an encoding
  // that is not known.
  static std::unique_ptr<ExportText> open(Env& env, const std::string& path, std::string& message);
  // Use open().
  ExportText(std::unique_ptr<ReadableFile> file, uint64_t size);

  // Replaces `piece` with the next stretch of text. Returns false on a read error.
  [[nodiscard]] bool next(std::string& piece);
  bool at_end() const { return first_.empty() && offset_ >= size_; }
  // Bytes of the file read so far, and in all.
  uint64_t offset() const { return offset_; }
  uint64_t size() const { return size_; }

 private:
  std::unique_ptr<ReadableFile> file_;
  uint64_t size_;
  uint64_t offset_ = 0;
  std::string first_;  // the first piece, read while looking for the encoding
};

// The encoding that an XML declaration at the very start of `text` names,
// or empty text when there is none.
std::string declared_encoding(std::string_view text);

enum class ElementKind { kHeader, kLines };

// Finds the elements "<antet>" ... "</antet>" and "<continut>" ...
// "</continut>" in a text fed in pieces. Tags are matched without regard to
// ASCII letter case and only in exactly this form. An element runs from an
// opening tag to the first closing tag after it; an opening tag with no
// closing tag after it gives nothing. The text is scanned once: no position
// is looked at twice, and only the stretch from the earliest unclosed opening
// tag is kept between pieces.
class ElementScanner {
 public:
  // Receives each element, tags included, in the order of the closing tags
  // (elements closed by the same tag in the order of their opening tags).
  // The view is valid during the call. Returning false stops the scan.
  using Sink = std::function<bool(ElementKind, std::string_view)>;

  // Adds `piece` (which it may take over, leaving it empty) to the text and
  // reports the elements completed so far; `last` marks the end of the text.
  // Returns false as soon as the sink does.
  [[nodiscard]] bool feed(std::string& piece, bool last, const Sink& sink);

 private:
  std::string window_;  // the text from absolute offset base_ on
  uint64_t base_ = 0;
  uint64_t pos_ = 0;  // absolute offset where the search for '<' resumes
  std::deque<uint64_t> open_headers_;
  std::deque<uint64_t> open_lines_;
};

}  // namespace tallevo::saga
