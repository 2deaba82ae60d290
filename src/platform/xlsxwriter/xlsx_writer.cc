#include "platform/xlsxwriter/xlsx_writer.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <exception>
#include <functional>

#include "platform/text/text.h"
#include "platform/xlsxwriter/xlsx_writer_internal.h"

namespace tallevo {
namespace {

using xlsx::CellContent;
using xlsx::DeflatedPart;

struct PendingCell {
  int column;
  CellContent content;
};

// Rows stream into the compressed part as soon as a later row begins; only
// the open row's cells are held as they are.
struct Sheet {
  Sheet(std::string name, std::unique_ptr<TempFile> staging, int level, size_t block_size,
        xlsx::DeflatePool* pool)
      : rows(std::move(staging), level, block_size, pool) {
    layout.name = std::move(name);
  }
  xlsx::SheetLayout layout;
  DeflatedPart rows;
  int open_row = 0;  // 0 when no row is open
  std::vector<PendingCell> cells;
};

void append_number(std::string& out, uint64_t n) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// About 750 KB of XML at the import workbook's 22 columns, near the size of
// the byte-cut blocks: large enough for the deflate ratio, small enough for
// many blocks in flight.
constexpr int kDefaultBlockRows = 1024;

// The number of threads from which the calling thread of set_rows() only
// waits for them.
constexpr int kOwnWorkBelow = 4;

bool valid_sheet_name(const std::string& name) {
  return !name.empty() && char_count(name) <= 31 &&
         name.find_first_of(":\\/?*[]") == std::string::npos && name.front() != '\'' &&
         name.back() != '\'';
}

// The save's code for a target file that could not be made, written or put
// in place.
StatusCode target_code(FileFault fault) {
  switch (fault) {
    case FileFault::kReadOnly:
      return StatusCode::kSaveReadOnly;
    case FileFault::kNameTooLong:
      return StatusCode::kSaveNameTooLong;
    case FileFault::kNoSpace:
      return StatusCode::kSaveNoSpace;
    case FileFault::kNoPermission:
      return StatusCode::kSaveNoPermission;
    case FileFault::kInUse:
      return StatusCode::kSaveInUse;
    case FileFault::kOther:
      break;
  }
  return StatusCode::kSaveFailed;
}

}  // namespace

class XlsxWriter::Impl {
 public:
  Impl(Env& env, std::string path, int max_rows)
      : env_(env), path_(std::move(path)), max_rows_(max_rows) {}

  int add_sheet(const std::string& name);
  void flush_row(Sheet& sheet);
  uint32_t intern(std::string_view text, size_t hash);
  bool set_rows(Sheet& sheet, int first_row, size_t count, const RowSource& fill);
  // Returns kSaveFailed when a block's rows were refused, kSaveTemporaryFolder
  // when staging failed; throws std::bad_alloc when memory ran out.
  Status write_rows(Sheet& sheet, int first_row, size_t count, const RowSource& fill);
  // Takes the chunk's texts into the workbook's, after those of every
  // earlier chunk.
  void number_texts(Sheet& sheet, xlsx::RowChunk& chunk);
  // A staging file without a name in the temporary folder (private to the
  // user where the file system names it after all).
  std::unique_ptr<TempFile> staging_file() {
    return env_.create_temp_file(env_.temp_dir(), 0600, nullptr);
  }
  Status save_package();
  // The error `code` of the workbook's path.
  Status failed(StatusCode code) const { return Status(code, {.file = path_}); }
  Status temporary_folder_failed() const {
    return Status(StatusCode::kSaveTemporaryFolder, {.file = path_, .value = env_.temp_dir()});
  }
  Status too_many_rows() const {
    return Status(StatusCode::kSaveTooManyRows,
                  {.file = path_, .limit = static_cast<uint64_t>(max_rows_)});
  }
  // Drops the parts and their staging files.
  void release();

