// Reading ZIP archives, the packages of XLSX workbooks, through libzip.
//
// The archive is read through a ReadableFile that an Env opened, so nothing
// is copied first and a test Env can fail the reads. Entries are read whole
// or streamed in pieces, so that a large part never needs to fit in memory.
// Every libzip failure comes back as a value: nullptr, false or nullopt.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/env.h"

namespace tallevo {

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

  // Streams entry `index` to `sink` in pieces of at most 64 KiB. Returns
  // false when the entry cannot be read or fails its checksum, or when
  // `sink` returns false (reading stops there).
  bool read_entry(size_t index, const std::function<bool(std::string_view)>& sink);
  // The whole entry; nullopt on the failures of read_entry().
  std::optional<std::string> read_entry(size_t index);
  // Writes entry `index` to the file `path` through `env`. Returns false on
  // any failure, with no file left at `path`.
  bool extract_entry(size_t index, Env& env, const std::string& path);

 private:
  struct State;
  explicit ZipArchive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::vector<std::string> names_;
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
