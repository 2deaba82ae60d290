// Feeds one input, as the part file, to every part reader: the shared
// strings, the styles, the workbook (by sheet name and by number) and the
// entity decoder.
#include "fuzz_platform.h"
#include "platform/testing/test_env.h"
#include "xlsximport/xlsximport_internal.h"

using namespace tallevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string part = fuzz::write_part("part.xml", fuzz::as_text(data, size));
  // A fresh platform per input, so that no table or message outlives it.
  testing::TestPlatform test_platform;
  Platform platform = test_platform.platform();
  (void)xlsximport::get_strings(platform, part);
  (void)xlsximport::get_styles(platform, part);
  (void)xlsximport::get_sheet(platform, part, Arg("sheet 1"));
  (void)xlsximport::get_sheet(platform, part, Arg(2));
  (void)xlsximport::htmspec(fuzz::as_text(data, size));
  return 0;
}
