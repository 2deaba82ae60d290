// The rules by which both passes over a sheet part read it: row elements
// streamed in blocks, the cells of a row, their value texts, references and
// kinds, the column-letter rule and the serial date and time rule.
//
// Nothing here parses XML. Rows, cells and values are found by fixed texts,
// case-sensitively: a row element starts at "<row " and ends at "</row>" (or
// at the "/>" of its start tag), a cell is the text after "<c " up to the
// next "</c>", a value the text between "<v>" and "</v>".
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers/date.h"
#include "platform/os/env.h"
#include "platform/table/table.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {

// The most columns a working table may have.
inline constexpr int kMaxColumns = 254;
// The parts are read in blocks of this many bytes.
inline constexpr size_t kBlockSize = 8192;

// The bytes of a part read in blocks, from a movable start: it holds only
// what lies between the start and the furthest byte a search has needed.
class BlockStream {
 public:
  // Reads `block_size` bytes at a time.
  explicit BlockStream(ReadableFile& file, size_t block_size = kBlockSize)
      : file_(file), block_size_(block_size) {}

  // Offset from the start of `marker` at or after `from`, reading further
  // blocks as needed; npos when the part (or a read) ends first.
  size_t find(std::string_view marker, size_t from);
  // The held bytes [from, to) counted from the start. Valid until the next
  // find() or consume(). REQUIRES: to <= held().
  std::string_view view(size_t from, size_t to) const {
    return std::string_view(buf_).substr(start_ + from, to - from);
  }
  size_t held() const { return buf_.size() - start_; }
  // Moves the start `n` bytes on. REQUIRES: n <= held().
  void consume(size_t n) { start_ += n; }

 private:
  bool read_block();

  ReadableFile& file_;
  size_t block_size_;
  uint64_t offset_ = 0;  // offset in the part of the end of buf_
  std::string buf_;
  std::string block_;
  size_t start_ = 0;
  bool ended_ = false;
};

// The row elements of a sheet part, one after another.
class RowReader {
 public:
  // Reads the part `block_size` bytes at a time: the loader, which reads it
  // all, in larger blocks than the schema pass, which reads only its head.
  explicit RowReader(ReadableFile& file, size_t block_size = kBlockSize)
      : stream_(file, block_size) {}

  // The content of the next row element (after its start tag, up to
  // "</row>"; empty for a row written as a single tag), or nullopt when the
  // part ends before the next row element is complete. The text stays valid
  // until the next call.
  std::optional<std::string_view> next();
  // After next() gave nullopt: whether the part is whole, that is, after its
  // last row it holds the end of its sheet data (an end tag, or a sheet data
  // element written as a single tag) and after that the end tag of its
  // worksheet. False for a part cut off inside or between its rows, or
  // before either end; false too while rows remain.
  bool ended_whole() const { return ended_whole_; }

 private:
  BlockStream stream_;
  size_t done_ = 0;  // bytes of the row handed out last, consumed on the next call
  bool ended_whole_ = false;
};

// The reference of the dimension element ("B3:H40"), read from the part's
// head before its sheet data; empty when the part has none.
std::string read_dimension(ReadableFile& file);

// One cell of a row: everything after its "<c " up to its end, with its
// value and reference, found when the cell is taken from its row.
struct Cell {
  std::string_view text;
  // Between the first "<v>" and the first "</v>" after it; empty when missing.
  std::string_view v;
  // For an inline string (t="inlineStr"): the joined runs of its <is>
  // element, valid until the cursor's next call.
  std::optional<std::string_view> runs;
  bool has_value_element = false;  // holds <v> (<is> for an inline string)
  // Between r=" and the next double quote; empty when missing.
  std::string_view ref;
  // Set when the cursor read the cell's start tag attribute by attribute:
  // then which of t="b", t="s" and t="str" the text holds, and the text
  // after its first s=" up to the next double quote (`has_style`), are
  // known without looking at the text again.
  bool attributes_known = false;
  bool t_boolean = false, t_shared = false, t_str = false;
  bool has_style = false;
  std::string_view style;

