// The values of one table column, stored by type.
//
// I values are int32, B doubles, N exact units at the column's decimals
// (int64; the whole column turns to Decimals the first time a value does not
// fit), D day numbers, T day numbers with the seconds of the day, L bits of a
// bitmap, C and M spans into one byte arena. A C text is stored cut to its
// width and without its trailing blanks; get() pads it again. A text equal to
// the row before's takes that row's span, so that a header field repeated on
// every line of an invoice is held once. Nulls are bits of a bitmap that
// exists only once a null was stored.
//
// The values held cover a window of rows; every row outside it holds the
// column's blank. A column added to a table with many rows, or one whose rows
// are blank so far, therefore costs nothing until a value other than the
// blank is stored, and then only from that row on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/table/value.h"

namespace tallevo {

class ColumnStore {
 public:
  // The row index that stands for a missing row: it reads as null.
  static constexpr size_t kNoRow = static_cast<size_t>(-1);

  explicit ColumnStore(const Column& column);

  bool is_null(size_t row) const { return bit(nulls_, row); }
  // The value as conform() gives it (a C text padded to its width).
  Value get(size_t row) const;

  // Typed reads, the blank for a null or for a column of another type.
  std::string_view text(size_t row) const {
    return holds(row) && is_text() ? span_text(static_cast<uint64_t>(words_[row - first_]))
                                   : std::string_view();
  }
  Decimal decimal(size_t row) const;
  int32_t integer(size_t row) const {
    return holds(row) && column_.type == ColumnType::kInteger ? ints_[row - first_] : 0;
  }
  double real(size_t row) const {
    return holds(row) && column_.type == ColumnType::kDouble ? reals_[row - first_] : 0.0;
  }
  Date date(size_t row) const {
    return holds(row) && column_.type == ColumnType::kDate ? Date::from_days(words_[row - first_])
                                                           : Date();
  }
  DateTime datetime(size_t row) const;
  bool logical(size_t row) const { return bit(trues_, row); }

  // Stores `value` conformed to the column (Null sets the null bit).
  void set(size_t row, Value value);
  // Stores `text` as set() stores it as a Value. REQUIRES: a C or M column.
  void set_text(size_t row, std::string_view text);
  // Store `d` and `v` as set() stores them as Values, without making one.
  void set_decimal(size_t row, const Decimal& d);
  void set_integer(size_t row, int32_t v);
  // Stores row `from_row` of `from` (kNoRow: null) at `row`.
  // REQUIRES: takes_as_is(from).
  void set_from(size_t row, const ColumnStore& from, size_t from_row);
  // Whether the values of `from` are stored here as they are: the same type,
  // and no narrower C width or other N decimals.
  bool takes_as_is(const ColumnStore& from) const;

  // A column of the same descriptor whose row i holds row rows[i] of this
  // one (kNoRow: null).
  ColumnStore gathered(std::span<const size_t> rows) const;
  // Whether no value has been stored (every row reads as the blank).
  bool holds_nothing() const;
  // The window of rows whose values are held, [first, end): empty when
  // none is; every row outside it reads as the blank or as a null.
  std::pair<size_t, size_t> held_rows() const { return {first_, first_ + count_}; }
  // Stores at row i the row rows[i] of `from` (kNoRow: null), as set_from()
  // does, with each column's vectors filled in one pass.
  // REQUIRES: holds_nothing(), takes_as_is(from).
  void assign_gathered(const ColumnStore& from, std::span<const size_t> rows);

  // Takes the rows of `pieces` one after another, moved out of them: those
  // of pieces[0] become rows 0 .. rows[0] - 1, those of pieces[1] the rows
  // from rows[0] on, and so on; each piece is left empty. A piece's texts
  // keep its spans, moved as a whole. REQUIRES: holds_nothing(); each piece
  // of this column's descriptor, holding no row from rows[i] on.
  void assign_joined(std::span<ColumnStore> pieces, std::span<const size_t> rows);

  void clear();
  // Makes room for `rows` rows in a column whose values start at the first
  // row: its vectors, and its text bytes at the bytes a row has had so far.
  void reserve(size_t rows);

 private:
  // Spans of texts: the offset in the arena above kLengthBits, the length
  // below; a text too long for the field has its length in the 8 bytes
  // before it.
  static constexpr int kLengthBits = 24;
  static constexpr uint64_t kLengthMask = (uint64_t{1} << kLengthBits) - 1;
  static constexpr size_t kLongText = kLengthMask;

  static bool bit(const std::vector<uint64_t>& bits, size_t row) {
    return row / 64 < bits.size() && (bits[row / 64] >> (row % 64) & 1) != 0;
  }
  static void set_bit(std::vector<uint64_t>& bits, size_t row, bool on);

  // Unsigned: a row before first_ wraps past count_.
  bool holds(size_t row) const { return row - first_ < count_; }
  // Whether `row` is the one just past the window, which a value extends
  // the window to by an append to its vectors.
  bool next_row(size_t row) const { return count_ != 0 && row == first_ + count_; }
  bool is_text() const {
    return column_.type == ColumnType::kChar || column_.type == ColumnType::kMemo;
  }
  static std::string_view span_in(std::string_view arena, uint64_t span) {
    const size_t offset = span >> kLengthBits, length = span & kLengthMask;
    if (length != kLongText) return {arena.data() + offset, length};
    uint64_t long_length;
    std::memcpy(&long_length, arena.data() + offset, sizeof long_length);
    return {arena.data() + offset + sizeof long_length, long_length};
  }
  std::string_view span_text(uint64_t span) const { return span_in(arena_, span); }
  // The span of `text` appended to the arena, or of the text of `previous`
  // (a span of the row before) when it is the same; 0 for empty text.
  uint64_t append_text(std::string_view text, uint64_t previous);

  // The index in the vectors of `row`, the window grown with blanks to hold it.
  size_t slot(size_t row);
  void grow_to(size_t lo, size_t hi);
  void grow_by_one();
  // Calls f(vector, blank) for each vector that the column's type uses.
  template <class F>
  void each_vector(F&& f);
  void put_null(size_t row);
  // Stores a value other than null or text, conformed to the column.
  void set_conformed(size_t row, Value value);
  // Store the typed forms; a blank for a row outside the window is skipped.
  void put_text(size_t row, std::string_view text);
  void put_decimal(size_t row, const Decimal& d);
  void put_integer(size_t row, int32_t v);
  void put_real(size_t row, double v);
  void put_days(size_t row, int64_t days);
  void put_datetime(size_t row, const DateTime& t);
  void put_logical(size_t row, bool v);
  void to_wide();
  void compact_arena();

  Column column_;  // without its name
  size_t first_ = 0;
  size_t count_ = 0;
  size_t reserved_ = 0;         // rows reserve() asked for
  std::vector<int32_t> ints_;   // I; T: the seconds of the day
  std::vector<int64_t> words_;  // N units, D and T days, C and M spans
  std::vector<double> reals_;   // B
  std::vector<Decimal> wide_;   // N once a value does not fit words_
  bool wide_mode_ = false;
  std::string arena_;  // C and M bytes
  // Arena bytes that no span may point to any more. Once rows share bytes
  // (a text equal to the row before's takes its span), no text is
  // overwritten in place and the bytes replaced count whole.
  size_t garbage_ = 0;
  bool shares_ = false;
  // Bits per row from row 0, as long as the last row whose bit is set.
  std::vector<uint64_t> nulls_;
  std::vector<uint64_t> trues_;  // L
};

}  // namespace tallevo
