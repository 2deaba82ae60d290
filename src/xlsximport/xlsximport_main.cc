// xlsximport: any worksheet of an XLSX workbook as a table, on the command
// line. Prints the result as CSV (RFC 4180, UTF-8, the column names first)
// or TSV, its columns with --schema, or writes the table file with --dbf and
// prints its name; --output puts the table or the schema into a file
// instead, replacing it only by a complete new one. Message boxes are
// printed as in batch mode. Exit status: 0 with a result, 1 without one (or
// when the output cannot be written), 2 on wrong usage.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/atomic_file.h"
#include "platform/core/signal_cleanup.h"
#include "xlsximport/xlsximport.h"

namespace {

constexpr char kUsage[] =
    "usage: xlsximport FILE.xlsx [--start N] [--sheet NAME | --sheet-number N] [--sparse]\n"
    "                  [--header N] [--table NAME] [--dbf | --schema] [--format csv|tsv]\n"
    "                  [--output FILE] [--threads N]\n"
    "       xlsximport --help\n"
    "  --start N         first row to import (default 1)\n"
    "  --sheet NAME      worksheet by name (default: the first sheet part)\n"
    "  --sheet-number N  worksheet by number, counted from 1 (default: the first\n"
    "                    sheet part)\n"
    "  --sparse          place cells by their column reference (default: off, the\n"
    "                    cells of a row in their order)\n"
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
    "  --threads N       threads, 1 to 256; above 1 the parts are inflated on a\n"
    "                    thread of their own, the output the same (default: the\n"
    "                    hardware's thread count)\n"
    "  --help, -h        print this text\n";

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

// A row option: a text that reads as no number takes the default.
int row_option(const std::string& text, int def) {
  std::optional<double> v = as_number(text);
  return v ? tallevo::request_row(*v, def) : def;
}

struct Options {
  tallevo::ImportRequest request;
  bool sparse = false, dbf = false, schema = false, help = false;
  Format format = Format::kCsv;
  bool format_given = false;
  std::string output;  // empty: standard output
};

// Nullopt on wrong usage.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  bool sheet_given = false, threads_given = false;
  o.request.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u));
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--sparse") {
      o.sparse = true;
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
        o.request.threads = *n;
      } else if (a == "--start") {
        o.request.start_row = row_option(*v, tallevo::ImportRequest().start_row);
      } else if (a == "--header") {
        o.request.header = row_option(*v, tallevo::ImportRequest().header);
      } else if (a == "--table") {
        o.request.table_name = *v;
      } else {
        if (sheet_given) return std::nullopt;
        sheet_given = true;
        if (a == "--sheet") {
          o.request.sheet = *v;
        } else {
          std::optional<double> n = as_number(*v);
          if (!n) return std::nullopt;
          o.request.sheet = *n;
        }
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return std::nullopt;
    } else if (o.request.path.empty()) {
      o.request.path = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.help) return o;
  o.request.in_memory = !o.dbf;
  o.request.sparse = o.sparse;
  // The table file has a name of its own and no text form.
  if (o.request.path.empty() || (o.dbf && (o.schema || o.format_given || !o.output.empty())))
    return std::nullopt;
  return o;
}

void append_csv_field(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// A tab, a line break or a backslash inside a value would break the line
// into fields or rows; each is written as a backslash escape.
void append_tsv_field(std::string& line, std::string_view field) {
  for (char c : field) {
    switch (c) {
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\\':
        line += "\\\\";
        break;
      default:
        line += c;
    }
  }
}

// The rows are built a line at a time and written whole: one write per row,
// not one per character.
class TableWriter {
 public:
  TableWriter(std::ostream& out, Format format) : out_(out), format_(format) {}

  void field(std::string_view text) {
    if (!first_) line_ += format_ == Format::kCsv ? ',' : '\t';
    first_ = false;
    if (format_ == Format::kCsv) {
      append_csv_field(line_, text);
    } else {
      append_tsv_field(line_, text);
    }
  }
  void end_row() {
    line_ += format_ == Format::kCsv ? "\r\n" : "\n";
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();
    first_ = true;
  }

 private:
  std::ostream& out_;
  Format format_;
  std::string line_;
  bool first_ = true;
};

void print_table(std::ostream& out, const tallevo::Table& table, Format format) {
  TableWriter w(out, format);
  const auto& columns = table.columns();
  for (const tallevo::Column& c : columns) w.field(c.name);
  w.end_row();
  for (size_t r = 0; r < table.row_count(); ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      // Texts as the table holds them, C columns without their padding.
      const tallevo::ColumnType type = columns[c].type;
      if (type == tallevo::ColumnType::kChar || type == tallevo::ColumnType::kMemo) {
        w.field(table.text(r, c));
      } else {
        w.field(tallevo::display_text(table.at(r, c)));
      }
    }
    w.end_row();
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

}  // namespace

int main(int argc, char** argv) {
  tallevo::install_signal_cleanup();
  // Nothing here writes through C's streams; the table goes out in large writes.
  std::ios::sync_with_stdio(false);
  std::optional<Options> options = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return std::cout.good() ? 0 : 1;
  }
  std::unique_ptr<tallevo::Env> env = tallevo::new_posix_env();
  std::unique_ptr<tallevo::Dialogs> dialogs = tallevo::new_batch_dialogs(std::cout, std::cerr, {});
  const tallevo::Settings settings;
  std::vector<tallevo::Error> notices;
  tallevo::Result<tallevo::ImportedTable> imported =
      tallevo::import_xlsx(*env, settings, options->request, notices);
  for (const tallevo::Error& notice : notices) tallevo::show(*dialogs, notice);
  if (!imported.ok()) {
    tallevo::show(*dialogs, imported.error());
    return 1;
  }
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
      print_table(out, *table, options->format);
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
