#include "saga/saga.h"

#include <new>
#include <optional>

#include "platform/core/text.h"
#include "platform/xml/xml_table.h"
#include "saga/saga_internal.h"

namespace tallevo {
namespace {

using saga::ElementKind;

constexpr char kTitle[] = "Tallevo";
constexpr char kHeaders[] = "cAntet";
constexpr char kLines[] = "cDetalii";

Column int_column(const char* name) { return {name, ColumnType::kInteger, 4, 0}; }
Column text_column(const char* name, int width) { return {name, ColumnType::kChar, width, 0}; }
Column number_column(const char* name, int width, int decimals) {
  return {name, ColumnType::kNumeric, width, decimals};
}

// The thirteen line fields, as the type description declares them and as
// cDetalii holds them after its first column.
const std::vector<Column>& line_fields() {
  static const std::vector<Column> kFields = {
      number_column("cantitate", 10, 3),
      text_column("codarticolclient", 20),
      text_column("codarticolfurnizor", 20),
      text_column("codbare", 20),
      text_column("descriere", 100),
      text_column("gestiune", 20),
      text_column("informatiisuplimentare", 100),
      int_column("linienrcrt"),
      number_column("pret", 20, 4),
      number_column("proctva", 5, 2),
      text_column("um", 10),
      number_column("valoare", 20, 4),
      number_column("tva", 20, 4),
  };
  return kFields;
}

// Closes both tables unless the read succeeded.
class TablesGuard {
 public:
  explicit TablesGuard(Workspace& workspace) : workspace_(workspace) {}
  ~TablesGuard() {
    if (!kept_) {
      workspace_.close(kHeaders);
      workspace_.close(kLines);
    }
  }
  TablesGuard(const TablesGuard&) = delete;
  TablesGuard& operator=(const TablesGuard&) = delete;
  void keep() { kept_ = true; }

 private:
  Workspace& workspace_;
  bool kept_ = false;
};

// Reserves rows for a table as the share of the file read so far projects
// them, so that the tables grow in a few steps instead of doubling past
// their need.
class RowForecast {
 public:
  void update(Table& table, uint64_t read, uint64_t total) {
    if (read == 0 || table.row_count() == 0) return;
    auto projected = static_cast<size_t>(static_cast<double>(table.row_count()) *
                                         static_cast<double>(total) / static_cast<double>(read));
    if (projected <= reserved_ && table.column_count() == columns_) return;
    reserved_ = projected + projected / 8;
    columns_ = table.column_count();
    table.reserve_rows(reserved_);
  }

 private:
  size_t reserved_ = 0;
  size_t columns_ = 0;
};

class ExportReader {
 public:
  ExportReader(Table& headers, Table& lines)
      : headers_(headers), lines_(lines), line_conversion_(line_fields()) {}

  // Reads the export; returns the text of the warning to show, or empty text.
  std::string read(Env& env, const std::string& path, size_t piece_bytes);

 private:
  bool add_header(const saga::Element& element);
  bool add_lines(const saga::Element& element);
  // The ordinal of the first invoice whose line group does not lie between
  // its header and the next header, or 0 when they alternate.
  size_t first_out_of_order() const;
  // The invoice number of header `k` for messages, or its ordinal.
  std::string invoice_label(size_t k) const;
  static void set_ordinal(Table& table, size_t from, size_t ordinal);

