#include "platform/core/atomic_file.h"

namespace tallevo {

AtomicFile::AtomicFile(Env& env, std::string path, unsigned mode)
    : path_(std::move(path)), file_(env.create_temp_file(path_folder(path_), mode)) {}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::append(std::string_view data) { return file_ && file_->append(data); }

bool AtomicFile::write_at(uint64_t offset, std::string_view data) {
  return file_ && file_->write_at(offset, data);
}

bool AtomicFile::commit() {
  std::unique_ptr<TempFile> file = std::move(file_);
  if (!file || !file->close() || !file->sync()) return false;
  const std::string hidden = path_join(path_folder(path_), "." + path_file_name(path_) + ".");
  // A name taken meanwhile (the link refuses it) gets another try.
  bool linked = false;
  for (int attempt = 0; attempt < 3 && !linked; ++attempt) {
    linked = file->link_as(hidden + random_hex() + ".tmp");
  }
  return linked && file->rename_to(path_);
}

}  // namespace tallevo
