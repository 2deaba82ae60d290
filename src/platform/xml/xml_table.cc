#include "platform/xml/xml_table.h"

#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <span>

#include "platform/text/text.h"
#include "platform/xml/xml_internal.h"

namespace tallevo {
namespace {

using xml_internal::element_text;

// Whitespace-only text is kept when it is an element's only content, so that
// a field of blanks stays blanks. A field's text is kept in its element
// rather than in a node of its own.
// Attributes are never read, so their values are not normalised.
// References and line ends are left to element_text(), which can drop a
// reference to U+0000 where the parser would write a terminator into the
// text, and which tells from a text left as it stands whether markup
// follows it.
constexpr unsigned kParseOptions =
    (pugi::parse_default & ~(pugi::parse_wconv_attribute | pugi::parse_escapes | pugi::parse_eol)) |
    pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

Status failure(StatusCode code, std::string reason) {
  return Status(code, {.detail = std::move(reason)});
}

// Moves `node` to the first element among it and the siblings after it;
// false when there is none. The parser's nodes are reached through calls
// into the library: the type alone tells an element from the end.
bool to_element(pugi::xml_node& node) {
  for (;; node = node.next_sibling()) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) return true;
    if (type == pugi::node_null) return false;
  }
}

pugi::xml_node first_element(pugi::xml_node parent) {
  pugi::xml_node n = parent.first_child();
  return to_element(n) ? n : pugi::xml_node();
}

pugi::xml_node next_element(pugi::xml_node node) {
  pugi::xml_node n = node.next_sibling();
  return to_element(n) ? n : pugi::xml_node();
}

constexpr size_t kUnmatched = static_cast<size_t>(-1);

constexpr bool is_name_start(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26 || c == '_'; }

// Whether each byte may follow the first in a plain name.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> chars{};
  for (int c = 0; c < 256; ++c) {
    const char b = static_cast<char>(c);
    chars[static_cast<size_t>(c)] =
        is_name_start(b) || static_cast<unsigned char>(b - '0') < 10 || b == '-' || b == '.';
  }
  return chars;
}();
bool is_name_char(char c) { return kNameChars[static_cast<unsigned char>(c)]; }

// Whether the `n` bytes at `a` and at `b` are the same, compared a word at a
// time. REQUIRES: n + 8 bytes may be read from each.
bool same_bytes(const char* a, const char* b, size_t n) {
  uint64_t x, y;
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x != y) return false;
  }
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return ((x ^ y) & ((uint64_t{1} << (8 * n)) - 1)) == 0;
}

// Reads the plain form of an XML text: tags without attributes and with
// names of ASCII letters, digits, '_', '-' and '.', texts without markup
// or '\0', and blanks. Each reading either succeeds and moves on or fails,
// where the text is not of that form (and is left to the parser).
// REQUIRES: xml_internal::kTextPadding bytes follow the text.
class PlainScan {
 public:
  explicit PlainScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return p_ == end_; }
  // Whether a closing tag comes next.
  bool at_close() const { return end_ - p_ >= 2 && p_[0] == '<' && p_[1] == '/'; }
  void skip_space() {
    while (p_ != end_ && is_xml_space(*p_)) ++p_;
  }
  // Reads "<name>", or "<name/>" (then `empty`).
  bool open_tag(std::string_view& name, bool& empty) {
    if (p_ == end_ || *p_ != '<' || end_ - p_ < 2 || !is_name_start(p_[1])) return false;
    const char* q = p_ + 2;
    while (q != end_ && is_name_char(*q)) ++q;
    name = std::string_view(p_ + 1, static_cast<size_t>(q - p_ - 1));
    empty = q != end_ && *q == '/';
    if (empty) ++q;
    if (q == end_ || *q != '>') return false;
    p_ = q + 1;
    return true;
  }
  // Reads "</name>".
  bool close_tag(std::string_view name) {
    if (static_cast<size_t>(end_ - p_) < name.size() + 3 || !at_close() ||
        !same_bytes(p_ + 2, name.data(), name.size()) || p_[2 + name.size()] != '>')
      return false;
    p_ += name.size() + 3;
    return true;
  }
  // Reads the text up to the markup that follows it; `as_is` whether it
  // is ASCII without references or CR, so that it is its own value.
  bool text(std::string_view& text, bool& as_is) {
    using xml_internal::bytes_equal_to;
    uint64_t nul = 0, marks = 0;
    // Read a word at a time; the bytes past the end, and from the '<' on,
    // are set aside.
    for (const char* q = p_; q < end_; q += 8) {
      uint64_t word;
      std::memcpy(&word, q, sizeof word);
      const auto left = static_cast<size_t>(end_ - q);
      uint64_t keep = left >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * left)) - 1;
      const uint64_t lt = bytes_equal_to(word, '<') & keep;
      const size_t at = lt != 0 ? static_cast<size_t>(std::countr_zero(lt)) / 8 : 8;
      if (at < 8) keep = (uint64_t{1} << (8 * at)) - 1;
      nul |= bytes_equal_to(word, '\0') & keep;
      marks |= ((bytes_equal_to(word, '&') | bytes_equal_to(word, '\r')) & keep) |
               (word & keep & xml_internal::kHighBits);
      if (at < 8) {
        text = std::string_view(p_, static_cast<size_t>(q + at - p_));
        as_is = marks == 0;
        p_ = q + at;
        return nul == 0;
      }
    }
    return false;
  }

 private:
  const char* p_;
  const char* end_;
};

