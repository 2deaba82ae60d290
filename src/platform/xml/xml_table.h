// XML-to-table conversion.
//
// An XML text whose document element holds record elements becomes rows of a
// typed table: one row per child element of the document element, in
// document order, with the record's child elements as its fields.
//
// Without a type description every field is text: each child element name is
// a column (names compared without regard to ASCII letter case; a name the
// table lacks adds an M column named in lower case) holding the element's
// text, with character and entity references decoded and nothing else
// changed.
//
// With a type description (xml_description()) as the first child of the
// document element, the described fields alone are read, each as its type: a
// decimal for N, a 32-bit integer for I, a text cut to its width for C. Every
// other child element of the document element is a record whatever its name;
// fields are matched by name without regard to case, unknown elements are
// ignored, and a field that a record lacks is blank.
//
//   XmlToTable conversion;
//   Table lines("lines", {});
//   std::string xml = "<g>" + xml_description(fields) + "<r><Pret>1.5</Pret></r></g>";
//   if (auto error = conversion.append({xml}, lines)) ...  // error->reason
//
// A text may also be read into records (XmlRecords) on one thread and
// written into the table (XmlTableWriter) later, on another.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/status/status.h"
#include "platform/table/table.h"

namespace tallevo {

// The type description of `fields` (C, N and I columns), as an element to
// place first in the document element: for instance
// <table-fields>pret N(20,4); um C(10); linienrcrt I</table-fields>.
std::string xml_description(const std::vector<Column>& fields);

// Case-insensitive (ASCII) hashing and equality of names, for maps looked
// up by a view of the name as written.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
// Indexes by name, compared without regard to ASCII letter case.
using NameIndex = std::unordered_map<std::string, size_t, NameHash, NameEqual>;

// Records converted from XML texts and not yet in a table: each record a
// run of cells, each cell the number of one of fields() and its value, read
// as the field's type (text for an M field; for a C field, the text cut to
// its width and without the blanks at its end, as a C column stores it). Filled by
// XmlToTable::read(), emptied into a table by XmlTableWriter. A records object holds no state
// shared with any other: different threads may each fill their own.
class XmlRecords {
 public:
  // A cell holds its value typed, without a Value: a text (an M or C
  // field's) lies in the records' own bytes, `text_size` of them from
  // `text_at`, so that no text is allocated by itself.
  struct Cell {
    enum class Kind : uint8_t { kText, kDecimal, kInteger };
    size_t field;
    Kind kind = Kind::kText;
    int32_t integer = 0;  // kInteger
    size_t text_at = 0;   // kText
    size_t text_size = 0;
    Decimal decimal;  // kDecimal
  };

  XmlRecords();
  XmlRecords(XmlRecords&&) = default;
  XmlRecords& operator=(XmlRecords&&) = default;

  size_t size() const { return ends_.size(); }
  // The cells of record `i`, in the order of its elements.
  // REQUIRES: i < size().
  std::span<Cell> record(size_t i);
  // The text of `cell`, a kText cell of these records.
  std::string_view text(const Cell& cell) const {
    return std::string_view(texts_).substr(cell.text_at, cell.text_size);
  }
  // The fields the cells name: the described fields of a typed conversion,
  // or, without a type description, one M field per element name met (in
  // lower case, in the order met).
  const std::vector<Column>& fields() const { return fields_; }
  // Forgets the records and keeps the fields.
  void clear_records();
  // Forgets the records and the fields.
  void clear();

 private:
  friend class XmlToTable;
  friend class XmlTableWriter;
  // The element name at one position of a record, as written, and its
  // field (kNoField for an element that typed records ignore).
  struct Guess {
    Guess(std::string_view name, size_t field);
    // Whether `element_name` (of a text parsed by XmlToTable) is the name.
    bool matches(const char* element_name) const;
    // Whether `name` (a view into a text that XmlToTable converts, which
    // xml_internal::kTextPadding bytes follow) is the name.
    bool matches(std::string_view name) const;

    std::vector<uint64_t> words;  // the name, its terminator and zeros
    uint64_t last_mask;           // the bytes of the last word up to the terminator
    size_t size;                  // of the name
    size_t field;
  };
  static constexpr size_t kNoField = static_cast<size_t>(-1);

