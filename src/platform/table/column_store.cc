#include "platform/table/column_store.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "platform/text/text.h"

namespace tallevo {
namespace {

constexpr int64_t kEmptyDays = std::numeric_limits<int64_t>::min();

}  // namespace

ColumnStore::ColumnStore(const Column& column)
    : column_{{}, column.type, column.width, column.decimals} {}

uint64_t ColumnStore::append_text(std::string_view text, uint64_t previous) {
  if (text.empty()) return 0;
  if (previous != 0 && span_text(previous) == text) {
    shares_ = true;
    return previous;
  }
  const uint64_t offset = arena_.size();
  assert(offset >> (64 - kLengthBits) == 0);
  if (text.size() < kLongText) {
    arena_.append(text);
    return offset << kLengthBits | text.size();
  }
  const uint64_t length = text.size();
  arena_.append(reinterpret_cast<const char*>(&length), sizeof length);
  arena_.append(text);
  return offset << kLengthBits | kLongText;
}

Decimal ColumnStore::decimal(size_t row) const {
  if (column_.type != ColumnType::kNumeric) return Decimal();
  if (!holds(row)) return Decimal(0, column_.decimals);
  if (wide_mode_) return wide_[row - first_];
  return Decimal(words_[row - first_], column_.decimals);
}

DateTime ColumnStore::datetime(size_t row) const {
  if (!holds(row) || column_.type != ColumnType::kDateTime) return DateTime();
  return DateTime(Date::from_days(words_[row - first_]), ints_[row - first_]);
}

Value ColumnStore::get(size_t row) const {
  if (is_null(row)) return Null{};
  switch (column_.type) {
    case ColumnType::kChar: {
      const std::string_view stored = text(row);
      const size_t width = static_cast<size_t>(std::max(column_.width, 0));
      std::string padded;
      padded.reserve(stored.size() + width);
      padded.assign(stored);
      padded.append(width - std::min(width, char_count(stored)), ' ');
      return padded;
    }
    case ColumnType::kMemo:
      return std::string(text(row));
    case ColumnType::kNumeric:
      return decimal(row);
    case ColumnType::kInteger:
      return integer(row);
    case ColumnType::kDouble:
      return real(row);
    case ColumnType::kDate:
      return date(row);
    case ColumnType::kDateTime:
      return datetime(row);
    case ColumnType::kLogical:
      return logical(row);
  }
  return Null{};
}

template <class F>
void ColumnStore::each_vector(F&& f) {
  switch (column_.type) {
    case ColumnType::kChar:
    case ColumnType::kMemo:
      f(words_, int64_t{0});
      break;
    case ColumnType::kNumeric:
      if (wide_mode_)
        f(wide_, Decimal(0, column_.decimals));
      else
        f(words_, int64_t{0});
      break;
    case ColumnType::kInteger:
      f(ints_, int32_t{0});
      break;
    case ColumnType::kDouble:
      f(reals_, 0.0);
      break;
    case ColumnType::kDate:
      f(words_, kEmptyDays);
      break;
    case ColumnType::kDateTime:
      f(words_, kEmptyDays);
      f(ints_, int32_t{0});
      break;
    case ColumnType::kLogical:
      break;  // in trues_, a bit per row
  }
}

void ColumnStore::grow_by_one() {
  each_vector([](auto& values, const auto& blank) { values.push_back(blank); });
  ++count_;
}

void ColumnStore::grow_to(size_t lo, size_t hi) {
  if (count_ == 0) {
    first_ = lo;
    if (lo == 0 && reserved_ > hi)
      each_vector([&](auto& values, const auto&) { values.reserve(reserved_); });
  }
  const size_t new_lo = std::min(lo, first_), new_hi = std::max(hi, first_ + count_);
  const size_t front = first_ - new_lo, total = new_hi - new_lo;
  each_vector([&](auto& values, const auto& blank) {
    if (front) values.insert(values.begin(), front, blank);
    values.resize(total, blank);
  });
  first_ = new_lo;
  count_ = total;
}

size_t ColumnStore::slot(size_t row) {
  if (holds(row)) return row - first_;
  if (count_ != 0 && row == first_ + count_) {
    // The next row, the common case: one blank more at the end.
    grow_by_one();
    return count_ - 1;
  }
  if (count_ != 0 && row < first_) {
    // Growing toward row 0 by at least the window's size keeps a run of sets
    // that walks backwards linear in all.
    grow_to(std::min(row, first_ > count_ ? first_ - count_ : 0), row + 1);
  } else {
    grow_to(row, row + 1);
  }
  return row - first_;
}

void ColumnStore::set_bit(std::vector<uint64_t>& bits, size_t row, bool on) {
  const size_t word = row / 64;
  const uint64_t bit = uint64_t{1} << (row % 64);
  if (on) {
    if (word >= bits.size()) bits.resize(word + 1);
    bits[word] |= bit;
  } else if (word < bits.size()) {
    bits[word] &= ~bit;
  }
}

void ColumnStore::put_null(size_t row) {
  // The slot takes the blank, which the typed reads give for a null.
  if (holds(row)) {
    set_bit(nulls_, row, false);
    set(row, blank_value(column_));
  }
  set_bit(trues_, row, false);
  set_bit(nulls_, row, true);
}

void ColumnStore::put_text(size_t row, std::string_view text) {
  if (text.empty() && !holds(row)) return;
  if (next_row(row)) {
    // The common case, a row appended: no text is replaced.
    words_.push_back(static_cast<int64_t>(append_text(text, static_cast<uint64_t>(words_.back()))));
    ++count_;
    return;
  }
  const size_t i = slot(row);
  const auto old = static_cast<uint64_t>(words_[i]);
  const size_t old_length = old & kLengthMask;
  if (!shares_ && old_length != kLongText && text.size() <= old_length) {
    // A text no longer than the one it replaces takes its place.
    const uint64_t offset = old >> kLengthBits;
    if (!text.empty()) std::memmove(arena_.data() + offset, text.data(), text.size());
    garbage_ += old_length - text.size();
    words_[i] = static_cast<int64_t>(text.empty() ? 0 : offset << kLengthBits | text.size());
    return;
  }
  garbage_ += old_length == kLongText ? span_text(old).size() + sizeof(uint64_t) : old_length;
  const uint64_t previous = i > 0 ? static_cast<uint64_t>(words_[i - 1]) : 0;
  words_[i] = static_cast<int64_t>(append_text(text, previous));
  if (garbage_ > 4096 && garbage_ > arena_.size() / 2) compact_arena();
}

void ColumnStore::compact_arena() {
  std::string old;
  old.reserve(arena_.size() - garbage_);
  old.swap(arena_);
  uint64_t previous = 0;
  for (int64_t& word : words_) {
    word = static_cast<int64_t>(append_text(span_in(old, static_cast<uint64_t>(word)), previous));
    previous = static_cast<uint64_t>(word);
  }
  garbage_ = 0;
}

void ColumnStore::to_wide() {
  wide_.reserve(words_.size());
  for (int64_t units : words_) wide_.emplace_back(units, column_.decimals);
  words_.clear();
  words_.shrink_to_fit();
  wide_mode_ = true;
}

void ColumnStore::put_decimal(size_t row, const Decimal& d) {
  if (!wide_mode_) {
    const __int128 units = d.units();
    if (d.scale() == column_.decimals && units >= std::numeric_limits<int64_t>::min() &&
        units <= std::numeric_limits<int64_t>::max()) {
      if (next_row(row)) {
        words_.push_back(static_cast<int64_t>(units));
        ++count_;
      } else if (units != 0 || holds(row)) {
        words_[slot(row)] = static_cast<int64_t>(units);
      }
      return;
    }
    to_wide();
  }
  if (!d.is_zero() || d.scale() != column_.decimals || holds(row)) wide_[slot(row)] = d;
}

void ColumnStore::put_integer(size_t row, int32_t v) {
  if (next_row(row)) {
    ints_.push_back(v);
    ++count_;
  } else if (v != 0 || holds(row)) {
    ints_[slot(row)] = v;
  }
}

void ColumnStore::put_real(size_t row, double v) {
  // -0.0 is no blank: the bits decide.
  if (std::bit_cast<uint64_t>(v) != 0 || holds(row)) reals_[slot(row)] = v;
}

void ColumnStore::put_days(size_t row, int64_t days) {
  if (days != kEmptyDays || holds(row)) words_[slot(row)] = days;
}

void ColumnStore::put_datetime(size_t row, const DateTime& t) {
  const int64_t days = t.date().days_since_1970();
  if (days == kEmptyDays && !holds(row)) return;
  const size_t i = slot(row);
  words_[i] = days;
  ints_[i] = t.seconds_of_day();
}

void ColumnStore::put_logical(size_t row, bool v) { set_bit(trues_, row, v); }

void ColumnStore::set_text(size_t row, std::string_view text) {
  set_bit(nulls_, row, false);
  if (column_.type == ColumnType::kChar) {
    // A text of no more bytes than the width has no more characters.
    const auto width = static_cast<size_t>(std::max(column_.width, 0));
    if (text.size() > width) text = text.substr(0, byte_offset_of_char(text, width));
    text = trim_right(text);
  }
  put_text(row, text);
}

void ColumnStore::set(size_t row, Value value) {
  if (tallevo::is_null(value)) {
    put_null(row);
    return;
  }
  if (is_text()) {
    // A value of another kind gives the blank, as conform() has it.
    const auto* s = std::get_if<std::string>(&value);
    set_text(row, s ? std::string_view(*s) : std::string_view());
    return;
  }
  if (const auto* d = std::get_if<Decimal>(&value)) {
    set_decimal(row, *d);
  } else if (const auto* i = std::get_if<int32_t>(&value)) {
    set_integer(row, *i);
  } else {
    set_conformed(row, std::move(value));
  }
}

// A value of the column's own kind, the common case, is stored as it is:
// conform() would give it back unchanged.
void ColumnStore::set_decimal(size_t row, const Decimal& d) {
  if (column_.type != ColumnType::kNumeric || d.scale() != column_.decimals) {
    set_conformed(row, d);
    return;
  }
  set_bit(nulls_, row, false);
  put_decimal(row, d);
}

void ColumnStore::set_integer(size_t row, int32_t v) {
  if (column_.type != ColumnType::kInteger) {
    set_conformed(row, v);
    return;
  }
  set_bit(nulls_, row, false);
  put_integer(row, v);
}

void ColumnStore::set_conformed(size_t row, Value value) {
  if (is_text()) {
    // A value of another kind gives the blank, as conform() has it.
    set_text(row, std::string_view());
    return;
  }
  set_bit(nulls_, row, false);
  value = conform(column_, std::move(value));
  switch (column_.type) {
    case ColumnType::kNumeric:
      put_decimal(row, std::get<Decimal>(value));
      break;
    case ColumnType::kInteger:
      put_integer(row, std::get<int32_t>(value));
      break;
    case ColumnType::kDouble:
      put_real(row, std::get<double>(value));
      break;
    case ColumnType::kDate:
      put_days(row, std::get<Date>(value).days_since_1970());
      break;
    case ColumnType::kDateTime:
      put_datetime(row, std::get<DateTime>(value));
      break;
    case ColumnType::kLogical:
      put_logical(row, std::get<bool>(value));
      break;
    case ColumnType::kChar:
    case ColumnType::kMemo:
      break;
  }
}

bool ColumnStore::takes_as_is(const ColumnStore& from) const {
  if (from.column_.type != column_.type) return false;
  if (column_.type == ColumnType::kChar) return from.column_.width <= column_.width;
  if (column_.type == ColumnType::kNumeric) return from.column_.decimals == column_.decimals;
  return true;
}

void ColumnStore::set_from(size_t row, const ColumnStore& from, size_t from_row) {
  if (from_row == kNoRow || from.is_null(from_row)) {
    put_null(row);
    return;
  }
  // The typed value goes across as it is stored, neither built as a Value
  // nor conformed again: the two columns agree (takes_as_is).
  set_bit(nulls_, row, false);
  switch (column_.type) {
    case ColumnType::kChar:
    case ColumnType::kMemo:
      put_text(row, from.text(from_row));
      break;
    case ColumnType::kNumeric:
      put_decimal(row, from.decimal(from_row));
      break;
    case ColumnType::kInteger:
      put_integer(row, from.integer(from_row));
      break;
    case ColumnType::kDouble:
      put_real(row, from.real(from_row));
      break;
    case ColumnType::kDate:
      put_days(row, from.date(from_row).days_since_1970());
      break;
    case ColumnType::kDateTime:
      put_datetime(row, from.datetime(from_row));
      break;
    case ColumnType::kLogical:
      put_logical(row, from.logical(from_row));
      break;
  }
}

bool ColumnStore::holds_nothing() const { return count_ == 0 && nulls_.empty() && trues_.empty(); }

void ColumnStore::assign_gathered(const ColumnStore& from, std::span<const size_t> rows) {
  assert(holds_nothing() && takes_as_is(from));
  const size_t n = rows.size();
  auto held = [&](size_t i) { return rows[i] != kNoRow && from.holds(rows[i]); };
  for (size_t i = 0; i < n; ++i)
    if (rows[i] == kNoRow || from.is_null(rows[i])) set_bit(nulls_, i, true);
  if (column_.type == ColumnType::kLogical) {
    for (size_t i = 0; i < n; ++i)
      if (rows[i] != kNoRow && from.logical(rows[i])) set_bit(trues_, i, true);
    return;
  }
  if (column_.type == ColumnType::kNumeric && from.wide_mode_) {
    for (size_t i = 0; i < n; ++i)
      if (rows[i] != kNoRow && !from.is_null(rows[i])) put_decimal(i, from.decimal(rows[i]));
    return;
  }
  // The values go into a window from the first row that the source holds to
  // the last; the rows outside it are blank there too.
  size_t lo = 0, hi = n;
  while (lo < n && !held(lo)) ++lo;
  while (hi > lo && !held(hi - 1)) --hi;
  if (lo == hi) return;
  grow_to(lo, hi);
  const size_t f = from.first_;
  if (is_text()) {
    // Rows that view one text of `from` (a row repeated, or rows that share
    // their bytes there) take its bytes once.
    auto from_span = [&](size_t i) {
      return held(i) ? static_cast<uint64_t>(from.words_[rows[i] - f]) : 0;
    };
    size_t bytes = 0;
    uint64_t last = 0;
    for (size_t i = lo; i < hi; ++i) {
      const uint64_t span = from_span(i);
      if (span != last) bytes += from.span_text(span).size();
      last = span;
    }
    if (2 * bytes >= from.arena_.size()) {
      // The rows take most of the bytes of `from`: its arena is copied
      // whole, in one pass, and the spans go across as they are. Rows may
      // then view one text, as rows that share their bytes do.
      arena_ = from.arena_;
      garbage_ = arena_.size() - std::min(bytes, arena_.size());
      shares_ = true;
      for (size_t i = lo; i < hi; ++i) words_[i - lo] = static_cast<int64_t>(from_span(i));
      return;
    }
    arena_.reserve(bytes);
    uint64_t previous = 0, previous_from = 0;
    for (size_t i = lo; i < hi; ++i) {
      const uint64_t source = from_span(i);
      uint64_t span = 0;
      if (source == previous_from && i > lo) {
        span = previous;
        shares_ = shares_ || span != 0;
      } else if (source != 0) {
        span = append_text(from.span_text(source), previous);
      }
      words_[i - lo] = static_cast<int64_t>(span);
      previous = span;
      previous_from = source;
    }
    return;
  }
  // Each vector of the type in a loop of its own; a row that `from` does
  // not hold keeps the blank that grow_to put there.
  const auto copy = [&](auto& to, const auto& source) {
    for (size_t i = lo; i < hi; ++i)
      if (held(i)) to[i - lo] = source[rows[i] - f];
  };
  switch (column_.type) {
    case ColumnType::kNumeric:
    case ColumnType::kDate:
      copy(words_, from.words_);
      break;
    case ColumnType::kDateTime:
      copy(words_, from.words_);
      copy(ints_, from.ints_);
      break;
    case ColumnType::kInteger:
      copy(ints_, from.ints_);
      break;
    case ColumnType::kDouble:
      copy(reals_, from.reals_);
      break;
    default:
      break;
  }
}

ColumnStore ColumnStore::gathered(std::span<const size_t> rows) const {
  ColumnStore out(column_);
  out.reserve(rows.size());
  out.assign_gathered(*this, rows);
  return out;
}

void ColumnStore::assign_joined(std::span<ColumnStore> pieces, std::span<const size_t> rows) {
  assert(holds_nothing() && pieces.size() == rows.size());
  if (pieces.size() == 1) {
    std::swap(*this, pieces[0]);
    return;
  }
  auto each_bit = [](const std::vector<uint64_t>& bits, auto&& f) {
    for (size_t w = 0; w < bits.size(); ++w)
      for (uint64_t word = bits[w]; word != 0; word &= word - 1)
        f(w * 64 + static_cast<size_t>(std::countr_zero(word)));
  };
  size_t lo = 0, hi = 0, base = 0;
  bool wide = false;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const ColumnStore& piece = pieces[p];
    each_bit(piece.nulls_, [&](size_t row) { set_bit(nulls_, base + row, true); });
    each_bit(piece.trues_, [&](size_t row) { set_bit(trues_, base + row, true); });
    if (piece.count_ != 0) {
      if (lo == hi) lo = base + piece.first_;
      hi = base + piece.first_ + piece.count_;
    }
    wide = wide || piece.wide_mode_;
    base += rows[p];
  }
  if (lo == hi) return;
  if (wide) {
    // Decimals too wide for 64 bits, a rare case, go over one by one.
    base = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
      for (size_t r = pieces[p].first_; r < pieces[p].first_ + pieces[p].count_; ++r)
        put_decimal(base + r, pieces[p].decimal(r));
      base += rows[p];
    }
  } else {
    grow_to(lo, hi);
    if (is_text()) {
      size_t bytes = 0;
      for (const ColumnStore& piece : pieces) bytes += piece.arena_.size();
      arena_.reserve(bytes);
    }
    base = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
      ColumnStore& piece = pieces[p];
      const size_t at = base + piece.first_ - first_;
      base += rows[p];
      if (piece.count_ == 0) continue;
      if (is_text()) {
        const uint64_t shift = static_cast<uint64_t>(arena_.size()) << kLengthBits;
        arena_.append(piece.arena_);
        for (size_t i = 0; i < piece.count_; ++i) {
          const auto span = static_cast<uint64_t>(piece.words_[i]);
          words_[at + i] = static_cast<int64_t>(span == 0 ? 0 : span + shift);
        }
        garbage_ += piece.garbage_;
        shares_ = shares_ || piece.shares_;
        continue;
      }
      std::copy(piece.words_.begin(), piece.words_.end(), words_.begin() + at);
      std::copy(piece.ints_.begin(), piece.ints_.end(), ints_.begin() + at);
      std::copy(piece.reals_.begin(), piece.reals_.end(), reals_.begin() + at);
    }
  }
  for (ColumnStore& piece : pieces) piece.clear();
}

void ColumnStore::clear() {
  first_ = count_ = 0;
  reserved_ = 0;
  ints_.clear();
  words_.clear();
  reals_.clear();
  wide_.clear();
  wide_mode_ = false;
  trues_.clear();
  arena_.clear();
  garbage_ = 0;
  shares_ = false;
  nulls_.clear();
}

void ColumnStore::reserve(size_t rows) {
  // Only a column whose values start at the first row reserves: one without
  // a value yet reserves with its first, and a column that starts later (a
  // field that few rows have) grows as it goes, so that neither takes room
  // for rows that will be blank.
  reserved_ = rows;
  if (count_ != 0 && first_ == 0)
    each_vector([&](auto& values, const auto&) { values.reserve(rows); });
  // The arena, for as many bytes a row as the rows held so far have had:
  // grown once rather than doubled again and again, each time copied.
  if (is_text() && count_ != 0 && first_ == 0 && rows > count_)
    arena_.reserve(static_cast<size_t>(static_cast<double>(arena_.size()) *
                                       static_cast<double>(rows) / static_cast<double>(count_)));
}

}  // namespace tallevo
