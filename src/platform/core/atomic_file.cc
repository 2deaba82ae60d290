/*
 * Gathers output in a temporary file created in the target's own folder and gives it the target's
 * name only at the end. prepare() must succeed before place(). Each takes its file pointer out of
 * the object, so neither works twice and append() fails once prepare() has run.
 */
#include "platform/core/atomic_file.h"

namespace tallevo {

AtomicFile::AtomicFile(Env& env, std::string path, unsigned mode)
    : path_(std::move(path)), file_(env.create_temp_file(path_folder(path_), mode)) {}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::append(std::string_view data) { return file_ && file_->append(data); }

bool AtomicFile::write_at(uint64_t offset, std::string_view data) {
  return file_ && file_->write_at(offset, data);
}

bool AtomicFile::commit() { return prepare() && place(); }

bool AtomicFile::prepare() {
  std::unique_ptr<TempFile> file = std::move(file_);
  if (!file || !file->close() || !file->sync()) return false;
  // 64 random bits: a name that nobody can have planted in advance.
  const std::string hidden =
      path_join(path_folder(path_), "." + path_file_name(path_) + "." + random_hex() + ".tmp");
  // On failure the local owner is dropped, so a later place() finds no file and returns false.
  if (!file->link_as(hidden)) return false;
  prepared_ = std::move(file);
  return true;
}

bool AtomicFile::place() {
  std::unique_ptr<TempFile> file = std::move(prepared_);
  return file && file->rename_to(path_);
}

}  // namespace tallevo