// Every start of a records object's fields takes a number of its own, so
// that a writer can tell the fields it matched from any others.
uint64_t next_fields_id() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

}  // namespace

size_t NameHash::operator()(std::string_view name) const {
  // FNV-1a over the letters in lower case.
  uint64_t h = 14695981039346656037ULL;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return static_cast<size_t>(h);
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const {
  return names_equal(a, b);
}

XmlRecords::XmlRecords() : fields_id_(next_fields_id()) {}

std::span<XmlRecords::Cell> XmlRecords::record(size_t i) {
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::span<Cell>(cells_).subspan(begin, ends_[i] - begin);
}

void XmlRecords::clear_records() {
  cells_.clear();
  texts_.clear();
  ends_.clear();
}

void XmlRecords::add_text(size_t field, std::string_view text) {
  Cell& cell = cells_.emplace_back();
  cell.field = field;
  cell.text_at = texts_.size();
  cell.text_size = text.size();
  texts_.append(text);
}

bool XmlRecords::add(size_t field, std::string_view text, std::string& reason) {
  const Column* described = typed_ ? &fields_[field] : nullptr;
  if (!described) {
    add_text(field, text);
    return true;
  }
  if (described->type == ColumnType::kChar) {
    add_text(field, xml_internal::stored_text(*described, text));
    return true;
  }
  const std::optional<Value> number = xml_internal::stored_value(*described, text, reason);
  if (!number) return false;
  Cell& cell = cells_.emplace_back();
  cell.field = field;
  if (const auto* d = std::get_if<Decimal>(&*number)) {
    cell.kind = Cell::Kind::kDecimal;
    cell.decimal = *d;
  } else {
    // A described field other than C is read as a decimal or an integer.
    cell.kind = Cell::Kind::kInteger;
    cell.integer = std::get<int32_t>(*number);
  }
  return true;
}

void XmlRecords::clear() {
  clear_records();
  start_fields(false, {});
}

void XmlRecords::start_fields(bool typed, std::vector<Column> fields) {
  assert(ends_.empty());
  typed_ = typed;
  fields_id_ = next_fields_id();
  fields_ = std::move(fields);
  by_name_.clear();
  for (size_t i = 0; i < fields_.size(); ++i) by_name_.emplace(fields_[i].name, i);
  guesses_.clear();
}

template <class Name>
size_t XmlRecords::field(Name element_name, size_t position) {
  // No element has an empty name: a position not met yet guesses none.
  if (position >= guesses_.size()) guesses_.resize(position + 1, Guess{{}, kNoField});
  Guess& guess = guesses_[position];
  if (guess.matches(element_name)) return guess.field;
  const std::string_view name = element_name;
  auto it = by_name_.find(name);
  if (it == by_name_.end() && !typed_) {
    it = by_name_.emplace(ascii_lower(name), fields_.size()).first;
    fields_.push_back(Column{it->first, ColumnType::kMemo, 0, 0});
  }
  guess = Guess(name, it == by_name_.end() ? kNoField : it->second);
  return guess.field;
}

XmlRecords::Guess::Guess(std::string_view name, size_t field) : size(name.size()), field(field) {
  // The name, its terminator and zeros to the end of its last word.
  words.resize(name.size() / 8 + 1);
  if (!name.empty()) std::memcpy(words.data(), name.data(), name.size());
  const size_t last_bytes = name.size() % 8 + 1;
  last_mask = last_bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * last_bytes)) - 1;
}

