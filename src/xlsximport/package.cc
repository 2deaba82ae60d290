// The workbook's parts, read straight from its archive: nothing is unpacked
// to disk, and only the parts that the import opens are inflated.
#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/text/text.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

// Pieces of an entry inflated in tasks of an executor, up to kAhead pieces
// ahead of the reader, so that inflating overlaps the scanning of the
// pieces before. The pieces and the state are those of the entry read on
// the calling thread. One task inflates at a time, until kAhead pieces
// wait; the reader queues the next as it takes one. A reader that waits
// runs queued tasks meanwhile (see Executor::wait_until), and no task runs
// once the object has gone.
class PiecesAhead {
 public:
  static constexpr size_t kAhead = 4;

  PiecesAhead(std::unique_ptr<ZipEntryReader> reader, Executor& executor)
      : reader_(std::move(reader)), executor_(executor), tasks_(executor) {
    tasks_.run([this] { inflate(); });
  }
  ~PiecesAhead() {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  // As ZipEntryReader::read; rethrows what the inflating caught (running
  // out of memory).
  bool read(std::string& out) {
    executor_.wait_until([&] {
      std::lock_guard lock(mutex_);
      return !pieces_.empty() || done_;
    });
    std::unique_lock lock(mutex_);
    if (pieces_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    out.swap(pieces_.front());
    // What the reader is done with takes the next piece, so that the
    // inflating does not allocate (and the system map) memory for each.
    if (spare_.size() < kAhead) spare_.push_back(std::move(pieces_.front()));
    pieces_.pop_front();
    if (!inflating_ && !done_) {
      inflating_ = true;
      lock.unlock();
      try {
        tasks_.run([this] { inflate(); });
      } catch (...) {
        lock.lock();
        inflating_ = false;
        throw;
      }
    }
    return true;
  }
  // REQUIRES: read() gave false.
  ZipEntryState state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  // A task: inflates pieces until kAhead wait, the entry ends or the
  // object goes.
  void inflate() {
    std::string piece;
    try {
      for (;;) {
        {
          std::lock_guard lock(mutex_);
          if (stop_ || pieces_.size() >= kAhead) {
            inflating_ = false;
            return;
          }
          if (!spare_.empty()) {
            piece = std::move(spare_.back());
            spare_.pop_back();
          }
        }
        const bool more = reader_->read(piece);
        std::lock_guard lock(mutex_);
        if (!more) {
          end(nullptr);
          return;
        }
        pieces_.push_back(std::move(piece));
        piece.clear();
        if (pieces_.size() == 1) executor_.changed();  // the reader may wait for it
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      end(std::current_exception());
    }
  }
  // REQUIRES: mutex_ held.
  void end(std::exception_ptr failure) {
    done_ = true;
    inflating_ = false;
    failure_ = failure;
    state_ = reader_->state();
  }

  std::unique_ptr<ZipEntryReader> reader_;
  Executor& executor_;
  mutable std::mutex mutex_;
  std::deque<std::string> pieces_;
  std::vector<std::string> spare_;  // buffers that the reader gave back
  bool done_ = false, stop_ = false;
  bool inflating_ = true;  // a task is queued or running
  std::exception_ptr failure_;
  ZipEntryState state_ = ZipEntryState::kOk;
  TaskGroup tasks_;  // last: it starts once the rest is in place, and goes first
};

// A part served from its ZIP entry. The readers ask for blocks at rising
// offsets; the entry is inflated a chunk at a time and only the chunks
// under the block asked for are held.
class ZipPart : public Part {
 public:
  ZipPart(ZipArchive& archive, size_t index, const ZipLimits& limits, Executor* ahead,
          std::string name)
      : archive_(archive), index_(index), limits_(limits), ahead_(ahead), name_(std::move(name)) {
    restart();
  }

  const std::string& name() const override { return name_; }
  State state() const override { return state_; }
  uint64_t size() const override { return size_; }

  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    out.clear();
    if (offset < held_from_) restart();
    if (offset == held_from_ + held_.size() && state_ == State::kOk && !ended_) {
      // Read on from the end of what is held, as a reader that streams the
      // part does: a piece of exactly the size asked for changes hands
      // without a copy.
      held_from_ += held_.size();
      held_.clear();
      if (!next_piece()) {
        ended_ = true;
      } else if (piece_.size() == n) {
        held_from_ += n;
        out.swap(piece_);
        return true;
      } else {
        held_.swap(piece_);
      }
    }
    while (state_ == State::kOk && !ended_ && held_from_ + held_.size() < offset + n) {
      if (!next_piece()) {
        ended_ = true;
        break;
      }
      // The bytes before the block asked for are not needed again.
      uint64_t drop = std::min<uint64_t>(offset - std::min(offset, held_from_), held_.size());
      held_.erase(0, drop);
      held_from_ += drop;
      held_ += piece_;
    }
    if (state_ != State::kOk) return false;
    if (offset < held_from_ + held_.size()) {
      size_t from = static_cast<size_t>(offset - held_from_);
      out.assign(held_, from, n);
    }
    return true;
  }

  State finish() override {
    while (state_ == State::kOk && !ended_) {
      if (!next_piece()) ended_ = true;
      held_from_ += held_.size();
      held_.clear();
    }
    return state_;
  }

 private:
  static State state_of(ZipEntryState s) {
    switch (s) {
      case ZipEntryState::kOk:
        return State::kOk;
      case ZipEntryState::kTooLarge:
        return State::kTooLarge;
      default:
        return State::kDamaged;
    }
  }

  // The next piece into piece_; false at the end or on a failure, which
  // sets the state.
  bool next_piece() {
    if (ahead_ ? pieces_->read(piece_) : reader_->read(piece_)) return true;
    state_ = state_of(ahead_ ? pieces_->state() : reader_->state());
    return false;
  }

  void restart() {
    // The tasks of the pieces read the archive: they end before the entry
    // is opened again.
    pieces_.reset();
    reader_ = archive_.open_entry(index_, limits_);
    held_.clear();
    held_from_ = 0;
    ended_ = false;
    size_ = reader_ ? reader_->declared_size() : 0;
    if (!reader_) {
      state_ = State::kDamaged;
    } else if (reader_->state() != ZipEntryState::kOk) {
      state_ = state_of(reader_->state());
    } else if (ahead_) {
      pieces_ = std::make_unique<PiecesAhead>(std::move(reader_), *ahead_);
    }
  }

  ZipArchive& archive_;
  size_t index_;
  ZipLimits limits_;
  Executor* ahead_;  // inflates the pieces ahead, when set
  std::string name_;
  std::unique_ptr<ZipEntryReader> reader_;  // when read on this thread
  std::unique_ptr<PiecesAhead> pieces_;     // when inflated ahead
  uint64_t size_ = 0;
  std::string held_, piece_;
  uint64_t held_from_ = 0;  // offset in the part of held_[0]
  bool ended_ = false;
  State state_ = State::kOk;
};

}  // namespace

Status part_error(const Part& part) {
  if (part.state() == Part::State::kTooLarge)
    return Status(StatusCode::kPartTooLarge, {.part = part.name()});
  return damaged_part_error(part);
}

Status damaged_part_error(const Part& part) {
  return Status(StatusCode::kPartDamaged, {.part = part.name()});
}

Package::Package(Env& env, const std::string& workbook_path, const ZipLimits& limits,
                 Executor* executor)
    : archive_(ZipArchive::open(env.open_readable(workbook_path))),
      limits_(limits),
      ahead_(executor && executor->threads() > 1 ? executor : nullptr) {}

Package::~Package() = default;

std::unique_ptr<Part> Package::open(const std::string& path) {
  if (!archive_) return nullptr;
  const std::vector<std::string>& names = archive_->entry_names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names_equal(names[i], path))
      return std::make_unique<ZipPart>(*archive_, i, limits_, ahead_, path_file_name(path));
  }
  return nullptr;
}

}  // namespace tallevo::xlsximport
