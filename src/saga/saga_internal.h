// The stages of the SAGA export reader: the export's text, delivered in
// pieces, the scanner that finds the header and line-group elements, and
// their conversion into rows (saga_convert.cc), on the calling thread or in
// an ordered pipeline on the run's executor (saga_pipeline.cc).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/executor/executor.h"
#include "platform/os/env.h"
#include "platform/table/table.h"
#include "platform/text/text.h"
#include "platform/xml/xml_table.h"
#include "saga/saga.h"

namespace tallevo::saga {

// `c` in lower case when it is an ASCII capital letter.
inline char ascii_lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The export's text in UTF-8, delivered in pieces. Its bytes are read by
// the byte-order mark, else by the encoding that the XML declaration names,
// else as UTF-8. The file is read `piece_bytes` at a time; in another
// charset than UTF-8 each piece is converted as it is read, a character cut
// by the end of a piece being completed with the next. In UTF-16 or UTF-32,
// bytes that are no character (a lone surrogate, a byte left over at the
// end) fail the conversion; in a single-byte charset they become U+FFFD,
// and UTF-8 is passed on as it stands. With a `read_ahead` executor,
// each piece is read in a task of its own while the one before is used
// (by the calling thread when no other takes the task first); either way
// the file is read by one thread at a time, piece after piece, and a read
// error or the lack of memory in it comes out of next() for that piece.
class ExportText {
 public:
  // Opens the export. Returns nullptr and sets `status` when it cannot be
  // opened or read (kSagaUnreadable, kSagaUndecodable for a Unicode file
  // whose bytes do not convert), or names an encoding that is not known
  // (kSagaUnknownCharset). REQUIRES: piece_bytes > 0.
  static std::unique_ptr<ExportText> open(Env& env, const std::string& path, size_t piece_bytes,
                                          Status& status, Executor* read_ahead = nullptr);
  // Use open().
  ExportText(std::unique_ptr<ReadableFile> file, uint64_t size, size_t piece_bytes,
             Executor* read_ahead);

  // Replaces `piece` with the next stretch of text (which may be empty).
  // Returns ok, or for the path given to open() kSagaUnreadable on a read
  // error and kSagaUndecodable, naming the charset, when the bytes did not
  // convert.
  [[nodiscard]] Status next(std::string& piece);
  bool at_end() const { return first_.empty() && offset_ >= size_; }
  // Bytes of the file read so far, and in all.
  uint64_t offset() const { return offset_; }
  uint64_t size() const { return size_; }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::string path_;  // for the errors
  uint64_t size_;
  size_t piece_bytes_;
  uint64_t offset_ = 0;
  std::string first_;                        // the UTF-8 read while looking for the encoding
  std::unique_ptr<CharsetDecoder> decoder_;  // none for UTF-8
  std::string charset_;                      // the decoder's
  std::string bytes_;                        // the piece as read, before conversion

  // Starts reading the piece after offset_ into ahead_bytes_.
  void start_reading_ahead();

  Executor* read_ahead_;
  std::string ahead_bytes_;
  bool ahead_whole_ = false;  // the piece read ahead was read whole
  // The read of the piece ahead. Last, so that the read is waited for
  // before what it uses goes.
  std::optional<TaskHandle> ahead_;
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
  // The piece of text that holds it, to be kept instead of a copy of the
  // text; none when the text is valid only during the call that gives it.
  std::shared_ptr<const std::string> piece;
};

// Pieces of text shared by the elements that lie in them, given back once
// none holds them any more, so that the next pieces are read into buffers
// already in place. Thread-safe.
class SparePieces {
 public:
  SparePieces() { spare_.reserve(kKept); }
  // Shares `piece`; once its last holder lets it go it becomes a spare, if
  // fewer than kKept are.
  static std::shared_ptr<const std::string> share(const std::shared_ptr<SparePieces>& spares,
                                                  std::string piece);
  // A spare piece, its text left as it was, or empty text.
  std::string take();
  // The bytes of the pieces shared and still held.
  uint64_t held();

