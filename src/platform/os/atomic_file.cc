/*
 * Moves one TempFile through two owners: file_ while it is written, prepared_ once it is linked
 * under its hidden name. prepare() and place() each take the pointer out of its member first, so a
 * failure drops the file on return and a second call returns false.
 */
#include "platform/os/atomic_file.h"

namespace tallevo {

// path_ is declared before file_, so the folder comes from the filled member, not the moved-from
// parameter.
AtomicFile::AtomicFile(Env& env, std::string path, unsigned mode)
    : path_(std::move(path)), file_(env.create_temp_file(path_folder(path_), mode, &fault_)) {}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::append(std::string_view data) { return file_ && file_->append(data); }

bool AtomicFile::write_at(uint64_t offset, std::string_view data) {
  return file_ && file_->write_at(offset, data);
}

FileFault AtomicFile::fault() const {
  if (file_) return file_->fault();
  return prepared_ ? prepared_->fault() : fault_;
}

bool AtomicFile::commit() { return prepare() && place(); }

bool AtomicFile::prepare() {
  std::unique_ptr<TempFile> file = std::move(file_);
  if (!file) return false;
  // 64 random bits: a name that nobody can have planted in advance.
  const std::string hidden =
      path_join(path_folder(path_), "." + path_file_name(path_) + "." + random_hex() + ".tmp");
  if (!file->close() || !file->sync() || !file->link_as(hidden)) {
    // Kept here because the file is destroyed on return.
    fault_ = file->fault();
    return false;
  }
  prepared_ = std::move(file);
  return true;
}

bool AtomicFile::place() {
  std::unique_ptr<TempFile> file = std::move(prepared_);
  if (!file) return false;
  if (file->rename_to(path_)) return true;
  fault_ = file->fault();
  return false;
}

}  // namespace tallevo
