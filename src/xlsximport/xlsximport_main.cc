// xlsximport: any worksheet of an XLSX workbook as a table, on the command
// line. Prints the result as CSV (RFC 4180, UTF-8, the column names first)
// or TSV, its columns with --schema, or writes the table file with --dbf and
// prints its name; --output puts the table or the schema into a file
// instead, replacing it only by a complete new one. Cells are placed by
// their references unless --dense asks for them in their order. Message
// boxes are printed as in batch mode. Exit status: 0 with a result, 1
// without one (or when the output cannot be written), 2 on wrong usage.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/executor/executor.h"
#include "platform/os/atomic_file.h"
#include "platform/os/process.h"
#include "platform/os/signal_cleanup.h"
#include "xlsximport/xlsximport.h"

namespace {

constexpr char kUsage[] =
    "usage: xlsximport FILE.xlsx [--start N] [--sheet NAME | --sheet-number N]\n"
    "                  [--sparse | --dense] [--header N] [--table NAME] [--dbf | --schema]\n"
    "                  [--format csv|tsv] [--output FILE] [--threads N]\n"
    "       xlsximport --help | --version\n"
    "  --start N         first row to import (default 1)\n"
    "  --sheet NAME      worksheet by name (default: the first sheet part)\n"
    "  --sheet-number N  worksheet by number, counted from 1 (default: the first\n"
    "                    sheet part)\n"
    "  --sparse          place cells by their column reference, so that a row may\n"
    "                    leave out empty cells (default: on)\n"
    "  --dense           take the cells of a row in their order instead, the i-th\n"
    "                    to the i-th column, whatever their references; the first\n"
    "                    row whose cells are not where their references place\n"
    "                    them is named on standard error (default: off)\n"
    "  --header N        row holding the column names (default 0: none)\n"
    "  --table NAME      name of the result table (default: a generated name; with\n"
    "                    --dbf, the workbook's name with the extension DBF)\n"
    "  --dbf             write the table file and print its name (default: off)\n"
    "  --schema          print one line per column: name,type,width,decimals\n"
    "                    (default: off)\n"
    "  --format csv|tsv  csv: RFC 4180, comma-separated, CR LF line ends; tsv:\n"
    "                    tab-separated, LF line ends, a tab, line feed, carriage\n"
    "                    return or backslash in a value written \\t, \\n, \\r, \\\\\n"
    "                    (default: csv)\n"
    "  --output FILE     write the table or the schema to FILE, replaced only by a\n"
    "                    complete new file (default: standard output)\n"
    "  --threads N       at most N threads, 1 to 256, this one included; above 1\n"
    "                    the parts are inflated ahead and the rows are read and\n"
    "                    written side by side, the output the same (default: the\n"
    "                    processors this process may use)\n"
    "  --help, -h        print this text\n"
    "  --version         print the version\n";

std::optional<double> as_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || std::isspace(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return v;
}

enum class Format { kCsv, kTsv };

// A thread count: a whole number from 1 to 256 written in digits.
std::optional<int> thread_count(const std::string& text) {
  if (text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int n = std::stoi(text);
  if (n < 1 || n > 256) return std::nullopt;
  return n;
}

// The value of --start or --header as a loose argument: the number that
// it reads as, or else the text, which takes the default.
tallevo::Arg row_option(const std::string& text) {
  std::optional<double> v = as_number(text);
  return v ? tallevo::Arg(*v) : tallevo::Arg(text);
}

struct Options {
  tallevo::ImportRequest request;
  int threads = 1;
  bool dense = false, sparse = false, dbf = false, schema = false, help = false, version = false;
  Format format = Format::kCsv;
  bool format_given = false;
  std::string output;  // empty: standard output
};

// Nullopt on wrong usage.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  // What the options give of importfromxlsx's arguments.
  tallevo::ImportfromxlsxArguments arguments;
  std::string path;
  bool sheet_given = false, threads_given = false;
  o.threads = std::clamp(tallevo::available_processors(), 1, tallevo::Executor::kMaxThreads);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--sparse") {
      o.sparse = true;
    } else if (a == "--dense") {
      o.dense = true;
    } else if (a == "--dbf") {
      o.dbf = true;
    } else if (a == "--schema") {
      o.schema = true;
    } else if (a == "--start" || a == "--header" || a == "--table" || a == "--sheet" ||
               a == "--sheet-number" || a == "--format" || a == "--output" || a == "--threads") {
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      if (a == "--format") {
        if (o.format_given || (*v != "csv" && *v != "tsv")) return std::nullopt;
        o.format_given = true;
        o.format = *v == "tsv" ? Format::kTsv : Format::kCsv;
      } else if (a == "--output") {
        if (!o.output.empty() || v->empty()) return std::nullopt;
        o.output = *v;
      } else if (a == "--threads") {
        std::optional<int> n = thread_count(*v);
        if (threads_given || !n) return std::nullopt;
        threads_given = true;
        o.threads = *n;
      } else if (a == "--start") {
        arguments.lnstartrows = row_option(*v);
      } else if (a == "--header") {
        arguments.lnheader = row_option(*v);
      } else if (a == "--table") {
        arguments.lctablename = *v;
      } else {
        if (sheet_given) return std::nullopt;
        sheet_given = true;
        if (a == "--sheet") {
          arguments.lcsheet = *v;
        } else {
          std::optional<double> n = as_number(*v);
          if (!n) return std::nullopt;
          arguments.lcsheet = *n;
        }
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return std::nullopt;
    } else if (path.empty()) {
      path = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.help || o.version) return o;
  // The table file has a name of its own and no text form.
  if (path.empty() || (o.dense && o.sparse) ||
      (o.dbf && (o.schema || o.format_given || !o.output.empty())))
    return std::nullopt;
  arguments.lcfilename = path;
  arguments.llcursor = !o.dbf;
  arguments.llemptycells = !o.dense;
  o.request = tallevo::request_from_arguments(arguments);
  return o;
}

// Whether `field` holds one of `chars`, a byte loop: find_first_of would
// call memchr once for each byte of the field.
bool holds_any(std::string_view field, std::string_view chars) {
  for (char c : field)
    for (char special : chars)
      if (c == special) return true;
  return false;
}

void append_csv_field(std::string& line, std::string_view field) {
  if (!holds_any(field, ",\"\r\n")) {
    line += field;
    return;
  }
  line += '"';
  for (size_t at = 0;;) {
    size_t quote = field.find('"', at);
    line.append(field.substr(at, quote - at));
    if (quote == std::string_view::npos) break;
    line += "\"\"";
    at = quote + 1;
  }
  line += '"';
}

// A tab, a line break or a backslash inside a value would break the line
// into fields or rows; each is written as a backslash escape.
void append_tsv_field(std::string& line, std::string_view field) {
  if (!holds_any(field, "\t\n\r\\")) {
    line += field;
    return;
  }
  for (size_t at = 0;;) {
    size_t special = field.find_first_of("\t\n\r\\", at);
    line.append(field.substr(at, special - at));
    if (special == std::string_view::npos) return;
    switch (field[special]) {
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += "\\\\";
    }
    at = special + 1;
  }
}

// The text form of a cell that is no text, as display_text() gives it.
void append_value(std::string& out, const tallevo::Table& table, size_t r, size_t c,
                  tallevo::ColumnType type) {
  using tallevo::ColumnType;
  if (table.is_null(r, c)) {
    out += ".NULL.";
    return;
  }
  switch (type) {
    case ColumnType::kNumeric:
      table.decimal(r, c).append_plain(out);
      break;
    case ColumnType::kInteger: {
      char buf[16];
      out.append(buf, std::to_chars(buf, buf + sizeof buf, table.integer(r, c)).ptr);
      break;
    }
    case ColumnType::kDate:
      tallevo::append_date(out, table.date(r, c));
      break;
    case ColumnType::kDateTime:
      tallevo::append_datetime(out, table.datetime(r, c));
      break;
    case ColumnType::kLogical:
      out += table.logical(r, c) ? ".T." : ".F.";
      break;
    default:
      out += tallevo::display_text(table.at(r, c));
  }
}

// The rows are built in a buffer of many rows and written in large pieces:
// the cells are formatted from the table's typed reads, without a Value or
// a text of their own.
class TableWriter {
 public:
  static constexpr size_t kFlushAt = size_t{1} << 20;

