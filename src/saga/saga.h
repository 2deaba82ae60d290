// The SAGA XML invoice export reader.
//
// Finds the <antet> header elements and the <continut> line groups by their
// tag text (any letter case, attributes allowed, no namespace prefix),
// converts each by itself and pairs the k-th header with the k-th line
// group, which must lie between it and the next header. Produces two tables in the
// workspace: cAntet (nantet, then one text column per header field, named in
// lower case) and cDetalii (the fourteen typed line columns).
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/settings.h"

namespace tallevo {

struct SagaReadOptions {
  // The export is read, and converted from its charset, this many bytes at a
  // time. REQUIRES: > 0.
  size_t piece_bytes = 4 << 20;
};

// Reads the export at `path` into the workspace tables "cAntet" and
// "cDetalii", which the caller owns. On bad input, or when memory runs out,
// shows a warning box (title "Tallevo"), leaves neither table open and
// returns false.
[[nodiscard]] bool read_saga_export(Platform& platform, const std::string& path);
// The same, read as `options` say.
[[nodiscard]] bool read_saga_export_with(Platform& platform, const std::string& path,
                                         const SagaReadOptions& options);

}  // namespace tallevo
