/*
 * Implements the scratch folder's cleanup and file writing, the failing temporary files and the
 * wait for a thread count. FaultyEnv wraps each temporary file it hands out in a FaultyTempFile
 * that refers back to it, so the env must outlive the file. File and env operations therefore
 * share one call count, and settings changed after the file was made still apply to it.
 */
#include "platform/testing/test_env.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tallevo::testing {

namespace {

// Paths in UTF-8 on every system, never in a narrow code page.
std::filesystem::path utf8_path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

ScratchDir::~ScratchDir() {
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the program.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(utf8_path(path_), ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& data) const {
  std::string p = file(name);
  // Lets `name` contain subfolders, as in "a/b.txt".
  std::filesystem::create_directories(utf8_path(p).parent_path());
  std::ofstream(utf8_path(p), std::ios::binary) << data;
  return p;
}

// A TempFile whose operations fail as its FaultyEnv says.
class FaultyTempFile : public TempFileWrapper {
 public:
  FaultyTempFile(FaultyEnv& env, std::string folder, std::unique_ptr<TempFile> target)
      : TempFileWrapper(std::move(target)), env_(env), folder_(std::move(folder)) {}
  bool append(std::string_view d) override {
    return !fails("write", folder_) && TempFileWrapper::append(d);
  }
  bool write_at(uint64_t o, std::string_view d) override {
    return !fails("write", folder_) && TempFileWrapper::write_at(o, d);
  }
  bool sync() override { return !fails("sync", folder_) && TempFileWrapper::sync(); }
  bool link_as(const std::string& p) override {
    return !fails("link", p) && TempFileWrapper::link_as(p);
  }
  bool rename_to(const std::string& p) override {
    // The injected failure is asked for first, so the real file is not renamed then, and the hook
    // runs only after a rename that succeeded.
    if (fails("rename_file", p) || !TempFileWrapper::rename_to(p)) return false;
    if (env_.after_rename) env_.after_rename(p);
    return true;
  }
  FileFault fault() const override { return injected_.value_or(TempFileWrapper::fault()); }

 private:
  bool fails(const std::string& op, const std::string& path) {
    if (!env_.fails(op, path)) return false;
    // The first injected cause is kept: fault() goes on reporting it even if env_.fault changes or
    // later operations succeed.
    if (!injected_) injected_ = env_.fault;
    return true;
  }

  FaultyEnv& env_;
  std::string folder_;
  std::optional<FileFault> injected_;
};

std::unique_ptr<TempFile> FaultyEnv::create_temp_file(const std::string& folder, unsigned mode,
                                                      FileFault* fault) {
  if (fails("create_temp_file", folder)) {
    // The parameter hides the member of the same name, hence `this->`.
    if (fault) *fault = this->fault;
    return nullptr;
  }
  std::unique_ptr<TempFile> file = EnvWrapper::create_temp_file(folder, mode, fault);
  if (!file) return nullptr;
  return std::make_unique<FaultyTempFile>(*this, folder, std::move(file));
}

// env refers to *real, so `real` must stay declared before it: members are built in that order and
// destroyed in reverse.
TestPlatform::TestPlatform() : real(new_system_env()), env(*real) {}

int threads_settled_at(int expected) {
  int n = running_threads();
  // Gives up after 5000 sleeps of 1 ms and returns the last count, which the caller must still
  // compare.
  for (int i = 0; i < 5000 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = running_threads();
  }
  return n;
}

}  // namespace tallevo::testing
