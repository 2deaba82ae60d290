// Feeds one input, as the part file, to every part reader: the shared
// strings, the styles, the workbook (by sheet name and by number) and the
// entity decoder.
#include "fuzz_platform.h"
#include "xlsximport/part_testing.h"
#include "xlsximport/xlsximport_internal.h"

using namespace tallevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(fuzz::as_text(data, size));
  xlsximport::BytesPart strings("sharedStrings.xml", bytes);
  (void)xlsximport::get_strings(strings);
  xlsximport::BytesPart styles("styles.xml", bytes);
  (void)xlsximport::get_styles(styles);
  for (const std::variant<std::string, double>& sheet :
       {std::variant<std::string, double>("sheet 1"), std::variant<std::string, double>(2.0)}) {
    xlsximport::BytesPart workbook("workbook.xml", bytes);
    (void)xlsximport::get_sheet(&workbook, sheet);
  }
  (void)xlsximport::htmspec(fuzz::as_text(data, size));
  return 0;
}
