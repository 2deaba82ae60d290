#include "platform/xml/xml_table.h"

#include <span>
#include <unordered_map>

#include "platform/core/text.h"
#include "platform/xml/xml_internal.h"

namespace tallevo {
namespace {

using xml_internal::element_text;

// Whitespace-only text is kept when it is an element's only content, so that
// a field of blanks stays blanks.
// Attributes are never read, so their values are not normalised.
// References are decoded by element_text(), which can drop a reference to
// U+0000 where the parser would write a terminator into the text.
constexpr unsigned kParseOptions =
    (pugi::parse_default & ~(pugi::parse_wconv_attribute | pugi::parse_escapes)) |
    pugi::parse_ws_pcdata_single;

XmlError failure(XmlError::Kind kind, std::string reason) {
  XmlError error;
  error.kind = kind;
  error.reason = std::move(reason);
  return error;
}

pugi::xml_node first_element(pugi::xml_node parent) {
  pugi::xml_node n = parent.first_child();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

pugi::xml_node next_element(pugi::xml_node node) {
  pugi::xml_node n = node.next_sibling();
  while (n && n.type() != pugi::node_element) n = n.next_sibling();
  return n;
}

// The column that an element name matched last at one position of a
// record: records usually list their fields in the same order and case, so
// comparing the name as written settles most lookups.
struct Guess {
  size_t index = 0;
  std::string name;
};

// Index of the field named `name` in `fields`, trying the guess before
// searching; updates the guess.
std::optional<size_t> find_field(const std::vector<Column>& fields, std::string_view name,
                                 Guess& guess) {
  if (guess.index < fields.size() && name == guess.name) return guess.index;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (names_equal(fields[i].name, name)) {
      guess.index = i;
      guess.name = std::string(name);
      return i;
    }
  }
  return std::nullopt;
}

// The columns of the table appended to, by lower-case name, kept in step
// as the table grows, so that finding a field's column does not depend on
// how many columns there are.
class ColumnNames {
 public:
  // Brings the index up to the columns of `table`. Returns false when it
  // had to start over: another table, or columns not the ones indexed.
  bool sync(const Table& table) {
    const std::vector<Column>& columns = table.columns();
    bool kept = table_ == &table && indexed_ <= columns.size() &&
                (indexed_ == 0 || names_equal(columns[indexed_ - 1].name, last_));
    if (!kept) {
      by_name_.clear();
      indexed_ = 0;
      table_ = &table;
    }
    for (; indexed_ < columns.size(); ++indexed_)
      by_name_.emplace(ascii_lower(columns[indexed_].name), indexed_);
    last_ = columns.empty() ? std::string() : columns.back().name;
    return kept;
  }
  // Forgets everything: the next sync() starts over.
  void reset() { table_ = nullptr; }

  std::optional<size_t> find(std::string_view name) {
    key_ = ascii_lower(name);
    auto it = by_name_.find(key_);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
  }
  // Indexes a column about to be added at `index` under the name last looked up.
  void add_last_found(size_t index) { by_name_.emplace(key_, index); }
  const std::string& last_key() const { return key_; }

 private:
  const Table* table_ = nullptr;
  size_t indexed_ = 0;
  std::string last_;  // the name of the last column indexed
  std::unordered_map<std::string, size_t> by_name_;
  std::string key_;
};

using Cell = std::pair<size_t, Value>;

}  // namespace

struct XmlToTable::State {
  pugi::xml_document doc;
  std::string buffer;            // the text being converted; the document points into it
  bool fixed = false;            // the fields were given, not read from the text
  std::string description_text;  // text of the last description read
  std::vector<Column> fields;    // the described fields
  std::vector<size_t> targets;   // column of the table for each field
  const Table* targets_table = nullptr;
  size_t targets_columns = 0;  // columns of targets_table when targets were set
  ColumnNames names;           // untyped records
  std::vector<Guess> guesses;  // by child position in a record
  bool last_typed = false;     // the kind of records the guesses were made for
  std::vector<Cell> cells;     // the records converted, one after another
  std::vector<size_t> ends;    // where each record's cells end
  std::string scratch;