 private:
  static constexpr size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::string> spare_;
  uint64_t held_ = 0;
};

// Follows the document element through the stretches of text that lie
// outside the elements: its name, which the first start tag of the text
// gives unless a header or a line group comes first (then none encloses
// them), and after it the opening and closing tags of that name, in any
// letter case, past comments, processing instructions and declarations. A
// tag cut by the end of a stretch is completed by the next when that one
// follows it without an element between.
class RootTracker {
 public:
  // Reads the stretch of text at absolute offset `offset`. REQUIRES: the
  // stretches in the order of the text, none overlapping another.
  void read(std::string_view text, uint64_t offset);
  // Whether the document element was opened more often than closed: the
  // text ended before it did.
  bool left_open() const { return depth_ > 0; }

 private:
  enum class State {
    kText,
    kMarkup,       // after '<'
    kName,         // in the name of a tag
    kOpening,      // in an opening tag of the document element, after its name
    kQuoted,       // in a quoted value of one
    kClosing,      // in a closing tag of it, after its name
    kInstruction,  // "<?" ... "?>"
    kBang,         // after "<!"
    kComment,      // "<!--" ... "-->"
    kDeclaration,  // "<!" ... ">", brackets counted
    kNoRoot,
  };
  static constexpr size_t kLongestName = 1024;

  State state_ = State::kText;
  uint64_t end_ = 0;        // the offset after the last stretch read
  std::string name_;        // of the document element, in lower case, or as far as read
  bool named_ = false;      // name_ is whole
  bool closing_ = false;    // the tag being named is a closing one
  size_t matched_ = 0;      // letters of the tag's name that match name_
  bool empty_tag_ = false;  // the last character in kOpening was '/'
  char quote_ = 0;
  int marks_ = 0;  // '?' or '-' just before, or brackets open, as the state says
  int depth_ = 0;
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
// the earliest unclosed opening tag is kept between pieces, and joined
// with only as much of the next piece as the elements open in it need.
class ElementScanner {
 public:
  // The elements of a piece are given with the piece (see Element) while
  // the pieces held by them and by this one come to no more than
  // `held_bytes`; past that, without it.
  explicit ElementScanner(uint64_t held_bytes = UINT64_MAX) : held_bytes_(held_bytes) {}

  // Receives each element in the order of the tags that end it (elements
  // closed by the same tag in the order of their opening tags). The text is
  // valid during the call. Returning false stops the scan.
  using Sink = std::function<bool(const Element&)>;

  // Adds `piece` (which it takes over, giving back a spare piece or empty
  // text) to the text and reports the elements completed so far; `last`
  // marks the end of the text. Returns false as soon as the sink does.
  [[nodiscard]] bool feed(std::string& piece, bool last, const Sink& sink);
  // Once the last piece is fed: whether the document element, when it
  // encloses the elements, is left open after the last of them (see
  // RootTracker, which is given the text outside the elements, and after
  // the last element closed the whole rest, unclosed opening tags
  // included).
  bool root_left_open() const { return root_.left_open(); }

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

  // Scans `text`, which starts at absolute offset `base` (and lies in
  // `piece`, when given), from pos_ on, to its end or, with `stop`, to the
  // first place from `stop` on where no element is open and no tag read.
  bool scan(std::string_view text, uint64_t base, const std::shared_ptr<const std::string>& piece,
            bool last, std::optional<uint64_t> stop, const Sink& sink);
  // Keeps in window_ what of `text` (at `base`) the elements still open
  // and the tag being read need.
  void keep(std::string_view text, uint64_t base, bool last);
  // Hands the text from gap_from_ to `to` (in `text`, at `base`) to the
  // root's tracker.
  void read_gap(std::string_view text, uint64_t base, uint64_t to);

