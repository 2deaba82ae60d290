#include "fuzz_platform.h"

#include "platform/testing/test_env.h"

namespace tallevo::fuzz {

std::string write_part(const std::string& name, std::string_view data) {
  // Removed by its destructor when libFuzzer exits normally.
  static const testing::ScratchDir scratch;
  return scratch.write(name, std::string(data));
}

}  // namespace tallevo::fuzz
