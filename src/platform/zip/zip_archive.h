// Reading ZIP archives, the packages of XLSX workbooks, through libzip.
//
// The archive is read through a ReadableFile that an Env opened, so nothing
// is copied first and a test Env can fail the reads. Entries are read whole
// or streamed in pieces, so that a large part never needs to fit in memory,
// and within limits, so that a small archive cannot unpack to a huge one.
// Every libzip failure comes back as a value: nullptr, false or nullopt;
// only running out of memory (in libzip, or std::bad_alloc from the file)
// is thrown, as std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/env.h"

namespace tallevo {

// What reading one entry may inflate. An entry is refused when its size,
// declared or actual, passes max_entry_size, or when past ratio_from bytes
// it holds more than max_ratio bytes for each of its compressed bytes.
struct ZipLimits {
  uint64_t max_entry_size = uint64_t{4} << 30;
  uint64_t ratio_from = uint64_t{100} << 20;
  uint64_t max_ratio = 100;
  // The most bytes inflated by one read.
  size_t chunk_size = size_t{64} << 10;
};

enum class ZipEntryState {
  kOk,        // read so far without fault; at the end, size and checksum matched
  kDamaged,   // cannot be opened or inflated, or its size or checksum is wrong
  kTooLarge,  // breaks the limits
};

class ZipEntryReader;

class ZipArchive {
 public:
  // Opens the archive that `file` holds; nullptr when it is not a ZIP archive
  // or cannot be read.
  static std::unique_ptr<ZipArchive> open(std::unique_ptr<ReadableFile> file);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The entry names as the archive stores them, in its order; folders end in
  // "/". Names are outside input: they may hold "..", "\" or a drive letter.
  const std::vector<std::string>& entry_names() const { return names_; }

  // A reader of entry `index` within `limits`, already in state kTooLarge
  // when the declared size breaks them, kDamaged when the entry cannot be
  // opened; nullptr when there is no such entry. REQUIRES: the archive
  // outlives the reader.
  std::unique_ptr<ZipEntryReader> open_entry(size_t index, const ZipLimits& limits = {});

  // Streams entry `index` to `sink` in pieces of at most 64 KiB, within the
  // default limits. Returns false when the entry cannot be read, breaks the
  // limits or fails its checksum, or when `sink` returns false (reading
  // stops there).
  bool read_entry(size_t index, const std::function<bool(std::string_view)>& sink);
  // The whole entry; nullopt on the failures of read_entry().
  std::optional<std::string> read_entry(size_t index);

 private:
  struct State;
  friend class ZipEntryReader;
  explicit ZipArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::vector<std::string> names_;
};

// One entry being inflated from its start, piece by piece.
class ZipEntryReader {
 public:
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // The next piece of at most chunk_size bytes, into `out`. False at the end
  // of the entry (state() kOk) or on a failure (state() tells which), and on
  // every call after either. Throws std::bad_alloc when memory runs out.
  bool read(std::string& out);
  ZipEntryState state() const { return state_; }
  // The inflated size that the archive declares.
  uint64_t declared_size() const { return size_; }

 private:
  friend class ZipArchive;
  ZipEntryReader(ZipArchive::State& archive, uint64_t size, uint64_t compressed,
                 const ZipLimits& limits);
  // Whether an entry of `inflated` bytes keeps to the limits.
  bool within_limits(uint64_t inflated) const;
  bool fail(ZipEntryState state);

  ZipArchive::State& archive_;
  void* file_ = nullptr;  // zip_file_t, null once closed
  uint64_t size_, compressed_, read_ = 0;
  ZipLimits limits_;
  ZipEntryState state_ = ZipEntryState::kOk;
  bool ended_ = false;
};

struct ZipEntry {
  std::string name;
  std::string data;
};

// The bytes of a new archive holding `entries` in their order, compressed,
// under exactly the names given; nullopt when libzip refuses one of them.
// Tests build their workbooks with it.
std::optional<std::string> make_zip(const std::vector<ZipEntry>& entries);

}  // namespace tallevo