  // The value text: the runs of an inline string, else `v`.
  std::string_view value() const { return runs ? *runs : v; }
  std::string_view reference() const { return ref; }
};

// Which of t="b", t="s" and t="str" a cell's text holds, anywhere in it.
struct TypeAttributes {
  bool boolean = false, shared = false, str = false;
};
TypeAttributes type_attributes(const Cell& cell);

// The first occurrence of a needle in a text at or after a position that
// never moves back between calls: each byte is searched once, however the
// occurrences lie.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle)
      : text_(text), needle_(needle), key_(key_index(needle)) {}
  // npos when there is none. REQUIRES: `from` is not below an earlier call's.
  size_t find(size_t from) {
    if (!valid_ || (at_ != std::string_view::npos && at_ < from)) {
      at_ = search(from);
      valid_ = true;
    }
    return at_;
  }
  // Whether the needle lies wholly in [from, to).
  bool in(size_t from, size_t to) {
    size_t at = find(from);
    return at != std::string_view::npos && at + needle_.size() <= to;
  }
  size_t size() const { return needle_.size(); }

 private:
  // The byte that memchr looks for: a capital letter where the needle has
  // one (rare in a sheet's markup), else the first byte that is no markup
  // punctuation or blank, since every tag starts with "<" and memchr would
  // stop at each; the first byte when all are.
  static size_t key_index(std::string_view needle) {
    for (size_t i = 0; i < needle.size(); ++i)
      if (needle[i] >= 'A' && needle[i] <= 'Z') return i;
    for (size_t i = 0; i < needle.size(); ++i)
      if (std::string_view("<>/=\" ").find(needle[i]) == std::string_view::npos) return i;
    return 0;
  }

  // The needles are a few bytes long: a byte loop after memchr costs less
  // than a call of memcmp for each candidate.
  size_t search(size_t from) const {
    const size_t n = needle_.size();
    while (from + n <= text_.size()) {
      const void* hit =
          std::memchr(text_.data() + from + key_, needle_[key_], text_.size() - n + 1 - from);
      if (!hit) break;
      size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) - key_;
      size_t i = 0;
      while (i < n && text_[at + i] == needle_[i]) ++i;
      if (i == n) return at;
      from = at + 1;
    }
    return std::string_view::npos;
  }

  std::string_view text_, needle_;
  size_t key_;
  size_t at_ = std::string_view::npos;
  bool valid_ = false;
};

// The texts of the runs of a string item or an inline string, joined: for
// the n-th "<t", the text up to the first "</t>" after it, less the rest of
// its start tag up to the first ">"; a run written as a single tag is
// empty. Still to be decoded with htmspec.
std::string join_runs(std::string_view item);

// The cells of a row in their order. Cut: a cell also ends just before the
// next "<c " inside it, so that an empty cell written as a single tag ends
// where the next cell begins (the sparse data rows).
class CellCursor {
 public:
  CellCursor(std::string_view row, bool cut);

  // The next cell, or nullopt when no "</c>" follows its "<c " (the cells end there).
  std::optional<Cell> next();

 private:
  // Reads the cell whose text starts at `start` in one pass, when it has the
  // common form: attributes whose values hold no "<" or "=", then "/>", or
  // ">" followed by "</c>" or by "<v>", a value without "<" or a double
  // quote, "</v></c>". False for any other form (inline strings, formulas,
  // a single tag that the cell does not end at), which the finders read.
  bool read_plain(size_t start, Cell& cell);

  // Cells that are not cut overlap when some are single tags; each marker
  // is looked for from where the last search left off, so that a row of
  // many such cells is still read in one pass.
  std::string_view row_;
  bool cut_;
  size_t from_ = 0;
  ForwardFinder open_, close_, v_, v_end_, is_, is_end_, inline_, ref_, ref_end_;
  std::string runs_;  // the joined runs of the <is> content [runs_from_, runs_to_)
  size_t runs_from_ = std::string_view::npos, runs_to_ = 0;
  // Where the cell after one that read_plain() read would begin: just past
  // its "</c>", or where its single tag ends; npos after any other cell.
  size_t next_ = std::string_view::npos;
};

