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
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/table.h"

namespace tallevo {

struct XmlError {
  enum class Kind {
    kNotWellFormed,   // the parser rejected the text; `reason` says why
    kBadDescription,  // the type description cannot be read
    kBadValue,        // a described field is not a number or does not fit its type
  };
  Kind kind = Kind::kNotWellFormed;
  std::string reason;  // Romanian, without diacritics
  size_t record = 0;   // kBadValue: index of the record within the text
  std::string field;   // kBadValue: the element's name as written
  std::string value;   // kBadValue: the element's text
};

// The type description of `fields` (C, N and I columns), as an element to
// place first in the document element: for instance
// <table-fields>pret N(20,4); um C(10); linienrcrt I</table-fields>.
std::string xml_description(const std::vector<Column>& fields);

// Converts XML texts one after another. Keeps a parser, the last type
// description read (so that a run of texts with the same description reads
// it only once) and an index of the table's column names (so that a new
// field costs the same however many columns the table has). Not thread-safe.
class XmlToTable {
 public:
  XmlToTable();
  // A conversion whose texts are typed by `fields`, as if their description
  // came first in each: every child element of the document element is a
  // record. The fields are matched to the table's columns once, and again
  // only when the table or its number of columns changes.
  explicit XmlToTable(std::vector<Column> fields);
  ~XmlToTable();
  XmlToTable(const XmlToTable&) = delete;
  XmlToTable& operator=(const XmlToTable&) = delete;

  // Converts the XML text made of `pieces` (concatenated in order) and
  // appends one row per record to `table`. Fields go into the columns of the
  // same name; a field the table lacks adds a column at the end (the rows
  // already there get its blank); columns no field names get blanks. Returns
  // nullopt on success; on failure returns the error and leaves `table` as
  // it was.
  [[nodiscard]] std::optional<XmlError> append(std::initializer_list<std::string_view> pieces,
                                               Table& table);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tallevo