bool XmlRecords::Guess::matches(const char* element_name) const {
  // Most names are the guess: compared a word at a time, the terminator
  // with them, and the bytes of the last word past it set aside. A name
  // that differs in length differs in the byte of the shorter one's
  // terminator.
  const size_t last = words.size() - 1;
  if (words.size() * 8 > xml_internal::kTextPadding) {
    return std::strcmp(reinterpret_cast<const char*>(words.data()), element_name) == 0;
  }
  uint64_t word;
  for (size_t i = 0; i < last; ++i) {
    std::memcpy(&word, element_name + 8 * i, sizeof word);
    if (word != words[i]) return false;
  }
  std::memcpy(&word, element_name + 8 * last, sizeof word);
  return ((word ^ words[last]) & last_mask) == 0;
}

bool XmlRecords::Guess::matches(std::string_view name) const {
  // A word at a time, as above; the bytes of the last word past the name
  // set aside.
  if (name.size() != size) return false;
  if (words.size() * 8 > xml_internal::kTextPadding)
    return std::memcmp(words.data(), name.data(), size) == 0;
  const size_t full = size / 8;
  uint64_t word;
  for (size_t i = 0; i < full; ++i) {
    std::memcpy(&word, name.data() + 8 * i, sizeof word);
    if (word != words[i]) return false;
  }
  std::memcpy(&word, name.data() + 8 * full, sizeof word);
  const uint64_t mask = (uint64_t{1} << (8 * (size % 8))) - 1;
  return ((word ^ words[full]) & mask) == 0;
}

void XmlRecords::drop_fields(size_t count) {
  for (size_t f = count; f < fields_.size(); ++f) by_name_.erase(fields_[f].name);
  fields_.resize(count);
  guesses_.clear();
}

XmlTableWriter::XmlTableWriter(Table& table) : table_(table) {
  for (size_t c = 0; c < table.column_count(); ++c) columns_.emplace(table.columns()[c].name, c);
}

size_t XmlTableWriter::column(const XmlRecords& records, size_t field) {
  size_t& column = column_of_field_[field];
  if (column != kUnmatched) return column;
  const Column& f = records.fields()[field];
  auto [it, added] = columns_.emplace(f.name, table_.column_count());
  if (added) table_.add_column(f);
  column = it->second;
  // A C field holds its text unpadded, as a C column stores it; a column
  // of another kind is given the text padded to the field's width.
  if (f.type == ColumnType::kChar && table_.columns()[column].type != ColumnType::kChar)
    pad_of_field_[field] = static_cast<size_t>(f.width);
  return column;
}

void XmlTableWriter::append(XmlRecords& records, size_t from, size_t to,
                            std::span<const std::pair<size_t, Value>> extra) {
  if (fields_id_ != records.fields_id_) {
    fields_id_ = records.fields_id_;
    column_of_field_.clear();
    pad_of_field_.clear();
  }
  const size_t fields = records.fields().size();
  if (column_of_field_.size() < fields) {
    const size_t matched = column_of_field_.size();
    column_of_field_.resize(fields, kUnmatched);
    pad_of_field_.resize(fields, 0);
    // Typed fields are all columns of the table before its first row of
    // them; untyped ones join as the rows name them.
    if (records.typed_)
      for (size_t f = matched; f < fields; ++f) column(records, f);
  }
  for (size_t r = from; r < to; ++r) {
    // The columns first, since a field may add one: the row is then
    // appended with them and its values stored in place, each moved once.
    const std::span<XmlRecords::Cell> cells = records.record(r);
    row_columns_.clear();
    for (const XmlRecords::Cell& cell : cells) {
      const size_t matched = column_of_field_[cell.field];
      row_columns_.push_back(matched != kUnmatched ? matched : column(records, cell.field));
    }
    if (table_.column_count() == 0) continue;
    const size_t row = table_.append_blank();
    if (row_set_.size() < table_.column_count()) row_set_.resize(table_.column_count(), kUnmatched);
    for (size_t i = 0; i < cells.size(); ++i) {
      const size_t col = row_columns_[i];
      XmlRecords::Cell& cell = cells[i];
      if (cell.kind != XmlRecords::Cell::Kind::kText) {
        row_set_[col] = row;
        if (cell.kind == XmlRecords::Cell::Kind::kDecimal)
          table_.set_decimal(row, col, cell.decimal);
        else
          table_.set_integer(row, col, cell.integer);
        continue;
      }
      std::string_view text = records.text(cell);
      if (const size_t width = pad_of_field_[cell.field]) {
        padded_.assign(text);
        pad_or_cut_in_place(padded_, width);
        text = padded_;
      }
      // Empty text is the blank that the new row holds already, unless an
      // element before it in the record gave the column a value.
      if (text.empty() && row_set_[col] != row) continue;
      row_set_[col] = row;
      const ColumnType type = table_.columns()[col].type;
      if (type == ColumnType::kChar || type == ColumnType::kMemo)
        table_.set_text(row, col, text);
      else
        table_.set(row, col, std::string(text));
    }
    for (const auto& [col, value] : extra) table_.set(row, col, value);
  }
}