  const uint64_t held_bytes_;
  std::shared_ptr<SparePieces> spares_ = std::make_shared<SparePieces>();
  std::string window_;  // the text kept, from absolute offset base_ to end_
  uint64_t base_ = 0;
  uint64_t end_ = 0;  // the length of the text fed so far
  uint64_t pos_ = 0;  // absolute offset where the scan resumes
  std::optional<Tag> tag_;
  std::deque<Open> headers_;
  std::deque<Open> lines_;
  // Where the text not yet given to root_ starts: with no element open, the
  // end of what has been; with some, the start of the first of them opened
  // since none was, or the end of the last element closed since.
  uint64_t gap_from_ = 0;
  RootTracker root_;
};

// The columns that cAntet and cDetalii start with.
std::vector<Column> first_header_columns();
std::vector<Column> line_columns();

// The records of a run of consecutive elements, converted and not yet in
// the tables.
struct ConvertedElements {
  struct Converted {
    ElementKind kind;
    size_t ordinal;  // among the elements of its kind
    size_t end;      // the records of its kind, up to and with its own
  };
  XmlRecords headers;
  XmlRecords lines;
  std::vector<Converted> elements;

  // Forgets the records, keeping the fields met.
  void clear_records();
  // Forgets the records and the fields.
  void clear();
};

// Converts single elements into records. Not thread-safe: each thread
// converts with a conversion of its own.
class ElementConversion {
 public:
  // `plain`: whether elements of plain fields are read without the parser.
  explicit ElementConversion(bool plain);

  // Converts the element, the `ordinal`-th of its kind, adding its records
  // to `into`. Returns ok, or the conversion's error, `into` left as it was.
  Status convert(ElementKind kind, std::string_view text, size_t open_tag, size_t close_tag,
                 size_t ordinal, ConvertedElements& into);

 private:
  XmlToTable header_conversion_;
  XmlToTable line_conversion_;
};

// Writes converted elements into the tables that start with
// first_header_columns() and line_columns(), each row numbered in nantet by
// the ordinal of its element.
class ElementWriter {
 public:
  ElementWriter(Table& headers, Table& lines) : headers_(headers), lines_(lines) {}

  Table& table(ElementKind kind) {
    return (kind == ElementKind::kHeader ? headers_ : lines_).table();
  }
  // Moves the records of `converted` into the tables and forgets them.
  void write(ConvertedElements& converted);

 private:
  XmlTableWriter headers_;
  XmlTableWriter lines_;
};

// Moves the rows of tables that a thread filled by itself (an ElementWriter
// on tables of its own) to the end of the reader's tables, column by
// column: the values copied typed, without a value built for each cell,
// and the header fields that the reader's table lacks added as its last
// columns in the order of the rows moved. The tables end as an
// ElementWriter writing the same elements into them would leave them.
class RowMover {
 public:
  // REQUIRES: `headers` and `lines` start with first_header_columns() and
  // line_columns() and gain columns only through the mover.
  RowMover(Table& headers, Table& lines);

  // Moves every row of `headers` (which starts as the reader's header
  // table does) or of `lines` (which has the reader's line columns),
  // leaving it without rows. The two touch different tables: each may be
  // called on a thread of its own.
  void move_headers(Table& headers);
  void move_lines(Table& lines);

 private:
  Table& headers_;
  Table& lines_;
  NameIndex header_columns_;  // headers_'s columns by name
  std::vector<size_t> rows_;  // 0, 1, 2, ...: the rows to gather
};

// Reserves rows for a table as the share of the file read so far projects
// them, so that the tables grow in a few steps instead of doubling past
// their need.
class RowForecast {
 public:
  // `rows` are the rows of the elements found so far, in the table or not.
  void update(Table& table, size_t rows, uint64_t read, uint64_t total);

 private:
  size_t reserved_ = 0;
  size_t columns_ = 0;
};

class ChunkPipeline;
struct Chunk;

// The trimmed invoice number of header `k` (from 1) of `headers`, or empty
// text when it has none.
std::string invoice_number(const Table& headers, size_t k);

// Converts the elements found into the tables, in file order: each as it
// is given, on the calling thread, or on an executor with workers in chunks
// of a ChunkPipeline, made at the first element (see SagaReadOptions).
// Either way the tables end the same, and the element that fails is the
// first in the file that the conversion rejects. The tables are not to be
// touched while elements are still being converted: before finish(), or
// add() or finish() returning an error.
class ElementsToTables {
 public:
  // The element whose conversion failed, and how.
  struct Failure {
    ElementKind kind;
    size_t ordinal;
    Status error;  // the XML table's
  };

