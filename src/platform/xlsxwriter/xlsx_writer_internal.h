// Stages of the XLSX writer shared between its source files: cell contents,
// deflate-compressed parts, the fixed XML parts and the ZIP packing.
#pragma once

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/env.h"
#include "platform/core/value.h"

namespace tallevo::xlsx {

inline constexpr int kMaxColumns = 16384;
inline constexpr int kDefaultCompressionLevel = 1;
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// ---- Cell contents (cell_content.cc)

// What a value becomes in the sheet: nothing, a shared string or a number,
// with or without the date cell format.
struct CellContent {
  enum class Kind { kNone, kSharedString, kNumber };
  Kind kind = Kind::kNone;
  std::string text;  // the shared string, or the number's plain decimal text
  bool date_format = false;
};

// The cell for a value: texts trimmed and cleaned, numbers in plain decimal
// text, dates from 1900-01-01 on as serials and earlier or empty dates as
// mm/dd/yyyy text (both with the date format), logicals "Yes"/"No". Null,
// and a double that is not finite, give kNone.
CellContent cell_content(const Value& value);

// Control characters other than tab, LF and CR removed (C0, DEL and C1),
// along with U+FFFE and U+FFFF, which XML cannot carry; invalid UTF-8
// replaced by U+FFFD; then blanks removed at both ends.
std::string clean_text(std::string_view text);

// Appends `text` escaped for XML content and attribute values: & < > " as
// entities and CR as a character reference, since XML readers turn a literal
// CR into LF.
void append_escaped(std::string& out, std::string_view text);

// True when the text begins or ends with white space that XML readers drop
// unless the element carries xml:space="preserve".
bool needs_preserve(std::string_view text);

// The serial number of a date on or after 1900-01-01: days since 1899-12-30.
int64_t date_serial(Date date);

// "A" for 1, "Z" for 26, "AA" for 27 ...
std::string column_letters(int column);

// ---- Deflated parts (deflated_part.cc)

// Raw deflate data of a whole part with what the ZIP directory needs: the
// compressed head in memory, then the compressed body in a staging file
// (owned by the DeflatedPart, which must outlive this).
struct DeflatedData {
  std::string head;
  TempFile* staged = nullptr;
  uint64_t staged_size = 0;
  uint32_t crc = 0;
  uint64_t size = 0;  // uncompressed
  uint64_t compressed_size() const { return head.size() + staged_size; }
};

// The body of a large part (the rows of a sheet, the shared strings),
// compressed as it is appended into a staging file, so that the writer holds
// neither the text nor its compressed form. The part's head is known only at
// the end (the sheet's used range, the shared-string counts); finish()
// compresses it as a deflate stream of its own to go in front, which deflate
// allows when the head ends on a byte boundary with non-final blocks.
class DeflatedPart {
 public:
  // A part staged in `staging`; ok() is false when that is null.
  DeflatedPart(std::unique_ptr<TempFile> staging, int level);
  ~DeflatedPart();
  DeflatedPart(const DeflatedPart&) = delete;
  DeflatedPart& operator=(const DeflatedPart&) = delete;

  // False once zlib or the staging file failed.
  bool ok() const { return ok_; }

  // Text appended to the body. The caller appends into buffer() directly and
  // calls appended() after each piece, so that no piece is copied twice.
  std::string& buffer() { return pending_; }
  void appended() {
    if (pending_.size() >= kChunk) compress_pending(Z_NO_FLUSH);
  }

  // Completes the staging file with `tail` and returns the part `head` +
  // body + `tail`; nullopt when zlib or the staging file failed at any point.
  // The part can be finished once.
  std::optional<DeflatedData> finish(std::string_view head, std::string_view tail);

 private:
  static constexpr size_t kChunk = 256 * 1024;
  bool compress_pending(int flush);

  int level_;
  std::unique_ptr<TempFile> staging_;
  z_stream stream_{};
  bool ok_ = false;
  std::string pending_;
  uint32_t crc_ = 0;
  uint64_t size_ = 0;
  uint64_t staged_size_ = 0;
};

// ---- Fixed parts (package_parts.cc)

struct SheetLayout {
  std::string name;
  int last_row = 0;  // 0 when no cell was set
  int last_column = 0;
  int freeze_rows = 0;
  int freeze_columns = 0;
};

std::string content_types_xml(size_t sheets);
std::string root_rels_xml();
std::string app_xml();
std::string core_xml(std::chrono::system_clock::time_point saved);
std::string workbook_xml(const std::vector<SheetLayout>& sheets);
std::string workbook_rels_xml(size_t sheets);
std::string styles_xml(bool date_format);
// The head of a worksheet part up to <sheetData> and its tail from </sheetData>.
std::string sheet_head_xml(const SheetLayout& sheet, bool first);
std::string sheet_tail_xml();
std::string shared_strings_head_xml(uint64_t count, uint64_t unique_count);
std::string shared_strings_tail_xml();

// ---- The package (zip_package.cc)

// One part of the package: a short text that libzip compresses, or a large
// part compressed already.
struct PackagePart {
  std::string name;
  std::string text;
  std::optional<DeflatedData> deflated = std::nullopt;
};

// Writes the parts, in order, as a ZIP archive into an AtomicFile for
// `path` (see atomic_file.h: a read-only file there is not replaced).
// Returns false, leaving an existing file at `path` as it was and nothing
// new behind, when any step fails; throws std::bad_alloc, likewise, when
// memory ran out.
bool write_package(Env& env, const std::string& path, const std::vector<PackagePart>& parts,
                   std::chrono::system_clock::time_point saved, int level);

}  // namespace tallevo::xlsx