struct XmlToTable::State {
  pugi::xml_document doc;
  std::string buffer;            // the text being converted; the document points into it
  bool fixed = false;            // the fields were given, not read from the text
  std::string description_text;  // text of the last description read
  std::vector<Column> fields;    // the described fields
  uint64_t fields_id = 0;        // of the records last given the described fields
  std::string scratch;
  bool plain_reading = true;
  // For append(): the records of one text and the writer of the last table.
  XmlRecords records;
  std::unique_ptr<XmlTableWriter> writer;
  std::string writer_last;  // the name of the writer's table's last column

  // Reads the description element (or reuses the last one read).
  Status read_description(pugi::xml_node element);
  // Converts the records from `record` on; returns the first error.
  Status read_records(pugi::xml_node record, XmlRecords& records);
  // Converts the records of `text` without the parser when the text is a
  // document element of records made of plain fields (PlainScan) and every
  // value reads as its type; returns false otherwise, having added to
  // `records` what the caller takes back. REQUIRES: `records` has the
  // fields of this text; xml_internal::kTextPadding bytes follow it.
  bool read_plain(std::string_view text, XmlRecords& records);
  // The writer for `table`, kept while the table is the one it wrote last.
  XmlTableWriter& writer_for(Table& table);
};

Status XmlToTable::State::read_description(pugi::xml_node element) {
  std::string_view text = element_text(element, scratch);
  if (!fields.empty() && text == description_text) return Status();
  std::string reason;
  std::optional<std::vector<Column>> read = xml_internal::parse_description(text, reason);
  if (!read) {
    fields.clear();
    return failure(StatusCode::kXmlBadDescription, reason);
  }
  description_text = std::string(text);
  fields = std::move(*read);
  fields_id = 0;
  return Status();
}

Status XmlToTable::State::read_records(pugi::xml_node record, XmlRecords& records) {
  const size_t first = records.ends_.size();
  for (; to_element(record); record = record.next_sibling()) {
    size_t position = 0;
    for (pugi::xml_node e = record.first_child(); to_element(e); e = e.next_sibling(), ++position) {
      const char* name = e.name();
      const size_t field = records.field(name, position);
      if (field == XmlRecords::kNoField) continue;
      std::string_view text = element_text(e, scratch);
      std::string reason;
      if (!records.add(field, text, reason)) {
        return Status(StatusCode::kXmlBadValue, {.field = name,
                                                 .value = std::string(text),
                                                 .detail = std::move(reason),
                                                 .row = records.ends_.size() - first + 1});
      }
    }
    records.ends_.push_back(records.cells_.size());
  }
  return Status();
}

