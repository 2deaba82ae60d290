// Stages of the XLSX writer shared between its source files: cell contents,
// deflate-compressed parts, the fixed XML parts and the ZIP packing.
#pragma once

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/executor/executor.h"
#include "platform/os/env.h"
#include "platform/table/value.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo::xlsx {

inline constexpr int kMaxColumns = 16384;
inline constexpr int kDefaultCompressionLevel = 1;
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- Cell contents (cell_content.cc)

// What a value becomes in the sheet: nothing, a shared string or a number,
// with or without the date cell format.
struct CellContent {
  enum class Kind { kNone, kSharedString, kNumber };
  Kind kind = Kind::kNone;
  std::string text;  // the shared string, or the number's plain decimal text
  bool date_format = false;
};

// The cell for a value: texts trimmed and cleaned, numbers in plain decimal
// text, dates from 1900-01-01 on as serials and earlier or empty dates as
// mm/dd/yyyy text (both with the date format), logicals "Yes"/"No". Null,
// and a double that is not finite, give kNone.
CellContent cell_content(const Value& value);

// Control characters other than tab, LF and CR removed (C0, DEL and C1),
// along with U+FFFE and U+FFFF, which XML cannot carry; invalid UTF-8
// replaced by U+FFFD; then blanks removed at both ends.
std::string clean_text(std::string_view text);

// The text as clean_text() gives it: a view into `text` when nothing but
// blanks at the ends goes, else into `scratch`, which holds the cleaned text.
std::string_view clean_view(std::string_view text, std::string& scratch);

// Append the shortest fixed-point text of a finite double, never "-0".
void append_real(std::string& out, double value);

// What a date becomes: the text (`text` true) or the serial number of its
// cell, held in `chars`, which lies in `scratch` or in a constant.
struct DateForm {
  bool text;
  std::string_view chars;
};
DateForm date_form(Date date, int seconds_of_day, std::string& scratch);

// The XML of a row's start (`row`: its number as text) and of a cell's
// start, up to the opening <v>; each cell ends with kCellEnd, each row with
// kRowEnd.
void append_row_start(std::string& out, std::string_view row);
void append_cell_start(std::string& out, int column, std::string_view row, bool date_format,
                       bool shared);
inline constexpr std::string_view kCellEnd = "</v></c>";
inline constexpr std::string_view kRowEnd = "</row>";

// Appends `text` escaped for XML content and attribute values: & < > " as
// entities and CR as a character reference, since XML readers turn a literal
// CR into LF.
void append_escaped(std::string& out, std::string_view text);

// True when the text begins or ends with white space that XML readers drop
// unless the element carries xml:space="preserve".
bool needs_preserve(std::string_view text);

// The serial number of a date on or after 1900-01-01: days since 1899-12-30.
int64_t date_serial(Date date);

// "A" for 1, "Z" for 26, "AA" for 27 ...
std::string column_letters(int column);

// ---- Deflate blocks (deflated_part.cc) and their threads (deflate_pool.cc)

// Creates a raw deflate stream (no zlib header, as ZIP entries hold it).
// False when zlib cannot.
bool init_raw_deflate(z_stream& stream, int level);

// Feeds `in` through the stream with `flush`, appending the output to `out`.
// False when zlib reports an error; std::bad_alloc when memory runs out.
// The output does not depend on how the input is cut into calls without a
// flush.
bool deflate_append(z_stream& stream, std::string_view in, int flush, std::string& out);

uint32_t crc_of(uint32_t crc, std::string_view data);

// Work for a DeflatePool's threads.
struct PoolJob {
  virtual ~PoolJob() = default;
  // Does the work with the thread's deflate stream, setting `ok`, or
  // `out_of_memory` when memory ran out. No exception leaves it.
  virtual void run(z_stream& stream) = 0;
  bool ok = false;
  bool out_of_memory = false;  // why it failed, when not ok
  // Where the job is, guarded by its pool's mutex.
  enum class State { kQueued, kRunning, kDone } state = State::kDone;
};

// A piece of a part's body, compressed on its own: a fresh deflate stream
// ended with a full flush (byte-aligned, nothing referring back into earlier
// blocks), the part's last block with the final block instead, so that the
// blocks joined in order form one valid stream.
struct DeflateBlock : PoolJob {
  std::string text;
  bool last = false;
  // Set by the deflate:
  std::string deflated;
  uint32_t crc = 0;   // of the text compressed
  uint64_t size = 0;  // its length
  void run(z_stream& stream) override;
};

// Compresses the block with `stream` (reset first), filling the fields set
// by the deflate; ok false when zlib fails or memory runs out.
void deflate_block(z_stream& stream, DeflateBlock& block);

