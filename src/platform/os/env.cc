/*
 * Gives Env its defaults: whole files are read through open_readable(), while temporary files and
 * locks are refused until a subclass provides them.
 */
#include "platform/os/env.h"

namespace tallevo {

std::optional<std::string> Env::read_file(const std::string& path) {
  std::unique_ptr<ReadableFile> f = open_readable(path);
  if (!f) return std::nullopt;
  std::string data;
  if (!f->read_at(0, static_cast<size_t>(f->size()), data)) return std::nullopt;
  return data;
}

std::unique_ptr<TempFile> Env::create_temp_file(const std::string&, unsigned, FileFault* fault) {
  if (fault) *fault = FileFault::kOther;
  return nullptr;
}

// The empty attempt means no lock, yet not busy.
FileLockAttempt Env::lock_file(const std::string&, std::chrono::milliseconds) { return {}; }

}  // namespace tallevo