  Env& env_;
  std::string path_;
  int max_rows_;
  int level_ = xlsx::kDefaultCompressionLevel;
  Executor* executor_ = nullptr;
  size_t block_size_ = xlsx::kDefaultBlockSize;
  int block_rows_ = kDefaultBlockRows;
  Status failure_;
  // Made with the first sheet on an executor with workers; declared before the parts,
  // whose blocks it may hold, so that it goes after them.
  std::unique_ptr<xlsx::DeflatePool> pool_;
  std::deque<Sheet> sheets_;                    // a deque, since a compressed part cannot move
  std::unique_ptr<DeflatedPart> strings_part_;  // made with the first sheet
  xlsx::SharedTexts strings_;
  // The base of each epoch (see SharedTexts): the count of texts first used
  // before it.
  std::vector<uint32_t> bases_;
  uint32_t unique_strings_ = 0;
  // Whether the last epoch takes set_cell()'s texts, and how many it has.
  bool serial_epoch_ = false;
  uint32_t serial_rank_ = 0;
  uint64_t string_refs_ = 0;
  bool date_format_ = false;
  bool closed_ = false;
};

uint32_t XlsxWriter::Impl::intern(std::string_view text, size_t hash) {
  ++string_refs_;
  if (!serial_epoch_) {
    bases_.push_back(unique_strings_);
    serial_epoch_ = true;
    serial_rank_ = 0;
  }
  bool added;
  xlsx::SharedTexts::Entry& entry =
      strings_.add(text, hash, static_cast<uint32_t>(bases_.size() - 1), added);
  if (added) {
    entry.rank = serial_rank_++;
    ++unique_strings_;
    xlsx::append_string_item(strings_part_->buffer(), text);
    strings_part_->appended();
  }
  return bases_[entry.first.load(std::memory_order_relaxed)] + entry.rank;
}

void XlsxWriter::Impl::flush_row(Sheet& sheet) {
  if (sheet.open_row == 0) return;
  std::vector<PendingCell>& cells = sheet.cells;
  const auto by_column = [](const PendingCell& a, const PendingCell& b) {
    return a.column < b.column;
  };
  // Rows are mostly set left to right; stable_sort would still take a buffer.
  if (!std::is_sorted(cells.begin(), cells.end(), by_column))
    std::stable_sort(cells.begin(), cells.end(), by_column);
  char row_buf[16];
  const std::string_view row(row_buf, std::to_chars(row_buf, row_buf + 16, sheet.open_row).ptr);
  std::string& out = sheet.rows.buffer();
  xlsx::append_row_start(out, row);
  for (size_t i = 0; i < cells.size(); ++i) {
    // A cell set twice keeps its last value.
    if (i + 1 < cells.size() && cells[i + 1].column == cells[i].column) continue;
    const CellContent& c = cells[i].content;
    if (c.kind == CellContent::Kind::kNone) continue;
    date_format_ |= c.date_format;
    const bool shared = c.kind == CellContent::Kind::kSharedString;
    xlsx::append_cell_start(out, cells[i].column, row, c.date_format, shared);
    // intern() may append to the shared strings, never to this sheet.
    if (shared) {
      append_number(out, intern(c.text, xlsx::TextIndex::hash(c.text)));
    } else {
      out += c.text;
    }
    out += xlsx::kCellEnd;
  }
  out += xlsx::kRowEnd;
  sheet.rows.appended();
  cells.clear();
  sheet.open_row = 0;
}

int XlsxWriter::Impl::add_sheet(const std::string& name) {
  if (closed_ || !valid_sheet_name(name)) return 0;
  const std::string lower = to_lower(name);
  for (const Sheet& sheet : sheets_) {
    if (to_lower(sheet.layout.name) == lower) return 0;
  }
  if (!strings_part_) {
    if (executor_ && executor_->workers() > 0)
      pool_ = std::make_unique<xlsx::DeflatePool>(*executor_, level_);
    strings_part_ =
        std::make_unique<DeflatedPart>(staging_file(), level_, block_size_, pool_.get());
  }
  if (strings_part_->ok())
    sheets_.emplace_back(name, staging_file(), level_, block_size_, pool_.get());
  if (!strings_part_->ok() || !sheets_.back().rows.ok()) {
    if (strings_part_->ok()) sheets_.pop_back();
    failure_ = temporary_folder_failed();
    return 0;
  }
  return static_cast<int>(sheets_.size());
}

void XlsxWriter::Impl::release() {
  closed_ = true;
  sheets_.clear();
  strings_part_.reset();
  pool_.reset();
  strings_.clear();
  bases_ = {};
}

void XlsxWriter::Impl::number_texts(Sheet& sheet, xlsx::RowChunk& chunk) {
  // The chunks' epochs follow each other, as their bases do.
  bases_.push_back(unique_strings_);
  unique_strings_ += chunk.new_texts;
  chunk.bases = bases_.data();
  strings_part_->buffer() += chunk.strings_xml;
  strings_part_->appended();
  string_refs_ += chunk.refs.size();
  date_format_ |= chunk.date_format;
  sheet.layout.last_column = std::max(sheet.layout.last_column, chunk.last_column);
}

Status XlsxWriter::Impl::write_rows(Sheet& sheet, int first_row, size_t count,
                                    const RowSource& fill) {
  using xlsx::RowChunk;
  // Blocks in row order: the oldest ones rendered or being rendered (before
  // `numbered`), then those being ranked (before `ranking`), the rest being
  // generated. Each is ranked, numbered, and then staged, in order, as soon
  // as it is ready, so that the threads always have blocks to work on.
  std::deque<std::unique_ptr<RowChunk>> flight;
  std::vector<std::unique_ptr<RowChunk>> spare;
  size_t numbered = 0;
  size_t ranking = 0;
  size_t next = 0;
  // One epoch for each chunk, whose bases the chunks' threads read while
  // later ones are added: they must not move.
  serial_epoch_ = false;
  const uint32_t first_epoch = static_cast<uint32_t>(bases_.size());
  bases_.reserve(bases_.size() +
                 (count + static_cast<size_t>(block_rows_) - 1) / static_cast<size_t>(block_rows_));
  const size_t window = pool_ ? 2 * static_cast<size_t>(pool_->size()) : 1;
  // The calling thread's own, for the blocks it works on.
  z_stream stream{};
  bool stream_ready = false;
  const auto ready_stream = [&]() -> z_stream& {
    if (!stream_ready && !(stream_ready = xlsx::init_raw_deflate(stream, level_)))
      throw std::bad_alloc();  // zlib fails to set up only for memory
    return stream;
  };
  // The later phases of the oldest blocks go before the blocks queued to be
  // generated, so that blocks leave the window in row order soon.
  const auto run = [&](RowChunk& chunk, bool urgent) {
    if (pool_) return pool_->submit(chunk, urgent);
    chunk.run(ready_stream());
  };
  const auto done = [&](const RowChunk& chunk) { return !pool_ || pool_->done(chunk); };
  // Whether the chunk went through its phase; memory that ran out in it is
  // thrown here.
  const auto check = [&](const RowChunk& chunk) {
    if (chunk.out_of_memory) throw std::bad_alloc();
    return chunk.ok;
  };
  // On every way out, memory running out included: the blocks in flight are
  // taken back from the threads and the calling thread's stream is ended.
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    if (pool_) {
      for (auto& chunk : flight) pool_->withdraw(*chunk);
    }
    if (stream_ready) deflateEnd(&stream);
  }};
  const Status refused = failed(StatusCode::kSaveFailed);
  while (next < count || !flight.empty()) {
    bool progressed = false;
    while (numbered > 0 && done(*flight.front())) {
      RowChunk& chunk = *flight.front();
      if (!check(chunk)) return refused;
      sheet.rows.append_block(chunk.block);
      if (!sheet.rows.ok()) return temporary_folder_failed();
      spare.push_back(std::move(flight.front()));
      flight.pop_front();
      --numbered;
      --ranking;
      progressed = true;
    }
    while (flight.size() < window && next < count) {
      std::unique_ptr<RowChunk> chunk = xlsx::take_spare(spare);
      chunk->fill = &fill;
      chunk->shared_texts = &strings_;
      chunk->epoch = first_epoch + static_cast<uint32_t>(next / static_cast<size_t>(block_rows_));
      chunk->first_index = next;
      chunk->first_row = first_row + static_cast<int>(next);
      chunk->count = std::min(static_cast<size_t>(block_rows_), count - next);
      chunk->phase = RowChunk::Phase::kGenerate;
      next += chunk->count;
      flight.push_back(std::move(chunk));
      run(*flight.back(), false);
      progressed = true;
    }
    // A chunk's texts are ranked once every chunk up to it has added its own.
    while (ranking < flight.size() && done(*flight[ranking])) {
      RowChunk& chunk = *flight[ranking];
      if (!check(chunk)) return refused;
      chunk.phase = RowChunk::Phase::kNumber;
      ++ranking;
      run(chunk, true);
      progressed = true;
    }
    while (numbered < ranking && done(*flight[numbered])) {
      RowChunk& chunk = *flight[numbered];
      if (!check(chunk)) return refused;
      number_texts(sheet, chunk);
      chunk.phase = RowChunk::Phase::kRender;
      ++numbered;
      run(chunk, true);
      progressed = true;
    }
    // Rather than wait, the calling thread works on a queued job itself
    // when the threads are few; with more, its numbering and staging in
    // row order would hold up more of them than it adds.
    if (!progressed && (pool_->size() >= kOwnWorkBelow || !pool_->run_one(ready_stream()))) {
      pool_->wait_any(numbered > 0 ? flight.front().get() : nullptr,
                      numbered < ranking ? flight[numbered].get() : nullptr,
                      ranking < flight.size() ? flight[ranking].get() : nullptr);
    }
  }
  return Status();
}

