// get_strings: the shared-string part, item by item. The part can be far
// larger than any one item, so it is read forwards through a window that
// holds the current item and one block, never the whole part.
#include <algorithm>
#include <deque>

#include "platform/executor/executor.h"
#include "xlsximport/sheet_scan.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

constexpr uint64_t kBlock = 8192;
constexpr uint64_t kNone = UINT64_MAX;

// A forward-only view of a part: bytes are read in large pieces as the
// searches need them and dropped once the scan has passed them.
class PartWindow {
 public:
  explicit PartWindow(ReadableFile& file) : file_(file), size_(file.size()) {}

  uint64_t size() const { return size_; }

  // The offset of the first `needle` that lies wholly in [from, limit), or
  // kNone. A read error ends the part where it happens.
  uint64_t find(uint64_t from, uint64_t limit, std::string_view needle) {
    limit = std::min(limit, size_);
    uint64_t scan = std::max(from, base_);
    for (;;) {
      uint64_t have = std::min(limit, base_ + data_.size());
      if (have >= scan + needle.size()) {
        std::string_view window(data_.data() + (scan - base_), have - scan);
        size_t at = window.find(needle);
        if (at != std::string_view::npos) return scan + at;
        scan = have - needle.size() + 1;
      }
      if (have >= limit || !fill()) return kNone;
    }
  }

  // REQUIRES: [from, to) was covered by an earlier find().
  std::string_view bytes(uint64_t from, uint64_t to) const {
    return std::string_view(data_.data() + (from - base_), to - from);
  }

  // The bytes before `offset` are not needed again; they are dropped at the
  // next read, so that dropping costs once per piece, not once per item.
  void release_before(uint64_t offset) { keep_ = std::max(keep_, offset); }

 private:
  static constexpr size_t kPiece = 256 * 1024;

  bool fill() {
    uint64_t end = base_ + data_.size();
    if (end >= size_ || !file_.read_at(end, kPiece, piece_) || piece_.empty()) return false;
    uint64_t drop = std::min<uint64_t>(keep_ - std::min(keep_, base_), data_.size());
    data_.erase(0, drop);
    base_ += drop;
    data_ += piece_;
    return true;
  }

  ReadableFile& file_;
  uint64_t size_;
  uint64_t base_ = 0;  // offset of data_[0] in the part
  uint64_t keep_ = 0;
  std::string data_;
  std::string piece_;
};

}  // namespace

Result<std::vector<std::string>> get_strings(Part& shared_strings_part, Executor* executor,
                                             size_t batch_bytes) {
  // The items are found on this thread; their runs are joined and decoded
  // in batches in the executor's tasks, each batch into items of its own.
  struct Batch {
    std::string raw;
    std::vector<size_t> ends;  // where each item's bytes end in `raw`
    std::vector<std::string> items;
  };
  std::deque<Batch> batches;
  auto decode = [](Batch& batch) {
    batch.items.reserve(batch.ends.size());
    size_t from = 0;
    for (size_t end : batch.ends) {
      batch.items.push_back(
          htmspec(join_runs(std::string_view(batch.raw).substr(from, end - from))));
      from = end;
    }
    std::string().swap(batch.raw);
  };
  StageExecutor stage(executor);
  TaskGroup pool(*stage);  // after what its tasks use
  Batch* filling = nullptr;
  auto hand_over = [&] {
    if (stage->workers() > 0)
      pool.run([&decode, batch = filling] { decode(*batch); });
    else
      decode(*filling);
    filling = nullptr;
  };
  PartWindow window(shared_strings_part);
  uint64_t pos = 0;
  while (pos < window.size()) {
    // The item starts after the first "<si>" of the next block or, lacking
    // one, three bytes on.
    uint64_t open = window.find(pos, pos + kBlock, "<si>");
    uint64_t content = open == kNone ? pos + 3 : open + 4;
    uint64_t close = window.find(content, UINT64_MAX, "</si>");
    if (close == kNone) break;  // an unclosed last item is not taken
    if (!filling) filling = &batches.emplace_back();
    filling->raw += window.bytes(content, close);
    filling->ends.push_back(filling->raw.size());
    // An empty item counts as a byte, so that a batch of them ends too.
    if (filling->raw.size() + filling->ends.size() >= batch_bytes) hand_over();
    pos = close + 5;
    window.release_before(pos);
  }
  if (filling) hand_over();
  // What follows the last item is read to verify the part, as is a part
  // whose reading failed before its end.
  const Part::State state = shared_strings_part.finish();
  pool.wait();
  if (state != Part::State::kOk) return part_error(shared_strings_part);
  std::vector<std::string> items;
  size_t count = 0;
  for (const Batch& batch : batches) count += batch.items.size();
  items.reserve(count);
  for (Batch& batch : batches)
    for (std::string& item : batch.items) items.push_back(std::move(item));
  return items;
}

}  // namespace tallevo::xlsximport
