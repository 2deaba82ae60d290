#include "platform/testing/test_env.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace tallevo::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tallevo_test_XXXXXX").string();
  if (char* p = ::mkdtemp(pattern.data())) path_ = p;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& data) const {
  std::string p = file(name);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

TestPlatform::TestPlatform() : real(new_posix_env()), env(*real) {}

}  // namespace tallevo::testing
