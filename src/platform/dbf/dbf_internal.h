// The two stages of write_dbf: encoding the table into the bytes of the table
// file and its memo file (dbf_encode.cc), and putting them in place (dbf.cc).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/numbers/date.h"
#include "platform/table/table.h"

namespace tallevo::dbf {

// Block size of the memo file; its 512-byte header fills the first blocks.
inline constexpr int kMemoBlockSize = 64;
inline constexpr int kMemoHeaderSize = 512;
// Language driver mark of code page 1250 (Central European Windows).
inline constexpr unsigned char kCodePage1250 = 0xC8;

struct DbfImage {
  std::string table;
  // Empty when the table has no M columns (no memo file is written).
  std::string memo;
  // The values written inexactly, as DbfWrite counts them.
  size_t inexact = 0;
  size_t first_inexact_row = 0, first_inexact_column = 0;
};

// The table file and memo file bytes of `table`, stamped with `last_update`.
// Returns nullopt when a column cannot be described in the format: a C width
// outside 1..254, an N width outside 1..20 or more N decimals than a Decimal
// holds, or more than 255 columns.
std::optional<DbfImage> encode_dbf(const Table& table, Date last_update);

struct Windows1250Text {
  std::string bytes;
  bool exact = true;  // false when a character became "?"
};

// UTF-8 text in Windows-1250: the comma-below letters ș ț Ș Ț become the
// cedilla letters ş ţ Ş Ţ that the code page has; other characters it lacks
// become "?". Returns nullopt when the converter is not available.
std::optional<Windows1250Text> to_windows_1250(std::string_view utf8);

}  // namespace tallevo::dbf