bool XmlToTable::State::read_plain(std::string_view text, XmlRecords& records) {
  PlainScan scan(text);
  std::string_view root, record, name, raw;
  bool empty = false;
  scan.skip_space();
  if (!scan.open_tag(root, empty) || empty) return false;
  const bool typed = records.typed_;
  for (bool first = true;; first = false) {
    scan.skip_space();
    if (scan.at_close()) break;
    if (!scan.open_tag(record, empty) || empty) return false;
    // An untyped text that starts with a description is a typed one.
    if (first && !typed && record == xml_internal::kDescriptionElement) return false;
    for (size_t position = 0;; ++position) {
      scan.skip_space();
      if (scan.at_close()) break;
      if (!scan.open_tag(name, empty)) return false;
      raw = {};
      bool as_is = true;
      if (!empty && !(scan.text(raw, as_is) && scan.close_tag(name))) return false;
      const size_t field = records.field(name, position);
      if (field == XmlRecords::kNoField) continue;
      const std::string_view value = as_is ? raw : xml_internal::plain_text(raw, scratch);
      std::string reason;
      if (!records.add(field, value, reason)) return false;
    }
    if (!scan.close_tag(record)) return false;
    records.ends_.push_back(records.cells_.size());
  }
  if (!scan.close_tag(root)) return false;
  scan.skip_space();
  return scan.at_end();
}

XmlTableWriter& XmlToTable::State::writer_for(Table& table) {
  const std::vector<Column>& columns = table.columns();
  const std::string& last = columns.empty() ? std::string() : columns.back().name;
  if (!writer || &writer->table() != &table || writer_last != last)
    writer = std::make_unique<XmlTableWriter>(table);
  return *writer;
}

XmlToTable::XmlToTable() : state_(std::make_unique<State>()) {}

XmlToTable::XmlToTable(std::vector<Column> fields) : XmlToTable() {
  state_->fixed = true;
  state_->fields = std::move(fields);
}

XmlToTable::~XmlToTable() = default;

void XmlToTable::set_plain_reading(bool on) { state_->plain_reading = on; }

Status XmlToTable::read(std::initializer_list<std::string_view> pieces, XmlRecords& records) {
  State& s = *state_;
  s.buffer.clear();
  for (std::string_view piece : pieces) s.buffer.append(piece);
  const size_t size = s.buffer.size();
  // What `records` held before a reading, to take back what it added.
  struct Held {
    size_t cells, texts, ends, fields;
  };
  const auto held = [&records] {
    return Held{records.cells_.size(), records.texts_.size(), records.ends_.size(),
                records.fields_.size()};
  };
  const auto take_back = [&records](const Held& before) {
    records.cells_.erase(records.cells_.begin() + static_cast<ptrdiff_t>(before.cells),
                         records.cells_.end());
    records.texts_.resize(before.texts);
    records.ends_.resize(before.ends);
    records.drop_fields(before.fields);
  };
  // Plain texts are read by hand once the records have the fields that
  // the text gives them; any other text, and any text whose reading fails,
  // goes to the parser, for its records or its error.
  const bool has_fields =
      s.fixed ? records.typed_ && records.fields_id_ == s.fields_id : !records.typed_;
  s.buffer.append(xml_internal::kTextPadding, '\0');
  if (s.plain_reading && has_fields) {
    const Held before = held();
    if (s.read_plain({s.buffer.data(), size}, records)) return Status();
    take_back(before);
  }
  pugi::xml_parse_result parsed =
      s.doc.load_buffer_inplace(s.buffer.data(), size, kParseOptions, pugi::encoding_utf8);
  if (!parsed) return failure(StatusCode::kXmlNotWellFormed, xml_internal::parse_reason(parsed));

  pugi::xml_node record = first_element(s.doc.document_element());
  const bool typed = s.fixed || (record && record.name() == xml_internal::kDescriptionElement);
  if (typed) {
    if (!s.fixed) {
      if (Status error = s.read_description(record); !error.ok()) return error;
      record = next_element(record);
    }
    if (!records.typed_ || records.fields_id_ != s.fields_id) {
      records.start_fields(true, s.fields);
      s.fields_id = records.fields_id_;
    }
  } else if (records.typed_) {
    records.start_fields(false, {});
  }
  const Held before = held();
  Status error = s.read_records(record, records);
  if (!error.ok()) take_back(before);
  return error;
}

Status XmlToTable::append(std::initializer_list<std::string_view> pieces, Table& table) {
  State& s = *state_;
  s.records.clear_records();
  if (Status error = read(pieces, s.records); !error.ok()) return error;
  XmlTableWriter& writer = s.writer_for(table);
  writer.append(s.records, 0, s.records.size());
  s.writer_last = table.columns().empty() ? std::string() : table.columns().back().name;
  return Status();
}

}  // namespace tallevo