// Runs the jobs of a writer's parts on an executor's workers, oldest
// submitted first unless submitted as urgent; each thread compresses with a
// deflate stream of its own, made at its first job.
class DeflatePool {
 public:
  // REQUIRES: the executor outlives the pool; no thread but its workers and
  // the one that made it runs its tasks.
  DeflatePool(Executor& executor, int level);
  // Drops the jobs not yet started and waits for the running ones; a job
  // still queued is never run.
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // The threads that may work on the jobs: the executor's workers and the
  // calling thread, which runs queued jobs too (run_one()).
  int size() const { return static_cast<int>(executor_.slot_count()); }

  // Queues the job, which must stay in place until it is done or
  // withdrawn; an urgent job goes before every queued one. Throws
  // std::bad_alloc when memory runs out, queuing nothing.
  void submit(PoolJob& job, bool urgent = false);
  bool done(const PoolJob& job);
  // Returns once the job is done.
  void wait(const PoolJob& job);
  // Returns once `a`, `b` or `c` is done (any may be null, not all).
  void wait_any(const PoolJob* a, const PoolJob* b, const PoolJob* c);
  // Runs the oldest queued job on the calling thread with `stream`; false
  // when none is queued.
  bool run_one(z_stream& stream);
  // Takes the job back from the queue, not run (ok false), or waits for it
  // when a worker has it already; afterwards no worker touches it.
  void withdraw(PoolJob& job);

 private:
  // A task of the executor: runs the oldest queued job, if any is left.
  void run_queued();
  // Takes the oldest queued job, or null. REQUIRES: mutex_ held.
  PoolJob* take();
  // Takes the queued job out of the queue, done. REQUIRES: mutex_ held.
  void unqueue(PoolJob& job);
  // Marks the job done and tells the waiting callers.
  void finish(PoolJob& job);

  Executor& executor_;
  const int level_;
  std::mutex mutex_;
  std::condition_variable finished_;  // a job done
  std::deque<PoolJob*> queue_;
  size_t urgent_ = 0;  // the urgent jobs at the front of the queue
  // By slot (Executor::slot()), each touched by its thread alone.
  struct Stream {
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
      if (ready) deflateEnd(&stream);
    }
    z_stream stream{};
    bool tried = false, ready = false;
  };
  std::vector<Stream> streams_;
  TaskGroup tasks_;  // last: it goes first, once no task runs
};

// One of the spare objects kept for reuse (their buffers stay allocated), or
// a new one.
template <class T>
std::unique_ptr<T> take_spare(std::vector<std::unique_ptr<T>>& spare) {
  if (spare.empty()) return std::make_unique<T>();
  std::unique_ptr<T> taken = std::move(spare.back());
  spare.pop_back();
  return taken;
}

// ---- Deflated parts (deflated_part.cc)

// Raw deflate data of a whole part with what the ZIP directory needs: the
// compressed head in memory, then the compressed body in a staging file
// (owned by the DeflatedPart, which must outlive this).
struct DeflatedData {
  std::string head;
  TempFile* staged = nullptr;
  uint64_t staged_size = 0;
  uint32_t crc = 0;
  uint64_t size = 0;  // uncompressed
  uint64_t compressed_size() const { return head.size() + staged_size; }
};

inline constexpr size_t kDefaultBlockSize = 1 << 20;

// The body of a large part (the rows of a sheet, the shared strings),
// compressed as it is appended into a staging file, so that the writer holds
// neither the text nor its compressed form. The part's head is known only at
// the end (the sheet's used range, the shared-string counts); finish()
// compresses it as a deflate stream of its own to go in front, which deflate
// allows when the head ends on a byte boundary with non-final blocks.
//
// The body is cut into DeflateBlocks of `block_size` bytes wherever the
// bytes fall, so the staged data is the same whether the blocks are
// compressed on the calling thread (no pool) or by a pool's workers, with
// at most two blocks per worker in flight; the staging file is written on
// the calling thread, block by block in order.
class DeflatedPart {
 public:
  // A part staged in `staging`; ok() is false when that is null. The pool,
  // when given, must outlive the part.
  DeflatedPart(std::unique_ptr<TempFile> staging, int level, size_t block_size, DeflatePool* pool);
  // Withdraws the blocks in flight.
  ~DeflatedPart();
  DeflatedPart(const DeflatedPart&) = delete;
  DeflatedPart& operator=(const DeflatedPart&) = delete;

  // False once zlib or the staging file failed.
  bool ok() const { return ok_; }

  // Text appended to the body. The caller appends into buffer() directly and
  // calls appended() after each piece, so that no piece is copied twice.
  // appended() throws std::bad_alloc when memory runs out; the part has
  // failed then.
  std::string& buffer() { return pending_; }
  void appended() {
    if (pending_.size() >= block_size_) cut_blocks(Cut::kFull);
  }

