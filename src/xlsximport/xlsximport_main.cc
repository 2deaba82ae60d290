// xlsximport: any worksheet of an XLSX workbook as a table, on the command
// line. Prints the result as CSV (RFC 4180, UTF-8, the column names first),
// its columns with --schema, or writes the table file with --dbf and prints
// its name. Message boxes are printed as in batch mode. Exit status: 0 with
// a result, 1 without one, 2 on wrong usage.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/text.h"
#include "xlsximport/xlsximport.h"

namespace {

using tallevo::Arg;

constexpr char kUsage[] =
    "usage: xlsximport FILE.xlsx [--start N] [--sheet NAME | --sheet-number N] [--sparse]\n"
    "                  [--header N] [--table NAME] [--dbf] [--schema]\n"
    "  --start N         first row to import (default 1)\n"
    "  --sheet NAME      worksheet by name (default: the first sheet part)\n"
    "  --sheet-number N  worksheet by number, counted from 1\n"
    "  --sparse          place cells by their column reference\n"
    "  --header N        row holding the column names (default 0: none)\n"
    "  --table NAME      name of the result table\n"
    "  --dbf             write the table file and print its name\n"
    "  --schema          print one line per column: name,type,width,decimals\n";

std::optional<double> as_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || std::isspace(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  return v;
}

// A number when the text reads as one, else the text itself, so that the
// importer's default for an argument of the wrong kind applies.
Arg number_or_text(const std::string& text) {
  std::optional<double> v = as_number(text);
  return v ? Arg(*v) : Arg(text);
}

struct Options {
  std::string file;
  Arg start, sheet, header, table;
  bool sparse = false, dbf = false, schema = false;
};

// Nullopt on wrong usage.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options o;
  bool sheet_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--sparse") {
      o.sparse = true;
    } else if (a == "--dbf") {
      o.dbf = true;
    } else if (a == "--schema") {
      o.schema = true;
    } else if (a == "--start" || a == "--header" || a == "--table" || a == "--sheet" ||
               a == "--sheet-number") {
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      if (a == "--start") {
        o.start = number_or_text(*v);
      } else if (a == "--header") {
        o.header = number_or_text(*v);
      } else if (a == "--table") {
        o.table = Arg(*v);
      } else {
        if (sheet_given) return std::nullopt;
        sheet_given = true;
        if (a == "--sheet") {
          o.sheet = Arg(*v);
        } else {
          std::optional<double> n = as_number(*v);
          if (!n) return std::nullopt;
          o.sheet = Arg(*n);
        }
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return std::nullopt;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      return std::nullopt;
    }
  }
  if (o.file.empty() || (o.dbf && o.schema)) return std::nullopt;
  return o;
}

void write_csv_field(std::ostream& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out << field;
    return;
  }
  out << '"';
  for (char c : field) {
    if (c == '"') out << '"';
    out << c;
  }
  out << '"';
}

// C columns are padded to their width; the padding is no part of the value.
std::string field_text(const tallevo::Column& column, const tallevo::Value& value) {
  std::string text = tallevo::display_text(value);
  if (column.type == tallevo::ColumnType::kChar) text = std::string(tallevo::trim_right(text));
  return text;
}

void print_csv(std::ostream& out, const tallevo::Table& table) {
  const auto& columns = table.columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c) out << ',';
    write_csv_field(out, columns[c].name);
  }
  out << "\r\n";
  for (size_t r = 0; r < table.row_count(); ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c) out << ',';
      write_csv_field(out, field_text(columns[c], table.at(r, c)));
    }
    out << "\r\n";
  }
}

void print_schema(std::ostream& out, const tallevo::Table& table) {
  for (const tallevo::Column& c : table.columns())
    out << c.name << ',' << static_cast<char>(c.type) << ',' << c.width << ',' << c.decimals
        << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  std::unique_ptr<tallevo::Env> env = tallevo::new_posix_env();
  std::unique_ptr<tallevo::Dialogs> dialogs = tallevo::new_batch_dialogs(std::cout, std::cerr, {});
  tallevo::Workspace workspace(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  tallevo::Settings settings;
  tallevo::Platform platform{*env, *dialogs, workspace, settings};

  std::string result = tallevo::importfromxlsx(
      platform, Arg(options->file), options->start, options->sheet, Arg(!options->dbf),
      Arg(options->sparse), options->header, options->table);
  if (result.empty()) return 1;
  if (options->dbf) {
    std::cout << result << '\n';
    return 0;
  }
  const tallevo::Table* table = workspace.find(result);
  if (!table) return 1;
  if (options->schema) {
    print_schema(std::cout, *table);
  } else {
    print_csv(std::cout, *table);
  }
  return std::cout.good() ? 0 : 1;
}
