// The SAGA XML invoice export reader.
//
// Finds the <antet> header elements and the <continut> line groups by their
// tag text (any letter case, attributes allowed, no namespace prefix),
// converts each by itself and pairs the k-th header with the k-th line
// group, which must lie between it and the next header. Gives two tables:
// cAntet (nantet, then one text column per header field, named in lower
// case) and cDetalii (the fourteen typed line columns); shows nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/executor/executor.h"
#include "platform/os/env.h"
#include "platform/status/status.h"
#include "platform/table/table.h"

namespace tallevo {

struct SagaReadOptions {
  // The export is read, and converted from its charset, this many bytes at a
  // time. REQUIRES: > 0.
  size_t piece_bytes = 4 << 20;
  // The executor on whose threads the elements are converted, and their
  // rows written into the tables in order, one task for each table, while
  // a task reads each piece of the export as the one before is scanned;
  // without one, or with one thread, they are read and converted as they
  // are found, on the calling thread. The result is the same whatever the
  // number of threads.
  Executor* executor = nullptr;
  // With several threads, the elements are handed to them in chunks that end
  // at this many elements or once they hold this many bytes of text, at most
  // two chunks a thread waiting, being converted or to be written.
  // REQUIRES: both > 0.
  size_t chunk_elements = 256;
  size_t chunk_bytes = 512 << 10;
  // When set, called with the element's number in the file (headers and line
  // groups counted together, from 1) just before it is converted, on the
  // thread that converts it. It may throw std::bad_alloc, which the read
  // then reports as memory running out at that element.
  std::function<void(size_t)> before_conversion;
  // Whether an element made only of plain fields is read without the XML
  // parser (XmlToTable::set_plain_reading()). The result is the same
  // either way; off, every element goes through the parser.
  bool plain_elements = true;
};

// The names of the two tables that the reader gives.
inline constexpr char kAntetTable[] = "cAntet";
inline constexpr char kDetaliiTable[] = "cDetalii";

struct SagaExport {
  Table antet;    // named kAntetTable
  Table detalii;  // named kDetaliiTable
};

// Reads the export at `path`, as `options` say. On bad input, or when memory
// runs out (kSagaOutOfMemory with the path), gives the error and no table
// (the kSaga codes of status.h). An export whose document element is left
// open after its elements has been cut off gives kSagaIncomplete with the
// last invoice read whole; one in UTF-16 or UTF-32 whose bytes are no text,
// kSagaUndecodable; both are bad input.
Result<SagaExport> read_saga_export(Env& env, const std::string& path,
                                    const SagaReadOptions& options = {});

}  // namespace tallevo