  // Reads the description element (or reuses the last one read).
  std::optional<XmlError> read_description(pugi::xml_node element);
  // Points each field at its column, adding the fields the table lacks to `added`.
  void map_fields(const Table& table, std::vector<Column>& added);
  Guess& guess(size_t position) {
    if (position >= guesses.size()) guesses.resize(position + 1);
    return guesses[position];
  }
};

std::optional<XmlError> XmlToTable::State::read_description(pugi::xml_node element) {
  std::string_view text = element_text(element, scratch);
  if (!fields.empty() && text == description_text) return std::nullopt;
  std::string reason;
  std::optional<std::vector<Column>> read = xml_internal::parse_description(text, reason);
  if (!read) {
    fields.clear();
    return failure(XmlError::Kind::kBadDescription, reason);
  }
  description_text = std::string(text);
  fields = std::move(*read);
  targets.clear();
  return std::nullopt;
}

void XmlToTable::State::map_fields(const Table& table, std::vector<Column>& added) {
  if (!targets.empty() && targets_table == &table && targets_columns == table.column_count())
    return;
  targets.clear();
  for (const Column& field : fields) {
    std::optional<size_t> column = table.column_index(field.name);
    if (!column) {
      column = table.column_count() + added.size();
      added.push_back(field);
    }
    targets.push_back(*column);
  }
  targets_table = &table;
  targets_columns = table.column_count() + added.size();
}

XmlToTable::XmlToTable() : state_(std::make_unique<State>()) {}

XmlToTable::XmlToTable(std::vector<Column> fields) : XmlToTable() {
  state_->fixed = true;
  state_->fields = std::move(fields);
}

XmlToTable::~XmlToTable() = default;

std::optional<XmlError> XmlToTable::append(std::initializer_list<std::string_view> pieces,
                                           Table& table) {
  State& s = *state_;
  s.buffer.clear();
  for (std::string_view piece : pieces) s.buffer.append(piece);
  pugi::xml_parse_result parsed = s.doc.load_buffer_inplace(s.buffer.data(), s.buffer.size(),
                                                            kParseOptions, pugi::encoding_utf8);
  if (!parsed) return failure(XmlError::Kind::kNotWellFormed, xml_internal::parse_reason(parsed));

  pugi::xml_node record = first_element(s.doc.document_element());
  const bool typed = s.fixed || (record && record.name() == xml_internal::kDescriptionElement);
  std::vector<Column> added;
  if (typed) {
    if (!s.fixed) {
      if (auto error = s.read_description(record)) return error;
      record = next_element(record);
    }
    s.map_fields(table, added);
  }
  // A guess names a field or a column of the table: it holds only as long
  // as the kind of records and the table's names do.
  if ((!typed && !s.names.sync(table)) || typed != s.last_typed) s.guesses.clear();
  s.last_typed = typed;
  s.cells.clear();
  s.ends.clear();
  for (; record; record = next_element(record)) {
    size_t position = 0;
    for (pugi::xml_node e = first_element(record); e; e = next_element(e), ++position) {
      Guess& guess = s.guess(position);
      std::string_view name = e.name();
      std::string_view text = element_text(e, s.scratch);
      if (typed) {
        std::optional<size_t> field = find_field(s.fields, name, guess);
        if (!field) continue;
        const Column& described = s.fields[*field];
        const size_t target = s.targets[*field];
        const ColumnType target_type = target < table.column_count()
                                           ? table.columns()[target].type
                                           : added[target - table.column_count()].type;
        std::string reason;
        // A C column pads the text itself on reading: it is given cut, not
        // padded (a text of no more bytes than the width needs no cut).
        const auto width = static_cast<size_t>(described.width);
        std::optional<Value> value =
            described.type == ColumnType::kChar && target_type == ColumnType::kChar
                ? Value{text.size() <= width ? std::string(text) : cut_chars(text, width)}
                : xml_internal::typed_value(described, text, reason);
        if (!value) {
          XmlError error = failure(XmlError::Kind::kBadValue, reason);
          error.record = s.ends.size();
          error.field = std::string(name);
          error.value = std::string(text);
          return error;
        }
        s.cells.emplace_back(target, std::move(*value));
      } else {
        std::optional<size_t> column;
        if (guess.index < table.column_count() + added.size() && name == guess.name)
          column = guess.index;
        if (!column) column = s.names.find(name);
        if (!column) {
          column = table.column_count() + added.size();
          added.push_back(Column{s.names.last_key(), ColumnType::kMemo, 0, 0});
          s.names.add_last_found(*column);
        }
        if (guess.index != *column || name != guess.name) {
          guess.index = *column;
          guess.name = std::string(name);
        }
        s.cells.emplace_back(*column, std::string(text));
      }
    }
    s.ends.push_back(s.cells.size());
  }

  for (Column& c : added) table.add_column(std::move(c));
  std::span<Cell> cells(s.cells);
  size_t begin = 0;
  for (size_t end : s.ends) {
    table.append_cells(cells.subspan(begin, end - begin));
    begin = end;
  }
  return std::nullopt;
}

}  // namespace tallevo