  ElementsToTables(Table& headers, Table& lines, const SagaReadOptions& options);
  // Drops the elements not yet converted and waits for the running tasks.
  ~ElementsToTables();
  ElementsToTables(const ElementsToTables&) = delete;
  ElementsToTables& operator=(const ElementsToTables&) = delete;

  // Converts or queues the element, the `ordinal`-th of its kind and the
  // `number`-th of all. Returns ok, or once an element failed its error
  // (kSagaBadHeader, kSagaBadLines, or kSagaBadValue naming the invoice by
  // invoice_number()), the tables holding the rows of every element before
  // it. Throws std::bad_alloc when memory ran out converting an element or
  // writing its rows, in whatever task.
  [[nodiscard]] Status add(const Element& element, size_t ordinal, size_t number);
  // Waits for every element given to be in the tables. Returns and throws
  // as add().
  [[nodiscard]] Status finish();
  // Reserves rows in the tables for the elements of the whole file, as
  // those found in the `read` bytes of its `total` project them (in the
  // pipeline, once the elements found so far are written).
  void forecast(uint64_t read, uint64_t total);

 private:
  // Hands over the chunk being filled, then waits until no more than
  // `unwritten` chunks are still to be written.
  bool hand_over(size_t unwritten);
  // The error of the element that failed. REQUIRES: failure_.
  Status failed() const;
  // In the writing stage of `kind`: writes the chunk's rows of that kind
  // into its table. Returns false, the failure or the lack of memory
  // noted, when it stops the writing.
  bool write(Chunk& chunk, ElementKind kind);
  void write(ConvertedElements& converted);
  void forecast(ElementKind kind, const size_t (&given)[2], uint64_t read, uint64_t total);

  const SagaReadOptions& options_;
  const Table& headers_;  // for the invoice numbers of errors
  ElementWriter writer_;  // on the calling thread
  RowMover mover_;        // in the pipeline, in the writing stages
  // The elements of each kind given, and written into the tables.
  size_t given_[2] = {0, 0};
  size_t written_[2] = {0, 0};
  RowForecast forecasts_[2];
  // In the pipeline, the figures of the last forecast().
  size_t forecast_given_[2] = {0, 0};
  uint64_t read_ = 0;
  uint64_t total_ = 0;
  ElementConversion conversion_;  // on the calling thread
  ConvertedElements converted_;   // of the element being converted on it
  // Set in the pipeline's writing stages when they stop: the failure
  // by the one of the headers, the lack of memory by each for its kind.
  std::optional<Failure> failure_;
  bool out_of_memory_[2] = {false, false};
  bool stopped_ = false;  // add() or finish() has returned false
  std::unique_ptr<ChunkPipeline> pipeline_;
  bool pipeline_tried_ = false;
  std::unique_ptr<Chunk> chunk_;  // being filled
};

// An element found by the scanner, kept until a thread converts it.
struct PendingElement {
  ElementKind kind;
  size_t ordinal;  // among the elements of its kind
  size_t number;   // among all elements
  // Its text: in a piece that the chunk holds, or else from `begin` on in
  // the chunk's own text.
  const char* in_piece;
  size_t begin;
  size_t size;
  size_t open_tag;
  size_t close_tag;
};

// A run of consecutive elements and, once converted, their rows.
struct Chunk {
  // The pieces of the text that hold the elements, and the texts of those
  // that none holds, one after another; both let go once converted.
  std::vector<std::shared_ptr<const std::string>> pieces;
  std::string text;
  size_t bytes = 0;  // of the elements' texts
  std::vector<PendingElement> elements;
  // The figures of the last forecast before the chunk was handed over: the
  // elements of each kind found in the bytes of the file read.
  size_t given[2] = {0, 0};
  uint64_t read = 0;
  uint64_t total = 0;
  ConvertedElements converted;
  // The rows of the elements converted, numbered, on the converting thread,
  // so that the writing stages only move them; and how many elements of
  // each kind they are.
  Table headers{kAntetTable, first_header_columns()};
  Table lines{kDetaliiTable, line_columns()};
  size_t converted_count[2] = {0, 0};
  // Set by the conversion: the first element that failed, and how.
  std::optional<ElementsToTables::Failure> failure;
  bool out_of_memory = false;

