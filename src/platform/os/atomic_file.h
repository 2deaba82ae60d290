// A file that appears at its final path whole or not at all.
//
// It is written without a name in the folder of the final path (a TempFile,
// see env.h), so that an interrupted or killed run leaves nothing there.
// commit() flushes it to the device, links it under a random hidden name
// beside the final path (".<name>.<16 hex digits>.tmp", created exclusively,
// never through a symbolic link) and renames that over the final path.
//
// Read-only targets: a file at the final path that the user may not write,
// or that has no write permission bit at all (root included, for whom
// access() allows everything), is never replaced; commit() fails and leaves
// it as it was. A symbolic link at the final path is replaced by the new
// file; what it points to is never written.
//
//   AtomicFile out(env, "/out/facturi_mirun.xlsx");
//   bool saved = out.ok() && out.append(data) && out.commit();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/env.h"

namespace tallevo {

class AtomicFile {
 public:
  // A new file for `path` with the permission bits `mode` (less the umask);
  // ok() is false when it cannot be created in the folder of `path`.
  AtomicFile(Env& env, std::string path, unsigned mode = 0644);
  // Without a completed commit(), nothing of the file stays.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return file_ != nullptr; }
  // As WritableFile: false on a write error, or when the file is not ok().
  bool append(std::string_view data);
  bool write_at(uint64_t offset, std::string_view data);

  // Puts the file at the path. Returns false, leaving the path as it was and
  // nothing new behind, when a write failed, the flush, the link or the
  // rename fails, or the path holds a read-only file. Once only: the file is
  // dropped either way.
  [[nodiscard]] bool commit();

  // commit() in two halves, for files that are put in place together:
  // prepare() completes the file, flushes it and links it under its hidden
  // name, and place() renames it over the path, so that only the renames
  // are left between files once all are prepared. prepare() returns false,
  // dropping the file, when commit() would have failed before the rename;
  // place() returns false, dropping it, when the file was not prepared or
  // the rename fails (the path holds a read-only file, say).
  [[nodiscard]] bool prepare();
  [[nodiscard]] bool place();

  // Why the file could not be created, or why commit(), prepare() or place()
  // failed; kOther before that.
  FileFault fault() const;

 private:
  std::string path_;
  FileFault fault_ = FileFault::kOther;  // before file_, which its creation sets
  std::unique_ptr<TempFile> file_;      // being written
  std::unique_ptr<TempFile> prepared_;  // linked under its hidden name
};

}  // namespace tallevo