  // Starts the fields over: `fields` typed, or none when untyped.
  void start_fields(bool typed, std::vector<Column> fields);
  // The field of the element named `name` (a view, or a name of a text
  // parsed by XmlToTable) at `position` in its record; untyped, a name not
  // met before adds a field.
  template <class Name>
  size_t field(Name name, size_t position);
  // Forgets the fields from `count` on.
  void drop_fields(size_t count);
  // Adds to the record being read the cell of `field` whose element's
  // text is `text`, read as the field's type when typed. Returns false and
  // sets `reason` (adding nothing) when a described number does not read.
  bool add(size_t field, std::string_view text, std::string& reason);
  void add_text(size_t field, std::string_view text);

  bool typed_ = false;
  uint64_t fields_id_;  // another for every start of the fields
  std::vector<Column> fields_;
  NameIndex by_name_;  // fields_ by name
  // By position in a record: records mostly name their fields in the same
  // order and letter case, so that comparing the name settles most lookups.
  std::vector<Guess> guesses_;
  std::vector<Cell> cells_;
  std::string texts_;  // the bytes of the text cells, one after another
  std::vector<size_t> ends_;  // where each record's cells end
};

// Writes records into one table, each record a row holding the values of
// its cells and the blank of every other column. A field goes into the
// column of its name; a field the table lacks adds a column at the end
// (the rows already there get its blank): all the described fields when the
// records are typed, before their first row; an untyped field just before
// the first row that holds it. The table's columns are indexed by name once,
// and each field is matched to its column once for each start of the
// records' fields. REQUIRES: the table gains columns only through the
// writer while the writer lives.
class XmlTableWriter {
 public:
  explicit XmlTableWriter(Table& table);
  XmlTableWriter(const XmlTableWriter&) = delete;
  XmlTableWriter& operator=(const XmlTableWriter&) = delete;

  Table& table() { return table_; }
  // Appends records `from` to `to` - 1 of `records`, moving their values
  // out; each row also holds `extra` (column index, value), which wins over
  // a field of the same column. REQUIRES: from <= to <= records.size(),
  // every index of `extra` < table().column_count().
  void append(XmlRecords& records, size_t from, size_t to,
              std::span<const std::pair<size_t, Value>> extra = {});

 private:
  size_t column(const XmlRecords& records, size_t field);

  Table& table_;
  NameIndex columns_;  // the table's columns by name
  uint64_t fields_id_ = 0;
  std::vector<size_t> column_of_field_;  // by field number; kUnmatched until matched
  std::vector<size_t> pad_of_field_;     // by field number: the width to pad a text to, or 0
  std::vector<size_t> row_columns_;      // of the record being appended, by cell
  std::vector<size_t> row_set_;          // by column: the last row given a value in it
  std::string padded_;                   // a text padded to its field's width
};

// Converts XML texts one after another. Keeps a parser and the last type
// description read, so that a run of texts with the same description reads
// it only once. Not thread-safe: each thread converts with a conversion of
// its own.
class XmlToTable {
 public:
  XmlToTable();
  // A conversion whose texts are typed by `fields`, as if their description
  // came first in each: every child element of the document element is a
  // record.
  explicit XmlToTable(std::vector<Column> fields);
  ~XmlToTable();
  XmlToTable(const XmlToTable&) = delete;
  XmlToTable& operator=(const XmlToTable&) = delete;

  // Converts the XML text made of `pieces` (concatenated in order) and adds
  // one record per record element to `records`. Returns ok, or the error
  // (kXmlNotWellFormed, kXmlBadDescription or kXmlBadValue) and leaves
  // `records` as it was.
  // REQUIRES: `records` holds no record unless its fields are those of this
  // text: the untyped fields met so far, or the fields this conversion
  // last gave them (which it starts over otherwise).
  [[nodiscard]] Status read(std::initializer_list<std::string_view> pieces, XmlRecords& records);

  // Converts the text as read() does and appends one row per record to
  // `table` as an XmlTableWriter does. Returns ok, or the error as read()
  // does and leaves `table` as it was.
  [[nodiscard]] Status append(std::initializer_list<std::string_view> pieces, Table& table);

  // Whether a text made only of plain fields (each <name>text</name> or
  // <name/>, between blanks) is read without the XML parser; on unless set.
  // Either way the records and the errors are the same: off, every text
  // goes through the parser, so that the two readings can be compared.
  void set_plain_reading(bool on);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tallevo