  // Empties the chunk for the next run, keeping its buffers. The header
  // names it met go too: they are few in each chunk but would add up.
  void clear() {
    pieces.clear();
    text.clear();
    bytes = 0;
    elements.clear();
    converted.clear();
    headers = Table(kAntetTable, first_header_columns());
    lines.clear_rows();
    converted_count[0] = converted_count[1] = 0;
    failure.reset();
    out_of_memory = false;
  }
};

// An ordered pipeline on an executor: chunks are converted in tasks, as
// many at once as there are threads, and written, in the order given, into
// the tables by two ordered stages, one the headers' rows, the other the
// lines', each one chunk at a time in a task of its own. Chunks are handed
// over by one thread, the caller's.
class ChunkPipeline {
 public:
  // Writes the rows of one kind of a converted chunk; returns false to stop
  // the writing. A chunk that stops it for one kind is the last written of
  // the other, whichever of the two gets there first; a chunk is kept to
  // be filled again once both have written it.
  using Write = std::function<bool(Chunk&, ElementKind)>;

  // Converts as ElementConversion(`plain`) does. REQUIRES: the executor
  // outlives the pipeline; no thread but its workers and the calling one
  // runs its tasks.
  ChunkPipeline(Executor& executor, const std::function<void(size_t)>& before_conversion,
                bool plain, Write write);
  // Drops the chunks not yet written and waits for the running tasks.
  ~ChunkPipeline();
  ChunkPipeline(const ChunkPipeline&) = delete;
  ChunkPipeline& operator=(const ChunkPipeline&) = delete;

  // The threads that convert at once.
  size_t threads() const { return executor_.slot_count(); }
  // Throws std::bad_alloc, and gives nothing, when memory runs out.
  void give(std::unique_ptr<Chunk> chunk);
  // Waits, running queued tasks meanwhile, until no more than `unwritten`
  // chunks given are still to be written. Returns false when the writing
  // has stopped, once no task touches the tables any more.
  [[nodiscard]] bool wait_written(size_t unwritten);
  // Whether the writing stopped because memory ran out to queue a task.
  bool out_of_memory() const { return out_of_memory_; }
  // A chunk written and emptied, to fill again, or a new one.
  std::unique_ptr<Chunk> spare();

 private:
  struct Slot {
    std::unique_ptr<Chunk> chunk;
    bool done = false;  // converted
    int kinds_written = 0;
  };
  // A task: converts the oldest chunk waiting.
  void convert_next();
  // A task: writes the next chunk of `kind`.
  void write(ElementKind kind);
  // Queues the writing of each kind whose next chunk is converted and that
  // is not being written. REQUIRES: mutex_ held.
  void advance();
  // Whether the writing has stopped and no task will write more.
  bool settled() const;
  // Converts the chunk with the thread's own conversion, made at its first chunk.
  void convert(Chunk& chunk, std::optional<ElementConversion>& conversion) const;

  Executor& executor_;
  const std::function<void(size_t)>& before_conversion_;
  const bool plain_;
  const Write write_;
  std::mutex mutex_;
  bool stopping_ = false;
  bool out_of_memory_ = false;
  std::deque<Slot*> waiting_;                    // given, not yet converted
  std::deque<std::unique_ptr<Slot>> in_flight_;  // given, not yet written of both kinds
  // Chunks are numbered as given, from 0: the number of in_flight_'s first,
  // the next that each writing stage writes (by kind), and the one at
  // which the writing stopped.
  uint64_t first_in_flight_ = 0;
  uint64_t next_[2] = {0, 0};
  std::optional<uint64_t> stopped_at_;
  bool writing_[2] = {false, false};  // a task of the kind is queued or running
  std::vector<std::unique_ptr<Chunk>> spare_;
  // By slot (Executor::slot()), each touched by its thread alone.
  std::vector<std::optional<ElementConversion>> conversions_;
  TaskGroup tasks_;  // last: it goes first, once no task runs
};

}  // namespace tallevo::saga
