// The stages of the SAGA export reader: the export's text, delivered in
// pieces, the scanner that finds the header and line-group elements, and
// their conversion into rows, on the calling thread or on several.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/env.h"
#include "platform/core/table.h"
#include "platform/core/text.h"
#include "platform/xml/xml_table.h"

namespace tallevo::saga {

// The export's text in UTF-8, delivered in pieces. Its bytes are read by
// the byte-order mark, else by the encoding that the XML declaration names,
// else as UTF-8. The file is read `piece_bytes` at a time; in another
// charset than UTF-8 each piece is converted as it is read, a character cut
// by the end of a piece being completed with the next.
class ExportText {
 public:
  // Opens the export. Returns nullptr and sets `message` (the text of the
  // warning to show) when it cannot be opened or read, or names an encoding
  // that is not known. REQUIRES: piece_bytes > 0.
  static std::unique_ptr<ExportText> open(Env& env, const std::string& path, size_t piece_bytes,
                                          std::string& message);
  // Use open().
  ExportText(std::unique_ptr<ReadableFile> file, uint64_t size, size_t piece_bytes);

  // Replaces `piece` with the next stretch of text (which may be empty).
  // Returns false on a read or conversion error.
  [[nodiscard]] bool next(std::string& piece);
  bool at_end() const { return first_.empty() && offset_ >= size_; }
  // Bytes of the file read so far, and in all.
  uint64_t offset() const { return offset_; }
  uint64_t size() const { return size_; }

 private:
  std::unique_ptr<ReadableFile> file_;
  uint64_t size_;
  size_t piece_bytes_;
  uint64_t offset_ = 0;
  std::string first_;                        // the UTF-8 read while looking for the encoding
  std::unique_ptr<CharsetDecoder> decoder_;  // none for UTF-8
  std::string bytes_;                        // the piece as read, before conversion
};

// The encoding that an XML declaration at the very start of `text` names,
// or empty text when there is none.
std::string declared_encoding(std::string_view text);

enum class ElementKind { kHeader, kLines };

// One element found by the scanner.
struct Element {
  ElementKind kind;
  std::string_view text;  // the element, tags included
  size_t open_tag;        // length of its opening tag
  size_t close_tag;       // length of its closing tag, 0 for an empty-element tag
  uint64_t offset;        // where it starts in the whole text
};

// Finds the header elements "<antet>" ... "</antet>" and the line groups
// "<continut>" ... "</continut>" in a text fed in pieces. Tag names are
// matched without regard to ASCII letter case and without a namespace
// prefix; an opening tag may carry attributes ("<antet" followed by a
// blank runs to the next '>'), a closing tag blanks before its '>', and
// "<antet/>" (with or without attributes) is an element by itself. An
// element runs from an opening tag to the first closing tag after it; an
// opening tag with no closing tag after it gives nothing. The text is
// scanned once: no position is looked at twice, and only the stretch from
// the earliest unclosed opening tag is kept between pieces.
class ElementScanner {
 public:
  // Receives each element in the order of the tags that end it (elements
  // closed by the same tag in the order of their opening tags). The text is
  // valid during the call. Returning false stops the scan.
  using Sink = std::function<bool(const Element&)>;

  // Adds `piece` (which it may take over, leaving it empty) to the text and
  // reports the elements completed so far; `last` marks the end of the text.
  // Returns false as soon as the sink does.
  [[nodiscard]] bool feed(std::string& piece, bool last, const Sink& sink);

 private:
  struct Open {
    uint64_t start;  // offset of the opening tag
    size_t length;   // length of the opening tag
  };
  // A tag whose name has been read and whose end is still to come.
  struct Tag {
    ElementKind kind;
    bool closing;
    uint64_t start;
  };

  std::deque<Open>& open(ElementKind kind) {
    return kind == ElementKind::kHeader ? headers_ : lines_;
  }

  std::string window_;  // the text from absolute offset base_ on
  uint64_t base_ = 0;
  uint64_t pos_ = 0;  // absolute offset where the scan resumes
  std::optional<Tag> tag_;
  std::deque<Open> headers_;
  std::deque<Open> lines_;
};

// The columns that cAntet and cDetalii start with.
std::vector<Column> first_header_columns();
std::vector<Column> line_columns();

// Converts single elements into a pair of tables. Not thread-safe: each
// thread converts with a conversion of its own.
class ElementConversion {
 public:
  ElementConversion();

  // Converts the element, the `ordinal`-th of its kind, appending its rows to
  // `headers` or `lines` numbered by `ordinal`. Returns the conversion's
  // error, the tables left as they were.
  std::optional<XmlError> convert(ElementKind kind, std::string_view text, size_t open_tag,
                                  size_t close_tag, size_t ordinal, Table& headers, Table& lines);

 private:
  static void set_ordinal(Table& table, size_t from, size_t ordinal);

  XmlToTable header_conversion_;
  XmlToTable line_conversion_;
};

// An element found by the scanner, kept until a thread converts it.
struct PendingElement {
  ElementKind kind;
  size_t ordinal;  // among the elements of its kind
  size_t number;   // among all elements
  std::string text;
  size_t open_tag;
  size_t close_tag;
};

// A run of consecutive elements and, once converted, their rows.
struct Chunk {
  std::vector<PendingElement> elements;
  size_t bytes = 0;
  Table headers{"", first_header_columns()};
  Table lines{"", line_columns()};
  // Set by the conversion: the first element that failed, and how.
  std::optional<XmlError> error;
  bool out_of_memory = false;
  ElementKind failed_kind = ElementKind::kHeader;
  size_t failed_ordinal = 0;
};

// Threads that convert chunks, taken in the order given. Chunks are handed
// over and taken back in that order by one thread, the caller's.
class ChunkThreads {
 public:
  // Starts up to `threads` threads (fewer when the system refuses more).
  ChunkThreads(unsigned threads, const std::function<void(size_t)>& before_conversion);
  // Drops the chunks not yet taken back and joins every thread.
  ~ChunkThreads();
  ChunkThreads(const ChunkThreads&) = delete;
  ChunkThreads& operator=(const ChunkThreads&) = delete;

  size_t thread_count() const { return threads_.size(); }
  size_t in_flight() const { return in_flight_.size(); }
  void give(std::unique_ptr<Chunk> chunk);
  // Waits for the oldest chunk given and not taken back to be converted,
  // and returns it. REQUIRES: in_flight() > 0.
  std::unique_ptr<Chunk> take_oldest();

 private:
  struct Slot {
    std::unique_ptr<Chunk> chunk;
    bool done = false;
  };
  void work();
  void convert(Chunk& chunk) const;

  const std::function<void(size_t)>& before_conversion_;
  std::mutex mutex_;
  std::condition_variable work_given_;
  std::condition_variable work_done_;
  bool stopping_ = false;
  std::deque<Slot*> waiting_;                    // given, not yet started
  std::deque<std::unique_ptr<Slot>> in_flight_;  // given, not taken back
  std::vector<std::thread> threads_;
};

}  // namespace tallevo::saga
