// Test doubles for Env and a ready-made Platform for tests.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "platform/os/env.h"
#include "platform/os/process.h"
#include "platform/platform.h"
#include "platform/testing/recording_dialogs.h"

namespace tallevo::testing {

// Forwards every call to another TempFile; doubles override what they fake.
class TempFileWrapper : public TempFile {
 public:
  explicit TempFileWrapper(std::unique_ptr<TempFile> target) : target_(std::move(target)) {}
  bool append(std::string_view d) override { return target_->append(d); }
  bool write_at(uint64_t o, std::string_view d) override { return target_->write_at(o, d); }
  bool close() override { return target_->close(); }
  bool read_at(uint64_t o, size_t n, std::string& out) override {
    return target_->read_at(o, n, out);
  }
  bool sync() override { return target_->sync(); }
  bool link_as(const std::string& p) override { return target_->link_as(p); }
  bool rename_to(const std::string& p) override { return target_->rename_to(p); }
  FileFault fault() const override { return target_->fault(); }

 private:
  std::unique_ptr<TempFile> target_;
};

// The real file system with failures on demand: name an operation
// ("open_readable", "read_file", "write_file", "remove_file", "rename_file",
// "create_temp_file", "lock_file" (a lock that cannot be made, not busy),
// and on a TempFile "write" for append and write_at, "sync", "link" and
// "rename_file" for rename_to) in `fail`, set `fail_path` to fail every
// operation whose path contains that text (a TempFile's writes and sync go
// by its folder), or set `fail_call` to fail the n-th operation from 0 of
// those (`calls` counts them). With `out_of_memory` set, a failing
// operation throws std::bad_alloc instead; `fault` is the cause that a
// failed create_temp_file() or TempFile call gives. The temporary folder and the clock
// can be set; with `locks_busy` set, lock_file() finds every name held by
// another for the whole wait; `after_rename` is called with the path each
// time a TempFile's rename_to() has put it in place.
class FaultyEnv : public EnvWrapper {
 public:
  explicit FaultyEnv(Env& target) : EnvWrapper(target) {}

  std::set<std::string> fail;
  std::string fail_path;
  int fail_call = -1;
  int calls = 0;
  bool out_of_memory = false;
  FileFault fault = FileFault::kOther;
  std::string temp;  // the temporary folder when set (else the target's)
  std::optional<std::chrono::system_clock::time_point> fixed_now;
  bool locks_busy = false;
  std::function<void(const std::string&)> after_rename;

  std::unique_ptr<ReadableFile> open_readable(const std::string& p) override {
    return fails("open_readable", p) ? nullptr : EnvWrapper::open_readable(p);
  }
  std::optional<std::string> read_file(const std::string& p) override {
    if (fails("read_file", p)) return std::nullopt;
    return EnvWrapper::read_file(p);
  }
  bool write_file(const std::string& p, const std::string& d) override {
    return !fails("write_file", p) && EnvWrapper::write_file(p, d);
  }
  std::unique_ptr<TempFile> create_temp_file(const std::string& folder, unsigned mode,
                                             FileFault* fault) override;
  FileLockAttempt lock_file(const std::string& p, std::chrono::milliseconds wait) override {
    if (locks_busy) return {nullptr, true};
    if (fails("lock_file", p)) return {};
    return EnvWrapper::lock_file(p, wait);
  }
  bool remove_file(const std::string& p) override {
    return !fails("remove_file", p) && EnvWrapper::remove_file(p);
  }
  bool rename_file(const std::string& f, const std::string& t) override {
    return !fails("rename_file", f) && !fails("rename_file", t) && EnvWrapper::rename_file(f, t);
  }
  std::chrono::system_clock::time_point now() override {
    return fixed_now ? *fixed_now : EnvWrapper::now();
  }
  std::string temp_dir() override { return temp.empty() ? EnvWrapper::temp_dir() : temp; }

 private:
  friend class FaultyTempFile;
  bool fails(const std::string& op, const std::string& path) {
    const bool failing = calls++ == fail_call || fail.count(op) > 0 ||
                         (!fail_path.empty() && path.find(fail_path) != std::string::npos);
    if (failing && out_of_memory) throw std::bad_alloc();
    return failing;
  }
};

// A folder under the system's temporary folder, removed with its contents
// when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file inside the folder and returns its path.
  std::string write(const std::string& name, const std::string& data) const;

 private:
  std::string path_;
};

// The threads of this process, the caller's own included.
int running_threads();
// The thread count once it reaches `expected`, or after a few seconds: a
// joined thread may still be listed for a moment after it ended.
int threads_settled_at(int expected);
// The thread count with nothing running but what the runtime starts along
// with a program's first thread (a sanitizer's own, say).
int threads_at_rest();

// Everything a stage needs, over the real file system with fault injection
// and recording dialogs, with the driver's run-wide settings.
struct TestPlatform {
  TestPlatform();
  std::unique_ptr<Env> real;
  FaultyEnv env;
  RecordingDialogs dialogs;
  Settings settings;
  Platform platform() { return Platform{env, dialogs, settings}; }
};

}  // namespace tallevo::testing
