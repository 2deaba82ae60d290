#include "platform/xml/xml_table.h"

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

// Index of the column named `name` in `first` followed by `second`, trying
// the guess before searching; updates the guess.
std::optional<size_t> find_column(const std::vector<Column>& first,
                                  const std::vector<Column>& second, std::string_view name,
                                  Guess& guess) {
  size_t total = first.size() + second.size();
  auto at = [&](size_t i) -> const Column& {
    return i < first.size() ? first[i] : second[i - first.size()];
  };
  if (guess.index < total && name == guess.name) return guess.index;
  for (size_t i = 0; i < total; ++i) {
    if (names_equal(at(i).name, name)) {
      guess.index = i;
      guess.name = std::string(name);
      return i;
    }
  }
  return std::nullopt;
}

// Rebuilds `table` with `added` columns at the end; its rows get their blanks.
void add_columns(Table& table, const std::vector<Column>& added) {
  std::vector<Column> columns = table.columns();
  columns.insert(columns.end(), added.begin(), added.end());
  Table grown(table.name(), std::move(columns));
  grown.reserve_rows(table.row_count());
  for (size_t r = 0; r < table.row_count(); ++r) {
    std::vector<Value> row;
    row.reserve(grown.column_count());
    for (size_t c = 0; c < table.column_count(); ++c) row.push_back(table.at(r, c));
    for (const Column& c : added) row.push_back(blank_value(c));
    grown.append(std::move(row));
  }
  table = std::move(grown);
}

}  // namespace

struct XmlToTable::State {
  pugi::xml_document doc;
  std::string buffer;                    // the text being converted; the document points into it
  std::string description_text;          // text of the last description read
  std::vector<Column> fields;            // its fields
  std::vector<size_t> targets;           // column of the table for each field
  std::vector<Guess> guesses;            // by child position in a record
  std::vector<std::vector<Value>> rows;  // the records converted, Null where no field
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
  bool cached = targets.size() == fields.size();
  for (size_t i = 0; cached && i < fields.size(); ++i)
    cached = targets[i] < table.column_count() &&
             names_equal(table.columns()[targets[i]].name, fields[i].name);
  if (cached) return;
  targets.clear();
  for (const Column& field : fields) {
    std::optional<size_t> column = table.column_index(field.name);
    if (!column) {
      column = table.column_count() + added.size();
      added.push_back(field);
    }
    targets.push_back(*column);
  }
}

XmlToTable::XmlToTable() : state_(std::make_unique<State>()) {}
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
  const bool typed = record && record.name() == xml_internal::kDescriptionElement;
  std::vector<Column> added;
  if (typed) {
    if (auto error = s.read_description(record)) return error;
    s.map_fields(table, added);
    record = next_element(record);
  }
  static const std::vector<Column> kNone;
  s.rows.clear();
  for (; record; record = next_element(record)) {
    std::vector<Value>& row = s.rows.emplace_back(table.column_count() + added.size());
    size_t position = 0;
    for (pugi::xml_node e = first_element(record); e; e = next_element(e), ++position) {
      Guess& guess = s.guess(position);
      std::string_view name = e.name();
      std::string_view text = element_text(e, s.scratch);
      if (typed) {
        std::optional<size_t> field = find_column(s.fields, kNone, name, guess);
        if (!field) continue;
        std::string reason;
        std::optional<Value> value = xml_internal::typed_value(s.fields[*field], text, reason);
        if (!value) {
          XmlError error = failure(XmlError::Kind::kBadValue, reason);
          error.record = s.rows.size() - 1;
          error.field = std::string(name);
          error.value = std::string(text);
          return error;
        }
        row[s.targets[*field]] = std::move(*value);
      } else {
        std::optional<size_t> column = find_column(table.columns(), added, name, guess);
        if (!column) {
          column = table.column_count() + added.size();
          added.push_back(Column{ascii_lower(name), ColumnType::kMemo, 0, 0});
          row.resize(*column + 1);
        }
        row[*column] = std::string(text);
      }
    }
  }

  if (!added.empty()) add_columns(table, added);
  for (std::vector<Value>& row : s.rows) {
    row.resize(table.column_count());
    for (size_t c = 0; c < row.size(); ++c)
      if (is_null(row[c])) row[c] = blank_value(table.columns()[c]);
    table.append(std::move(row));
  }
  return std::nullopt;
}

}  // namespace tallevo