bool XlsxWriter::Impl::set_rows(Sheet& sheet, int first_row, size_t count, const RowSource& fill) {
  try {
    flush_row(sheet);
    sheet.rows.flush();
    Status written =
        sheet.rows.ok() ? write_rows(sheet, first_row, count, fill) : temporary_folder_failed();
    if (written.ok()) {
      sheet.layout.last_row = first_row + static_cast<int>(count) - 1;
      return true;
    }
    failure_ = std::move(written);
  } catch (const std::bad_alloc&) {
    failure_ = failed(StatusCode::kSaveOutOfMemory);
  } catch (const std::exception&) {
    failure_ = sheet.rows.ok() ? failed(StatusCode::kSaveFailed) : temporary_folder_failed();
  }
  release();
  return false;
}

Status XlsxWriter::Impl::save_package() {
  if (sheets_.empty()) return failed(StatusCode::kSaveFailed);
  for (Sheet& sheet : sheets_) flush_row(sheet);
  const auto saved = env_.now();
  std::vector<xlsx::SheetLayout> layouts;
  for (const Sheet& sheet : sheets_) layouts.push_back(sheet.layout);

  std::vector<xlsx::PackagePart> parts;
  parts.push_back({"[Content_Types].xml", xlsx::content_types_xml(layouts.size())});
  parts.push_back({"_rels/.rels", xlsx::root_rels_xml()});
  parts.push_back({"docProps/app.xml", xlsx::app_xml()});
  parts.push_back({"docProps/core.xml", xlsx::core_xml(saved)});
  parts.push_back({"xl/workbook.xml", xlsx::workbook_xml(layouts)});
  parts.push_back({"xl/_rels/workbook.xml.rels", xlsx::workbook_rels_xml(layouts.size())});
  parts.push_back({"xl/styles.xml", xlsx::styles_xml(date_format_)});
  auto strings = strings_part_->finish(xlsx::shared_strings_head_xml(string_refs_, unique_strings_),
                                       xlsx::shared_strings_tail_xml());
  if (!strings) return temporary_folder_failed();
  strings_.clear();  // the texts are in the part now
  parts.push_back({"xl/sharedStrings.xml", "", std::move(strings)});
  for (size_t i = 0; i < sheets_.size(); ++i) {
    auto rows =
        sheets_[i].rows.finish(xlsx::sheet_head_xml(layouts[i], i == 0), xlsx::sheet_tail_xml());
    if (!rows) return temporary_folder_failed();
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", "", std::move(rows)});
  }
  std::optional<FileFault> target_fault;
  if (xlsx::write_package(env_, path_, parts, saved, level_, target_fault)) return Status();
  return failed(target_fault ? target_code(*target_fault) : StatusCode::kSaveFailed);
}

