#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>

#include "platform/text/text.h"
#include "platform/dbf/dbf_internal.h"

namespace tallevo::dbf {
namespace {

constexpr unsigned char kVersion = 0x30;  // the variant with the backlink area
constexpr unsigned char kHasMemo = 0x02;  // table flag: a memo file belongs to the table
constexpr size_t kBacklinkSize = 263;
constexpr size_t kFieldNameSize = 10;
constexpr int64_t kJulianDayOf1970 = 2440588;

void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_be(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void store_be(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + i] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

// Bytes a field of this column takes in a record; 0 when the format cannot
// describe the column.
int field_length(const Column& column) {
  switch (column.type) {
    case ColumnType::kChar:
      return column.width >= 1 && column.width <= 254 ? column.width : 0;
    case ColumnType::kNumeric:
      return column.width >= 1 && column.width <= 20 && column.decimals >= 0 &&
                     column.decimals <= Decimal::kMaxScale
                 ? column.width
                 : 0;
    case ColumnType::kMemo:
    case ColumnType::kInteger:
      return 4;
    case ColumnType::kDouble:
    case ColumnType::kDate:
    case ColumnType::kDateTime:
      return 8;
    case ColumnType::kLogical:
      return 1;
  }
  return 0;
}

int field_decimals(const Column& column) {
  if (column.type == ColumnType::kNumeric) return column.decimals;
  if (column.type == ColumnType::kDouble) return std::clamp(column.decimals, 0, 255);
  return 0;
}

void put_descriptor(std::string& out, const Column& column, std::string_view name,
                    uint32_t displacement, int length) {
  std::string field_name(name.substr(0, kFieldNameSize));
  field_name.resize(kFieldNameSize + 1, '\0');
  out += field_name;
  out.push_back(static_cast<char>(column.type));
  put_le(out, displacement, 4);
  out.push_back(static_cast<char>(length));
  out.push_back(static_cast<char>(field_decimals(column)));
  out.append(14, '\0');  // flags, autoincrement counter and step, reserved
}

// Numbers are right-aligned text; one that does not fit shows as asterisks.
void put_numeric(std::string& out, const Decimal& value, const Column& column) {
  std::string digits = value.to_fixed(column.decimals);
  size_t width = static_cast<size_t>(column.width);
  if (digits.size() > width) {
    out.append(width, '*');
  } else {
    out.append(width - digits.size(), ' ');
    out += digits;
  }
}

void put_date(std::string& out, const Date& date) {
  if (date.is_empty()) {
    out.append(8, ' ');
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year(), date.month(), date.day());
  out.append(text, 8);
}

// Julian day number and milliseconds since midnight; the empty date-time is
// day 0, which readers take for "no date".
void put_datetime(std::string& out, const DateTime& value) {
  if (value.is_empty()) {
    out.append(8, '\0');
    return;
  }
  put_le(out, static_cast<uint64_t>(value.date().days_since_1970() + kJulianDayOf1970), 4);
  put_le(out, static_cast<uint64_t>(value.seconds_of_day()) * 1000, 4);
}

// Appends the text as the next memo block(s) and returns its first block;
// empty text takes no block (block 0 means "no memo").
uint32_t put_memo(std::string& memo, const std::string& text) {
  if (text.empty()) return 0;
  uint32_t block = static_cast<uint32_t>(memo.size() / kMemoBlockSize);
  put_be(memo, 1, 4);  // block type 1: text
  put_be(memo, text.size(), 4);
  memo += text;
  memo.append((kMemoBlockSize - memo.size() % kMemoBlockSize) % kMemoBlockSize, '\0');
  return block;
}

// A text of the table in the code page, counted in `image` when inexact.
std::optional<std::string> field_text(DbfImage& image, const Table& table, size_t row, size_t col) {
  std::optional<Windows1250Text> text = to_windows_1250(table.text(row, col));
  if (!text) return std::nullopt;
  if (!text->exact && image.inexact++ == 0) {
    image.first_inexact_row = row;
    image.first_inexact_column = col;
  }
  return std::move(text->bytes);
}

// The typed reads give a null cell the blank, which the file stores for it.
bool put_field(DbfImage& image, const Column& column, const Table& table, size_t row, size_t col,
               size_t length) {
  std::string& out = image.table;
  switch (column.type) {
    case ColumnType::kChar: {
      // The text without its padding: the field is padded to its length.
      std::optional<std::string> text = field_text(image, table, row, col);
      if (!text) return false;
      text->resize(length, ' ');
      out += *text;
      return true;
    }
    case ColumnType::kMemo: {
      std::optional<std::string> text = field_text(image, table, row, col);
      if (!text) return false;
      put_le(out, put_memo(image.memo, *text), 4);
      return true;
    }
    case ColumnType::kNumeric:
      put_numeric(out, table.decimal(row, col), column);
      return true;
    case ColumnType::kInteger:
      put_le(out, static_cast<uint32_t>(table.integer(row, col)), 4);
      return true;
    case ColumnType::kDouble:
      put_le(out, std::bit_cast<uint64_t>(table.real(row, col)), 8);
      return true;
    case ColumnType::kDate:
      put_date(out, table.date(row, col));
      return true;
    case ColumnType::kDateTime:
      put_datetime(out, table.datetime(row, col));
      return true;
    case ColumnType::kLogical:
      out.push_back(table.logical(row, col) ? 'T' : 'F');
      return true;
  }
  return false;
}

}  // namespace

std::optional<Windows1250Text> to_windows_1250(std::string_view utf8) {
  // ASCII is the same in the code page; most fields need no converter.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }))
    return Windows1250Text{std::string(utf8)};
  // The code page has only the cedilla forms of s and t: U+0218..U+021B
  // (C8 98..C8 9B) become U+015E, U+015F, U+0162, U+0163 (two bytes each too).
  static constexpr char kCedilla[4][3] = {"\xC5\x9E", "\xC5\x9F", "\xC5\xA2", "\xC5\xA3"};
  std::string text(utf8);
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (static_cast<unsigned char>(text[i]) == 0xC8 && next >= 0x98 && next <= 0x9B)
      text.replace(i, 2, kCedilla[next - 0x98], 2);
  }
  std::optional<std::string> bytes = encode_charset(text, "windows-1250", '?');
  if (!bytes) return std::nullopt;
  // Each character that the code page lacks adds a "?" of its own.
  const bool exact =
      std::count(bytes->begin(), bytes->end(), '?') == std::count(text.begin(), text.end(), '?');
  return Windows1250Text{std::move(*bytes), exact};
}

std::optional<DbfImage> encode_dbf(const Table& table, Date last_update) {
  const std::vector<Column>& columns = table.columns();
  // At most 255 fields of at most 254 bytes: header and record lengths fit their 16 bits.
  if (columns.size() > 255) return std::nullopt;

  std::vector<size_t> lengths;
  bool has_memo = false;
  size_t record_length = 1;  // the deletion flag
  for (const Column& column : columns) {
    int length = field_length(column);
    if (length == 0) return std::nullopt;
    lengths.push_back(static_cast<size_t>(length));
    record_length += static_cast<size_t>(length);
    has_memo = has_memo || column.type == ColumnType::kMemo;
  }
  const size_t header_length = 32 + 32 * columns.size() + 1 + kBacklinkSize;

  DbfImage image;
  std::string& out = image.table;
  out.reserve(header_length + record_length * table.row_count() + 1);
  out.push_back(static_cast<char>(kVersion));
  out.push_back(static_cast<char>(std::clamp(last_update.year() - 1900, 0, 255)));
  out.push_back(static_cast<char>(last_update.month()));
  out.push_back(static_cast<char>(last_update.day()));
  put_le(out, table.row_count(), 4);
  put_le(out, header_length, 2);
  put_le(out, record_length, 2);
  out.append(16, '\0');
  out.push_back(static_cast<char>(has_memo ? kHasMemo : 0));
  out.push_back(static_cast<char>(kCodePage1250));
  out.append(2, '\0');

  uint32_t displacement = 1;
  for (size_t c = 0; c < columns.size(); ++c) {
    std::optional<Windows1250Text> name = to_windows_1250(columns[c].name);
    if (!name) return std::nullopt;
    put_descriptor(out, columns[c], name->bytes, displacement, static_cast<int>(lengths[c]));
    displacement += static_cast<uint32_t>(lengths[c]);
  }
  out.push_back('\x0D');
  out.append(kBacklinkSize, '\0');

  if (has_memo) image.memo.assign(kMemoHeaderSize, '\0');
  for (size_t r = 0; r < table.row_count(); ++r) {
    out.push_back(' ');  // not deleted
    for (size_t c = 0; c < columns.size(); ++c)
      if (!put_field(image, columns[c], table, r, c, lengths[c])) return std::nullopt;
  }
  out.push_back('\x1A');

  if (has_memo) {
    store_be(image.memo, 0, image.memo.size() / kMemoBlockSize, 4);  // next free block
    store_be(image.memo, 6, kMemoBlockSize, 2);
  }
  return image;
}

}  // namespace tallevo::dbf