  // Compresses and stages the text appended so far, the rest after the full
  // blocks as a shorter block, so that a block staged next follows it.
  // Throws std::bad_alloc when memory runs out; the part has failed then.
  void flush();
  // Stages `block`, compressed elsewhere and not the last, after the body so
  // far. REQUIRES: nothing appended since flush(). A block that failed fails
  // the part, with std::bad_alloc when memory ran out.
  void append_block(DeflateBlock& block);
  // Fails the part (finish() gives nullopt).
  void abandon() { fail(false); }

  // Completes the staging file with `tail` and returns the part `head` +
  // body + `tail`; nullopt when zlib or the staging file failed at any point,
  // std::bad_alloc when memory ran out at any point. The part can be
  // finished once.
  std::optional<DeflatedData> finish(std::string_view head, std::string_view tail);

 private:
  // Cuts the pending text into full blocks, and the rest into a block of its
  // own (kRest) or into the last block (kFinish), and compresses or queues
  // them.
  enum class Cut { kFull, kRest, kFinish };
  void cut_blocks(Cut cut);
  void start(std::unique_ptr<DeflateBlock> block);
  // Stages the finished blocks at the front; with `all`, waits for every
  // block in flight, else only while the window is full.
  void stage_done(bool all);
  void stage(DeflateBlock& block);
  // Marks the part failed and drops what it holds.
  void fail(bool out_of_memory);

  int level_;
  size_t block_size_;
  DeflatePool* pool_;
  size_t window_;
  std::unique_ptr<TempFile> staging_;
  z_stream stream_{};  // without a pool
  bool stream_ready_ = false;
  bool ok_ = false;
  bool out_of_memory_ = false;
  std::string pending_;
  std::deque<std::unique_ptr<DeflateBlock>> in_flight_;
  std::vector<std::unique_ptr<DeflateBlock>> spare_;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  uint64_t staged_size_ = 0;
};

// ---- Rows made in the pool's tasks (sheet_rows.cc)

// Distinct texts numbered from 0 in the order they were first added, held
// in one buffer.
class TextIndex {
 public:
  static size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  // The number of `text` (whose hash() is `hash`), added at the end when
  // new (`added` tells). Throws std::bad_alloc when memory runs out.
  uint32_t intern(std::string_view text, size_t hash, bool& added);
  uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
  std::string_view text(uint32_t id) const {
    return {arena_.data() + entries_[id].offset, entries_[id].size};
  }
  size_t hash_of(uint32_t id) const { return entries_[id].hash; }
  // Empties the index, keeping its buffers.
  void clear();

 private:
  struct Entry {
    size_t offset;
    size_t hash;
    size_t size;
  };
  void grow();
  std::string arena_;
  std::vector<Entry> entries_;
  struct Slot {
    uint32_t id = 0;   // the entry's number + 1, 0 when free
    uint32_t tag = 0;  // the high half of its hash
  };
  std::vector<Slot> slots_;
};

// The workbook's distinct texts, which the pool's threads add at once, each
// with the earliest "epoch" that uses it: a set_rows() block or a run of
// set_cell() texts, numbered in row order. A text's number in the shared
// strings is the count of texts first used in earlier epochs (their base)
// plus its rank among the texts first used in its own epoch. The entries
// stay in place until clear().
class SharedTexts {
 public:
  static constexpr uint32_t kUnranked = UINT32_MAX;
  struct Entry {
    Entry(std::string_view text, size_t hash, uint32_t first)
        : text(text), hash(hash), first(first) {}
    std::string_view text;
    size_t hash;
    // Lowered under the shard's lock as earlier epochs add the text; settled
    // for a block's texts once every block up to it has added its own, and
    // read without the lock from then on.
    std::atomic<uint32_t> first;
    // Set by the one epoch that first uses the text, before any later epoch
    // reads it.
    uint32_t rank = kUnranked;
  };
  SharedTexts() = default;
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;

  // The entry of `text` (whose TextIndex::hash() is `hash`), added with
  // `epoch` as its first when new (`added` tells), else its first lowered to
  // `epoch`. Safe to call from several threads at once. Throws
  // std::bad_alloc when memory runs out, adding nothing.
  Entry& add(std::string_view text, size_t hash, uint32_t epoch, bool& added);
  // Drops every entry.
  void clear();

