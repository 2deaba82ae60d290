// Feeds one input, as the SAGA export, to the reader four times: in small
// pieces (their size taken from the input's length, so that every border is
// met), in the usual large ones, with every element through the XML parser
// (none of plain fields read without it), and on three threads in chunks of
// a few elements. The reads must agree, a successful read
// must number its headers 1, 2, ... and tie every line to one of them, and
// a failed read must give its warning.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "platform/testing/test_env.h"
#include "saga/saga.h"

using namespace tallevo;

namespace {

// The outcome of one read: the warning, or both tables as text.
std::string read(const std::string& path, const SagaReadOptions& options) {
  testing::TestPlatform test_platform;
  Result<SagaExport> read = read_saga_export(test_platform.env, path, options);
  if (!read.ok()) return "! " + to_string(read.status());
  const Table& antet = read->antet;
  const Table& detalii = read->detalii;
  if (antet.name() != "cAntet" || detalii.name() != "cDetalii") std::abort();
  std::string out;
  for (const Table* t : {&antet, &detalii}) {
    for (const Column& c : t->columns()) out += c.name + ";";
    out += "\n";
    for (size_t r = 0; r < t->row_count(); ++r) {
      const int32_t nantet = std::get<int32_t>(t->at(r, 0));
      if (t == &antet ? nantet != static_cast<int32_t>(r + 1)
                      : nantet < 1 || static_cast<size_t>(nantet) > antet.row_count())
        std::abort();
      for (size_t c = 0; c < t->column_count(); ++c) out += display_text(t->at(r, c)) + ";";
      out += "\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_part("export.xml", fuzz::as_text(data, size));
  SagaReadOptions small_pieces;
  small_pieces.piece_bytes = 1 + size % 13;
  const std::string one = read(path, small_pieces);
  if (read(path, {}) != one) std::abort();
  SagaReadOptions parsed;
  parsed.plain_elements = false;
  if (read(path, parsed) != one) std::abort();
  Executor executor(3);
  SagaReadOptions threads;
  threads.executor = &executor;
  threads.chunk_elements = 1 + size % 5;
  if (read(path, threads) != one) std::abort();
  return 0;
}
