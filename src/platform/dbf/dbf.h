// The table file: a DBF of version 0x30 with a memo side file (.fpt) for M
// columns. Holds C, M, N, I, B, D, T and L columns; texts are stored in
// Windows-1250 with the matching code-page mark.
#pragma once

#include <string>

#include "platform/core/env.h"
#include "platform/core/table.h"

namespace tallevo {

// Writes `table` to `path` (and the memo file beside it, same name with
// extension "fpt", when the table has M columns), replacing existing files.
// Column names are cut to 10 characters. Returns false on failure, leaving
// no partial file behind.
[[nodiscard]] bool write_dbf(Env& env, const Table& table, const std::string& path);

}  // namespace tallevo