  Table& headers_;
  Table& lines_;
  XmlToTable header_conversion_;
  XmlToTable line_conversion_;
  size_t header_count_ = 0;
  size_t group_count_ = 0;
  // Where each header and each line group starts, by ordinal.
  std::vector<uint64_t> header_offsets_;
  std::vector<uint64_t> group_offsets_;
  std::string message_;
};

std::string ExportReader::read(Env& env, const std::string& path, size_t piece_bytes) {
  std::unique_ptr<saga::ExportText> text = saga::ExportText::open(env, path, piece_bytes, message_);
  if (!text) return message_;
  saga::ElementScanner scanner;
  auto sink = [this](const saga::Element& element) {
    return element.kind == ElementKind::kHeader ? add_header(element) : add_lines(element);
  };
  RowForecast header_rows, line_rows;
  std::string piece;
  bool last = false;
  while (!last) {
    if (!text->next(piece)) return "Fisierul xml nu poate fi citit: " + path;
    last = text->at_end();
    if (!scanner.feed(piece, last, sink)) return message_;
    header_rows.update(headers_, text->offset(), text->size());
    line_rows.update(lines_, text->offset(), text->size());
  }
  if (header_count_ == 0) return "Fisierul xml nu contine facturi";
  // Lines are paired with headers by ordinal: with the counts apart, every
  // invoice after the gap would get another invoice's lines.
  if (header_count_ != group_count_)
    return "Fisierul xml are " + std::to_string(header_count_) + " facturi si " +
           std::to_string(group_count_) + " grupuri de linii";
  // With equal counts a header without its lines and a line group without
  // its header would still pair every later invoice with another's lines.
  if (size_t k = first_out_of_order())
    return "Fisierul xml nu este valid: antetele si grupurile de linii nu alterneaza incepand "
           "cu factura " +
           std::to_string(k);
  return "";
}

size_t ExportReader::first_out_of_order() const {
  const size_t n = header_offsets_.size();
  for (size_t k = 0; k < n; ++k) {
    if (group_offsets_[k] < header_offsets_[k]) return k + 1;
    if (k + 1 < n && header_offsets_[k + 1] < group_offsets_[k]) return k + 1;
  }
  return 0;
}

void ExportReader::set_ordinal(Table& table, size_t from, size_t ordinal) {
  for (size_t r = from; r < table.row_count(); ++r) table.set(r, 0, static_cast<int32_t>(ordinal));
}

bool ExportReader::add_header(const saga::Element& element) {
  const size_t k = ++header_count_;
  header_offsets_.push_back(element.offset);
  const size_t from = headers_.row_count();
  if (auto error = header_conversion_.append({"<antete>", element.text, "</antete>"}, headers_)) {
    message_ =
        "Fisierul xml nu este valid: antetul facturii " + std::to_string(k) + ": " + error->reason;
    return false;
  }
  set_ordinal(headers_, from, k);
  return true;
}

bool ExportReader::add_lines(const saga::Element& element) {
  const size_t j = ++group_count_;
  group_offsets_.push_back(element.offset);
  const size_t from = lines_.row_count();
  // The group's own tags are replaced by lower-case ones, so that they need
  // not agree in letter case in the file and its attributes do not reach
  // the conversion, which types the fields as the line columns.
  std::string_view inner = element.text.substr(
      element.open_tag, element.text.size() - element.open_tag - element.close_tag);
  std::optional<XmlError> error =
      line_conversion_.append({"<continut>", inner, "</continut>"}, lines_);
  if (!error) {
    set_ordinal(lines_, from, j);
    return true;
  }
  if (error->kind == XmlError::Kind::kBadValue) {
    message_ = "Fisierul xml are o valoare invalida in factura " + invoice_label(j) + ", campul " +
               error->field + ": " + error->reason;
  } else {
    message_ =
        "Fisierul xml nu este valid: liniile facturii " + std::to_string(j) + ": " + error->reason;
  }
  return false;
}

std::string ExportReader::invoice_label(size_t k) const {
  std::optional<size_t> column = headers_.column_index("facturanumar");
  if (column && k <= headers_.row_count()) {
    std::string number = display_text(headers_.at(k - 1, *column));
    if (!trim(number).empty()) return std::string(trim(number));
  }
  return "cu numarul de ordine " + std::to_string(k);
}

}  // namespace

bool read_saga_export(Platform& platform, const std::string& path) {
  return read_saga_export_with(platform, path, {});
}

bool read_saga_export_with(Platform& platform, const std::string& path,
                           const SagaReadOptions& options) {
  std::string message;
  try {
    TablesGuard guard(platform.workspace);
    Table& headers = platform.workspace.create(kHeaders, {int_column("nantet")});
    std::vector<Column> line_columns = {int_column("nantet")};
    line_columns.insert(line_columns.end(), line_fields().begin(), line_fields().end());
    Table& lines = platform.workspace.create(kLines, std::move(line_columns));
    ExportReader reader(headers, lines);
    message = reader.read(platform.env, path, options.piece_bytes);
    if (message.empty()) {
      guard.keep();
      return true;
    }
  } catch (const std::bad_alloc&) {
    // The guard has closed the tables, which gives back most of what the
    // read took: enough for the message.
    message = "Memorie insuficienta\r\nla citirea fisierului " + path;
  }
  platform.dialogs.message_box(message, Icon::kWarning, kTitle);
  return false;
}

}  // namespace tallevo
