// The workbook's parts, read straight from its archive: nothing is unpacked
// to disk, and only the parts that the import opens are inflated.
#include <algorithm>

#include "platform/core/text.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

// A part served from its ZIP entry. The readers ask for blocks at rising
// offsets; the entry is inflated a chunk at a time and only the chunks
// under the block asked for are held.
class ZipPart : public Part {
 public:
  ZipPart(ZipArchive& archive, size_t index, const ZipLimits& limits, std::string name)
      : archive_(archive), index_(index), limits_(limits), name_(std::move(name)) {
    restart();
  }

  const std::string& name() const override { return name_; }
  State state() const override { return state_; }
  uint64_t size() const override { return reader_ ? reader_->declared_size() : 0; }

  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    out.clear();
    if (offset < held_from_) restart();
    while (state_ == State::kOk && !ended_ && held_from_ + held_.size() < offset + n) {
      if (!reader_->read(piece_)) {
        ended_ = true;
        state_ = state_of(reader_->state());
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
      if (!reader_->read(piece_)) {
        ended_ = true;
        state_ = state_of(reader_->state());
      }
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

  void restart() {
    reader_ = archive_.open_entry(index_, limits_);
    held_.clear();
    held_from_ = 0;
    ended_ = false;
    if (!reader_) {
      state_ = State::kDamaged;
    } else if (reader_->state() != ZipEntryState::kOk) {
      state_ = state_of(reader_->state());
    }
  }

  ZipArchive& archive_;
  size_t index_;
  ZipLimits limits_;
  std::string name_;
  std::unique_ptr<ZipEntryReader> reader_;
  std::string held_, piece_;
  uint64_t held_from_ = 0;  // offset in the part of held_[0]
  bool ended_ = false;
  State state_ = State::kOk;
};

}  // namespace

Error part_error(const Part& part) {
  return stop_error(part.state() == Part::State::kTooLarge
                        ? "Fisierul " + part.name() + " din arhiva este prea mare"
                        : "Eroare la deschiderea " + part.name(),
                    "Error");
}

Package::Package(Env& env, const std::string& workbook_path, const ZipLimits& limits)
    : archive_(ZipArchive::open(env.open_readable(workbook_path))), limits_(limits) {}

Package::~Package() = default;

std::unique_ptr<Part> Package::open(const std::string& path) {
  if (!archive_) return nullptr;
  const std::vector<std::string>& names = archive_->entry_names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names_equal(names[i], path))
      return std::make_unique<ZipPart>(*archive_, i, limits_, path_file_name(path));
  }
  return nullptr;
}

}  // namespace tallevo::xlsximport
