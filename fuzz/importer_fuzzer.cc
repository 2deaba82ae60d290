// Feeds one input, as the bytes of a workbook file, to the whole importer:
// the archive, the parts it finds there and both passes over the sheet, in
// the sparse and the dense mode, by sheet name and by number, in memory and
// as a table file, and once with the parts inflated on threads of their
// own. The limits are low, so that no input can unpack to more than the
// fuzzer's memory holds.
#include "fuzz_platform.h"
#include "platform/testing/test_env.h"
#include "xlsximport/xlsximport.h"

using namespace tallevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string workbook = fuzz::write_part("book.xlsx", fuzz::as_text(data, size));
  ZipLimits limits;
  limits.max_entry_size = 4 << 20;
  limits.ratio_from = 1 << 20;
  limits.chunk_size = 4096;
  struct Mode {
    Arg sheet;
    bool cursor, sparse;
  } modes[] = {{"sheet 1", true, true}, {1.0, true, false}, {2.0, false, true}};
  for (const Mode& mode : modes) {
    // A fresh platform per call, so that no file outlives it.
    testing::TestPlatform test_platform;
    ImportRequest request =
        request_from_arguments({workbook, 2.0, mode.sheet, mode.cursor, mode.sparse, 1.0});
    request.limits = limits;
    std::vector<Status> notices;
    Result<ImportedTable> imported =
        import_xlsx(test_platform.env, test_platform.settings, request, notices);
    if (imported.ok() && !mode.cursor) {
      test_platform.env.remove_file(imported->name);
      test_platform.env.remove_file(path_with_extension(imported->name, "fpt"));
    }
  }
  // The typed request with the parts inflated in tasks of their own.
  ImportRequest request;
  request.path = workbook;
  request.start_row = 2;
  request.in_memory = request.sparse = true;
  request.header = 1;
  request.limits = limits;
  Executor executor(2);
  request.executor = &executor;
  testing::TestPlatform test_platform;
  std::vector<Status> notices;
  (void)import_xlsx(test_platform.env, test_platform.settings, request, notices);
  return 0;
}
