// Feeds one input, as the part file, to every part reader: the shared
// strings, the styles, the workbook (by sheet name and by number) and the
// entity decoder.
#include "fuzz_platform.h"
#include "platform/testing/test_env.h"
#include "xlsximport/part_testing.h"
#include "xlsximport/xlsximport_internal.h"

using namespace tallevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(fuzz::as_text(data, size));
  // A fresh platform per input, so that no table or message outlives it.
  testing::TestPlatform test_platform;
  Platform platform = test_platform.platform();
  xlsximport::BytesPart strings("sharedStrings.xml", bytes);
  (void)xlsximport::get_strings(platform, strings);
  xlsximport::BytesPart styles("styles.xml", bytes);
  (void)xlsximport::get_styles(platform, styles);
  for (const Arg& sheet : {Arg("sheet 1"), Arg(2)}) {
    xlsximport::BytesPart workbook("workbook.xml", bytes);
    (void)xlsximport::get_sheet(platform, &workbook, sheet);
  }
  (void)xlsximport::htmspec(fuzz::as_text(data, size));
  return 0;
}