XlsxWriter::XlsxWriter(Env& env, std::string path, int max_rows)
    : impl_(std::make_unique<Impl>(env, std::move(path),
                                   std::clamp(max_rows, 1, XlsxWriter::kMaxRows))) {}

XlsxWriter::~XlsxWriter() = default;

void XlsxWriter::set_compression_level(int level) {
  if (!impl_->strings_part_ && level >= 1 && level <= 9) impl_->level_ = level;
}

void XlsxWriter::set_executor(Executor* executor) {
  if (!impl_->strings_part_) impl_->executor_ = executor;
}

void XlsxWriter::set_block_rows(int rows) {
  if (!impl_->strings_part_ && rows >= 1 && rows <= (1 << 20)) impl_->block_rows_ = rows;
}

void XlsxWriter::set_block_size(size_t bytes) {
  if (!impl_->strings_part_ && bytes >= 1024 && bytes <= (size_t{64} << 20))
    impl_->block_size_ = bytes;
}

const Status& XlsxWriter::failure() const { return impl_->failure_; }

int XlsxWriter::add_sheet(const std::string& name) {
  try {
    return impl_->add_sheet(name);
  } catch (const std::bad_alloc&) {
    impl_->failure_ = impl_->failed(StatusCode::kSaveOutOfMemory);
    return 0;
  }
}