// Whether a value text is empty or only spaces, tabs, CRs and LFs.
bool is_blank(std::string_view value);

// The column-letter rule: A = 1 ... Z = 26, AA = 27, XFD = 16384, from the
// letters of a reference (its digits and other characters set aside); 0
// when it has none. Saturates far beyond any sheet's width.
int letter_number(std::string_view reference);

// Where a row's cells go: by their references, a cell without one (or
// without letters in it) taking the column after the previous cell's.
class ColumnPlacer {
 public:
  explicit ColumnPlacer(int base_column) : base_(base_column) {}
  // The schema column (1 = the base column) of the next cell of the row;
  // below 1 for a cell left of the base column.
  int place(const Cell& cell);

 private:
  int base_;
  int previous_ = 0;  // letter number of the previous cell
};

// The number with which a value text begins, 0 when it begins with none:
// blanks, a sign, digits with a fraction and an exponent.
struct LeadingNumber {
  double value = 0;
  bool exponent = false;  // written with an exponent
  int integer_chars = 1;  // characters of its integer part in plain form, sign included
  bool plain = true;      // false when it cannot be held exactly in plain form
  // The value as written, when it has a plain form and more significant
  // digits than a double holds (16 or more).
  std::optional<Decimal> exact;
};
LeadingNumber leading_number(std::string_view text);
inline double numeric_value(std::string_view text) { return leading_number(text).value; }

// The serial date rule: from 1899-12-31 below 61, from 1899-12-30 from 61 on
// (so 60 and 61 are both 1900-03-01); a fraction is dropped. In the 1904
// date system (`date1904`), from 1904-01-01 for every serial. The empty date
// beyond the years 1 to 9999.
Date serial_date(double v, bool date1904 = false);
// The serial date-time rule: 1899-12-30 (1904-01-01 in the 1904 date
// system) plus the days, plus the whole seconds of the fraction
// (truncated). The empty date-time beyond the years 1 to 9999.
DateTime serial_datetime(double v, bool date1904 = false);

enum class CellKind {
  kNumber,
  kDate,
  kTime,
  kBoolean,
  kSharedString,
  kInlineText,  // t="inlineStr" or t="str": the cell carries its text itself
  kUnclassified,
};
// Kinds that are text: shared strings and inline texts.
inline bool is_text_kind(CellKind k) {
  return k == CellKind::kSharedString || k == CellKind::kInlineText;
}

// Classing and reading cells by the lookups: the date flags by style index
// and the shared-string items.
class CellReader {
 public:
  // REQUIRES: `lookups` outlives the reader.
  explicit CellReader(const Lookups& lookups) : lookups_(lookups) {}

  CellKind kind(const Cell& cell) const;
  // The shared-string item at the zero-based index `value` gives; nullptr
  // when there is no such item.
  const std::string* shared_string(std::string_view value) const;
  // The text of a text cell: the shared-string item (the value text when the
  // lookup fails) or the decoded inline text. Other cells give their value text.
  std::string text(const Cell& cell) const;
  // The shared-string item that text() gives for `cell`, nullptr when it
  // gives another text.
  const std::string* shared_item(const Cell& cell) const;
  // The date and the date-time of a serial value text, in the workbook's
  // date system.
  Date date(std::string_view value) const {
    return serial_date(numeric_value(value), lookups_.date1904);
  }
  DateTime datetime(std::string_view value) const {
    return serial_datetime(numeric_value(value), lookups_.date1904);
  }

 private:
  const Lookups& lookups_;
};

// --- Column names and descriptors ---

// "MFIELD" followed by the column number, the name of a column without one.
std::string mfield_name(size_t column);
// The clash rule: `name` if no name in `taken` equals it (case aside),
// else the first of name cut to (limit - digits of n) characters followed
// by n, for n = 1, 2 ..., that none equals. `taken` holds lower-case names.
std::string unique_name(const std::string& name, size_t limit, const std::set<std::string>& taken);
// The columns of a working table for the schema.
std::vector<Column> table_columns(const Schema& schema);

}  // namespace tallevo::xlsximport
