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
// Column names are cut to 10 characters; D and T fields take 8 bytes, L 1,
// I 4 and B 8 whatever width the column carries; a null is written as the
// column's blank. The date of last update is the day of env.now() (UTC).
// Each file is written as an AtomicFile (see atomic_file.h) and put in
// place whole, the memo file first: a symbolic link at either path is
// replaced, never written through, and a read-only file there is kept.
// Returns false, leaving no new or partial file behind, when a step of the
// file system fails or a column cannot be held by the format (C wider than
// 254, N wider than 20, more than 255 columns). An existing table file
// stays unchanged; its memo file too, unless putting the table file in
// place fails (the new memo file that replaced it is then removed).
[[nodiscard]] bool write_dbf(Env& env, const Table& table, const std::string& path);

}  // namespace tallevo