 private:
  static constexpr size_t kShards = 64;
  static constexpr size_t kPageSize = 64 * 1024;
  struct Slot {
    Entry* entry = nullptr;
    uint32_t tag = 0;  // the high half of its hash
  };
  struct alignas(64) Shard {
    std::mutex mutex;
    std::deque<Entry> entries;  // a deque, since entries are referred to
    std::vector<Slot> slots;
    std::vector<std::unique_ptr<char[]>> pages;  // the texts, never moved
    char* page_at = nullptr;
    size_t page_left = 0;
    void grow();
    std::string_view keep(std::string_view text);
  };
  Shard shards_[kShards];
};

// A block of rows of a set_rows() call, worked in three runs on a pool
// thread (or on the calling thread): kGenerate calls the row source, writes
// the rows' XML with the shared strings numbered within the block and adds
// the block's texts to the workbook's SharedTexts; once every earlier block
// has done so, kNumber ranks the texts that this block uses first and writes
// their shared-string XML; once every block up to this one is ranked and the
// calling thread has set its base, kRender writes the final XML into
// `block` and compresses it (a full flush).
struct RowChunk : PoolJob {
  enum class Phase { kGenerate, kNumber, kRender };
  // Set before generating:
  const RowSource* fill = nullptr;
  SharedTexts* shared_texts = nullptr;
  uint32_t epoch = 0;
  size_t first_index = 0;
  int first_row = 0;
  size_t count = 0;
  Phase phase = Phase::kGenerate;
  // Set by kGenerate:
  std::string xml;  // without the shared strings' numbers
  struct Ref {
    size_t offset;  // in `xml`, where the number goes
    uint32_t local;
  };
  std::vector<Ref> refs;
  TextIndex texts;
  std::vector<SharedTexts::Entry*> entries;  // of each of `texts`
  int last_column = 0;
  bool date_format = false;
  // Set by kNumber: the XML of the texts first used here, and their count.
  std::string strings_xml;
  uint32_t new_texts = 0;
  // Set before rendering: the base of every epoch up to this block's.
  const uint32_t* bases = nullptr;
  // Set by kRender: `deflated`, `crc` and `size` (`text` holds a piece of
  // the XML at a time).
  DeflateBlock block;

  void run(z_stream& stream) override;

  // For RowCells: a text cell, cleaned, or a date's text (with the date
  // format) as it stands.
  void text(int column, std::string_view text, bool date_format);
  // Opens the cell, or refuses the block; false then.
  bool open_cell(int column, bool date_format, bool shared);
  void number_end() { xml += kCellEnd; }

 private:
  void generate();
  void number();
  void render(z_stream& stream);
  std::string_view row_;  // the number of the row being generated, in row_buf_
  char row_buf_[16] = {};
  int column_ = 0;  // the row's last column set
  bool refused_ = false;
  std::string scratch_;
  // By column: the text of its last text cell in the block, as given, and
  // the number it took.
  struct LastText {
    std::string given;
    uint32_t local = 0;
    bool date = false;
    bool set = false;
  };
  std::vector<LastText> last_texts_;
  std::vector<uint32_t> shared_ids_;  // the workbook's number of each of `texts`
};

// Appends the shared-string item of `text`.
void append_string_item(std::string& out, std::string_view text);

// ---- Fixed parts (package_parts.cc)

struct SheetLayout {
  std::string name;
  int last_row = 0;  // 0 when no cell was set
  int last_column = 0;
  int freeze_rows = 0;
  int freeze_columns = 0;
};

std::string content_types_xml(size_t sheets);
std::string root_rels_xml();
std::string app_xml();
std::string core_xml(std::chrono::system_clock::time_point saved);
std::string workbook_xml(const std::vector<SheetLayout>& sheets);
std::string workbook_rels_xml(size_t sheets);
std::string styles_xml(bool date_format);
// The head of a worksheet part up to <sheetData> and its tail from </sheetData>.
std::string sheet_head_xml(const SheetLayout& sheet, bool first);
std::string sheet_tail_xml();
std::string shared_strings_head_xml(uint64_t count, uint64_t unique_count);
std::string shared_strings_tail_xml();

// ---- The package (zip_package.cc)

// One part of the package: a short text that libzip compresses, or a large
// part compressed already.
struct PackagePart {
  std::string name;
  std::string text;
  std::optional<DeflatedData> deflated = std::nullopt;
};

// Writes the parts, in order, as a ZIP archive into an AtomicFile for
// `path` (see atomic_file.h: a read-only file there is not replaced).
// Returns false, leaving an existing file at `path` as it was and nothing
// new behind, when any step fails, with `target_fault` set when the file
// itself could not be made, written or put in place (see
// AtomicFile::fault()); throws std::bad_alloc, likewise, when memory ran out.
bool write_package(Env& env, const std::string& path, const std::vector<PackagePart>& parts,
                   std::chrono::system_clock::time_point saved, int level,
                   std::optional<FileFault>& target_fault);

}  // namespace tallevo::xlsx
