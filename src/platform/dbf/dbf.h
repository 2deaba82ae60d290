// The table file: a DBF of version 0x30 with a memo side file (.fpt) for M
// columns. Holds C, M, N, I, B, D, T and L columns; texts are stored in
// Windows-1250 with the matching code-page mark.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/os/env.h"
#include "platform/status/status.h"
#include "platform/table/table.h"

namespace tallevo {

// How long write_dbf waits by default for another writer of the same table.
inline constexpr std::chrono::milliseconds kDbfLockWait{60000};

// What write_dbf wrote.
struct DbfWrite {
  // Texts holding characters that Windows-1250 lacks, each written with "?"
  // for such a character: how many values, and where the first is (record
  // and column, counted from 0).
  size_t inexact = 0;
  size_t first_inexact_row = 0, first_inexact_column = 0;
};

// The memo file of the table file `path`: the same name with extension "fpt".
std::string dbf_memo_path(const std::string& path);

// Writes `table` to `path` (and the memo file beside it, dbf_memo_path(),
// when the table has M columns), replacing existing files.
// Column names are cut to 10 characters; D and T fields take 8 bytes, L 1,
// I 4 and B 8 whatever width the column carries; a null is written as the
// column's blank. The date of last update is the day of env.now() (UTC).
//
// One writer at a time: the whole write holds env.lock_file() on the path
// with its file name in lower case, waiting up to `lock_wait` for another
// writer (kTableBusy, writing nothing, when it does not let go). Each file is
// written as an AtomicFile (see atomic_file.h), both are prepared, and
// they are put in place the memo file first, the two renames under a
// HoldSignals (see signal_cleanup.h), so that a signal cannot part a new
// memo file from its table; a power cut between the two renames (each
// followed by a flush of the folder) still can. A symbolic link at either path is replaced,
// never written through, and a read-only file there is kept. Once the pair
// is in place, memo files of the same name in another letter case
// ("T.FPT" beside "T.fpt"), which a reader that looks for the memo file
// without regard to case might take, are removed, unless a table file of
// their own name is there.
//
// Returns what it wrote, or the error: kTableWriteFailed for a column that
// the format cannot hold or a table file that could not be written or put
// in place, kMemoWriteFailed for the memo file, kTableBusy; each with the
// file's path. Failing, it leaves no new or partial file behind: an
// existing table file stays unchanged; its memo file too, unless putting
// the table file in place fails (the new memo file that replaced it is then
// removed).
[[nodiscard]] Result<DbfWrite> write_dbf(Env& env, const Table& table, const std::string& path,
                                         std::chrono::milliseconds lock_wait = kDbfLockWait);

}  // namespace tallevo