bool XlsxWriter::set_cell(int sheet, int row, int column, const Value& value) {
  Impl& w = *impl_;
  if (!w.closed_ && row > w.max_rows_) w.failure_ = w.too_many_rows();
  if (w.closed_ || sheet < 1 || sheet > static_cast<int>(w.sheets_.size()) || row < 1 ||
      row > w.max_rows_ || column < 1 || column > xlsx::kMaxColumns) {
    return false;
  }
  Sheet& s = w.sheets_[static_cast<size_t>(sheet - 1)];
  // While a row is open, it is the last row set.
  if (row < s.layout.last_row) return false;
  try {
    if (row > s.open_row) {
      w.flush_row(s);
      s.open_row = row;
    }
    s.cells.push_back({column, xlsx::cell_content(value)});
  } catch (const std::bad_alloc&) {
    w.failure_ = w.failed(StatusCode::kSaveOutOfMemory);
    return false;
  }
  s.layout.last_row = row;
  s.layout.last_column = std::max(s.layout.last_column, column);
  return true;
}

bool XlsxWriter::set_rows(int sheet, int first_row, size_t count, const RowSource& fill) {
  Impl& w = *impl_;
  if (w.closed_ || sheet < 1 || sheet > static_cast<int>(w.sheets_.size()) || first_row < 1)
    return false;
  Sheet& s = w.sheets_[static_cast<size_t>(sheet - 1)];
  // The rows follow every row already set, the open one included.
  if (first_row <= s.layout.last_row) return false;
  if (count > 0 &&
      (first_row > w.max_rows_ || count > static_cast<size_t>(w.max_rows_ - first_row + 1))) {
    w.failure_ = w.too_many_rows();
    return false;
  }
  return count == 0 || w.set_rows(s, first_row, count, fill);
}

void XlsxWriter::freeze_panes(int sheet, int rows, int columns) {
  Impl& w = *impl_;
  if (sheet < 1 || sheet > static_cast<int>(w.sheets_.size()) || rows < 0 ||
      rows >= XlsxWriter::kMaxRows || columns < 0 || columns >= xlsx::kMaxColumns) {
    return;
  }
  xlsx::SheetLayout& layout = w.sheets_[static_cast<size_t>(sheet - 1)].layout;
  layout.freeze_rows = rows;
  layout.freeze_columns = columns;
}

Status XlsxWriter::save() {
  Impl& w = *impl_;
  if (w.closed_) return w.failure_.ok() ? w.failed(StatusCode::kSaveFailed) : w.failure_;
  Status saved;
  // Platform code lets no library exception out (std::bad_alloc above all).
  try {
    saved = w.save_package();
  } catch (const std::bad_alloc&) {
    saved = w.failed(StatusCode::kSaveOutOfMemory);
  } catch (const std::exception&) {
    saved = w.failed(StatusCode::kSaveFailed);
  }
  if (!saved.ok()) w.failure_ = saved;
  w.release();
  return saved;
}

}  // namespace tallevo