  // Writes to `out` in pieces; with nullptr it keeps all that it was given
  // (text()).
  TableWriter(std::ostream* out, Format format) : out_(out), format_(format) {
    if (out_) buffer_.reserve(kFlushAt + (kFlushAt >> 2));
  }
  ~TableWriter() { flush(); }

  void field(std::string_view text) {
    separate();
    if (format_ == Format::kCsv) {
      append_csv_field(buffer_, text);
    } else {
      append_tsv_field(buffer_, text);
    }
  }
  // A cell that is no text: its form holds no character that needs quoting
  // or escaping.
  void value(const tallevo::Table& table, size_t r, size_t c, tallevo::ColumnType type) {
    separate();
    append_value(buffer_, table, r, c, type);
  }
  void end_row() {
    buffer_ += format_ == Format::kCsv ? "\r\n" : "\n";
    first_ = true;
    if (out_ && buffer_.size() >= kFlushAt) flush();
  }
  // What was given since the last write, moved out.
  std::string take() { return std::move(buffer_); }

 private:
  void separate() {
    if (!first_) buffer_ += format_ == Format::kCsv ? ',' : '\t';
    first_ = false;
  }
  void flush() {
    if (!out_) return;
    out_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  std::ostream* out_;
  Format format_;
  std::string buffer_;
  bool first_ = true;
};

// The records [from, to) of the table.
void print_rows(TableWriter& w, const tallevo::Table& table, size_t from, size_t to) {
  const auto& columns = table.columns();
  for (size_t r = from; r < to; ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      // Texts as the table holds them, C columns without their padding.
      const tallevo::ColumnType type = columns[c].type;
      if (type == tallevo::ColumnType::kChar || type == tallevo::ColumnType::kMemo) {
        w.field(table.text(r, c));
      } else {
        w.value(table, r, c, type);
      }
    }
    w.end_row();
  }
}

// Records formatted on the threads, this many to a thread in a batch, each
// batch split into as many ranges as threads, the ranges written in their
// order.
constexpr size_t kRowsPerPiece = 4096;

void print_table(std::ostream& out, const tallevo::Table& table, Format format,
                 tallevo::Executor& executor) {
  const int threads = executor.threads();
  {
    TableWriter w(&out, format);
    for (const tallevo::Column& c : table.columns()) w.field(c.name);
    w.end_row();
    if (threads <= 1) {
      print_rows(w, table, 0, table.row_count());
      return;
    }
  }
  const size_t rows = table.row_count();
  const size_t batch = kRowsPerPiece * static_cast<size_t>(threads);
  std::vector<std::string> pieces(static_cast<size_t>(threads));
  tallevo::TaskGroup pool(executor);  // after what its tasks use
  for (size_t from = 0; from < rows; from += batch) {
    const tallevo::RowRanges ranges(std::min(batch, rows - from), pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      const size_t first = from + ranges.begin(i), last = from + ranges.begin(i + 1);
      pool.run([&, i, first, last] {
        TableWriter w(nullptr, format);
        print_rows(w, table, first, last);
        pieces[i] = w.take();
      });
    }
    pool.wait();
    for (const std::string& piece : pieces)
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

void print_schema(std::ostream& out, const tallevo::Table& table, Format format) {
  const char sep = format == Format::kCsv ? ',' : '\t';
  for (const tallevo::Column& c : table.columns())
    out << c.name << sep << static_cast<char>(c.type) << sep << c.width << sep << c.decimals
        << '\n';
}

// An output stream into an AtomicFile; a failed write fails the stream.
class AtomicFileBuf : public std::streambuf {
 public:
  explicit AtomicFileBuf(tallevo::AtomicFile& file) : file_(file) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  ~AtomicFileBuf() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    return pending.empty() || file_.append(pending) ? 0 : -1;
  }

 private:
  tallevo::AtomicFile& file_;
  char buffer_[64 * 1024];
};

// Puts what `print` writes into `path` as an AtomicFile: `path` is either
// the old file or the complete new one, and nothing else is left behind.
bool write_replacing(tallevo::Env& env, const std::string& path,
                     const std::function<void(std::ostream&)>& print) {
  tallevo::AtomicFile file(env, path);
  if (!file.ok()) return false;
  bool written;
  {
    AtomicFileBuf buffer(file);
    std::ostream out(&buffer);
    print(out);
    written = static_cast<bool>(out.flush());
  }
  return written && file.commit();
}

// The notice of a dense reading whose cells are not all where their
// references place them: the row of `reference`, the first such cell.
std::string misplaced_notice(const std::string& reference) {
  const size_t digits = reference.find_first_of("0123456789");
  const std::string row = digits == std::string::npos ? reference : reference.substr(digits);
  return "xlsximport: row " + row + " is the first whose cells are not where their references " +
         "place them (" + reference + "); --dense took the cells of every row in their order\n";
}

}  // namespace

int main(int argc, char** argv) {
  tallevo::install_signal_cleanup();
  // Nothing here writes through C's streams; the table goes out in large writes.
  std::ios::sync_with_stdio(false);
  // After the line above, which gives the streams new buffers.
  tallevo::set_up_console_output();
  std::optional<Options> options = parse(tallevo::command_arguments(argc, argv));
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return std::cout.good() ? 0 : 1;
  }
  if (options->version) {
    std::cout << "xlsximport " TALLEVO_VERSION "\n";
    return std::cout.good() ? 0 : 1;
  }
  std::unique_ptr<tallevo::Env> env = tallevo::new_system_env();
  std::unique_ptr<tallevo::Dialogs> dialogs = tallevo::new_batch_dialogs(std::cout, std::cerr, {});
  if (!options->output.empty() && env->same_file(options->output, options->request.path)) {
    std::cerr << "xlsximport: " << options->output << " is the workbook read; nothing written\n";
    return 1;
  }
  const tallevo::Settings settings;
  // The threads of the whole run, the import's and the printing's.
  tallevo::Executor executor(options->threads);
  options->request.executor = &executor;
  std::vector<tallevo::Status> notices;
  tallevo::Result<tallevo::ImportedTable> imported =
      tallevo::import_xlsx(*env, settings, options->request, notices);
  for (const tallevo::Status& notice : notices)
    tallevo::show(*dialogs, tallevo::import_message(notice));
  if (!imported.ok()) {
    tallevo::show(*dialogs, tallevo::import_message(imported.status()));
    return 1;
  }
  if (!imported->misplaced_cell.empty()) std::cerr << misplaced_notice(imported->misplaced_cell);
  if (options->dbf) {
    std::cout << imported->name << '\n';
    return 0;
  }
  if (!imported->table) return 1;
  const tallevo::Table* table = &*imported->table;
  auto print = [&](std::ostream& out) {
    if (options->schema) {
      print_schema(out, *table, options->format);
    } else {
      print_table(out, *table, options->format, executor);
    }
  };
  if (options->output.empty()) {
    print(std::cout);
    return std::cout.flush() ? 0 : 1;
  }
  if (!write_replacing(*env, options->output, print)) {
    std::cerr << "xlsximport: " << options->output << " could not be written\n";
    return 1;
  }
  return 0;
}
