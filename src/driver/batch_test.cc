// Batch mode from the real executable: what it prints where, and its exit
// status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "driver/driver_internal.h"
#include "platform/os/process.h"
#include "platform/testing/man_page.h"
#include "platform/testing/test_env.h"
#include "platform/xlsxwriter/xlsx_writer.h"
#include "platform/zip/zip_archive.h"

namespace tallevo {
namespace {

// Starts the built program as a user would and compares its exit status, both output streams and
// the files it leaves with exact expectations. A test lays out a scratch folder, with
// copy_examples() or with small exports from saga_export() and xlsx_export(), then calls
// run_tallevo() and checks the Outcome. Expected report figures are worked out from the export's
// own XML by tag_texts() and cents(). The importer program is run through popen() directly, and
// the signal test forks for itself because it needs the process id. Status 0 stands for success, 1
// for a refused input or a failed save, 2 for wrong usage or a missing display.
constexpr char kProgram[] = TALLEVO_BINARY_DIR "/src/driver/tallevo";
constexpr char kSaga[] = TALLEVO_SOURCE_DIR "/examples/F_RO12345678_multiple_01.11.2026.xml";
constexpr char kXlsx[] = TALLEVO_SOURCE_DIR "/examples/Facturi_01_11_2026.xlsx";
constexpr char kXlsxImport[] = TALLEVO_BINARY_DIR "/src/xlsximport/xlsximport";

// `status` stays -1 when the shell could not be started or did not end by an exit of its own, so
// such a run matches none of the expected statuses.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in `folder` with `args` (already quoted for the shell),
// after `env` (e.g. "env -u DISPLAY").
Outcome run_tallevo(const testing::ScratchDir& folder, const std::string& args,
                    const std::string& env = "") {
  // The error stream goes to a file because popen() passes on one stream only. The file is removed
  // before the return, since several tests compare the listing of the same folder.
  const std::string err_file = folder.file(".stderr");
  // `env` stands directly before the program, so it may be an `env -u` call, variable assignments
  // or a wrapper such as `timeout 20`. The `cd` makes relative arguments resolve in the scratch
  // folder, and after a failed `cd` the program is not started.
  const std::string command = "cd '" + folder.path() + "' && " + env + " '" + kProgram + "' " +
                              args + " 2>'" + err_file + "'";
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
  // The pipe has been read to its end by now, so the program cannot be stuck on a full pipe while
  // pclose() waits for it.
  const int status = pclose(pipe);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file, std::ios::binary);
  std::stringstream err;
  err << in.rdbuf();
  o.err = err.str();
  std::filesystem::remove(err_file);
  return o;
}

// The folder as the program sees it (its current folder, links resolved).
std::string real(const std::string& path) { return std::filesystem::canonical(path).string(); }

// The sample exports in folders of their own: saga/ and xlsx/.
void copy_examples(const testing::ScratchDir& dir) {
  std::filesystem::create_directories(dir.file("saga"));
  std::filesystem::create_directories(dir.file("xlsx"));
  // copy_file() throws if the target is there already, so this is called once per scratch folder.
  // Separate folders let the tests see beside which export the workbook is put.
  std::filesystem::copy_file(kSaga, dir.file("saga/F_RO12345678_multiple_01.11.2026.xml"));
  std::filesystem::copy_file(kXlsx, dir.file("xlsx/Facturi_01_11_2026.xlsx"));
}

// These paths fit the layout of copy_examples() and hold only for a run started in that folder.
constexpr char kExampleArgs[] =
    "--saga saga/F_RO12345678_multiple_01.11.2026.xml --xlsx xlsx/Facturi_01_11_2026.xlsx";

TEST(BatchTest, HelpAndVersion) {
  testing::ScratchDir dir;
  // The expected texts come from the driver's own functions, so a changed wording needs no change
  // here. The test is about the stream and the status.
  const std::pair<std::string, std::string> rows[] = {
      {"--help", driver::usage_text()},
      {"--version", driver::version_text()},
  };
  for (const auto& [args, out] : rows) {
    Outcome o = run_tallevo(dir, args);
    EXPECT_EQ(o.status, 0) << args;
    EXPECT_EQ(o.out, out) << args;
    EXPECT_EQ(o.err, "") << args;
  }
}

TEST(BatchTest, TheManualPageNamesTheOptionsOfTheHelp) {
  testing::ScratchDir dir;
  const Outcome help = run_tallevo(dir, "--help");
  ASSERT_EQ(help.status, 0);
  std::ifstream in(TALLEVO_SOURCE_DIR "/docs/man/tallevo.1", std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  // The help must name exactly this set and the manual page the same one. A new option therefore
  // has to be entered in the help, in the page and here.
  const std::set<std::string> options = testing::named_options(help.out);
  EXPECT_EQ(options, (std::set<std::string>{"--help", "--report", "--saga", "--threads",
                                            "--version", "--xlsx", "-h"}));
  EXPECT_EQ(testing::named_options(page.str()), options);
}

TEST(BatchTest, RefusedFilesExitWithOneAndWrongUsageWithTwo) {
  testing::ScratchDir dir;
  const std::string usage = driver::usage_text();
  // None of the named files exists. The messages about the type in the first two rows thus show
  // that the names are judged before a file is opened; `.xmlx` and `.xls` are near misses that a
  // loose comparison would let through.
  const struct Row {
    std::string args;
    int status;
    std::string err;
  } rows[] = {
      {"--saga a.xmlx --xlsx b.xlsx", 1, "Tallevo: Fisierul trebuie sa fie de tip xml!\n"},
      {"--saga a.xml --xlsx b.xls", 1, "Tallevo: Fisierul trebuie sa fie de tip xlsx!\n"},
      {"--saga a.xml", 2, "tallevo: option --xlsx is missing\n" + usage},
      {"--saga a.xml --xlsx b.xlsx --sheet 2", 2, "tallevo: unknown argument --sheet\n" + usage},
      {"--saga a.xml --xlsx b.xlsx --threads 0", 2,
       "tallevo: option --threads needs a whole number from 1 to 256\n" + usage},
  };
  for (const Row& row : rows) {
    Outcome o = run_tallevo(dir, row.args);
    EXPECT_EQ(o.status, row.status) << row.args;
    EXPECT_EQ(o.out, "") << row.args;
    EXPECT_EQ(o.err, row.err) << row.args;
  }
}

// QT_QPA_PLATFORM is taken away too, because a platform named there, such as `offscreen`, would
// let Qt start without a display.
TEST(BatchTest, WithoutArgumentsAndWithoutADisplayPointsToBatchMode) {
  testing::ScratchDir dir;
  // No display named at all, and one named that nothing answers on.
  for (const char* env : {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
                          "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97"}) {
    // A thread count alone keeps the run interactive.
    Outcome o = run_tallevo(dir, std::string(env).ends_with(":97") ? "--threads 2" : "", env);
    EXPECT_EQ(o.status, 2) << env;
    EXPECT_EQ(o.out, "") << env;
    EXPECT_NE(o.err.find("no display"), std::string::npos) << env << o.err;
    EXPECT_NE(o.err.find("tallevo --saga FILE.xml --xlsx FILE.xlsx"), std::string::npos) << env;
  }
}

TEST(BatchTest, RelativePathsResolveAgainstTheCurrentFolder) {
  testing::ScratchDir dir;
  Outcome o = run_tallevo(dir, "--saga lipsa/F.xml --xlsx b.xlsx");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The file was given as `lipsa/F.xml`, so finding the full path in the message shows what it was
  // resolved against. real() is needed because the scratch folder may be reached through a link.
  EXPECT_NE(o.err.find(real(dir.path()) + "/lipsa/F.xml"), std::string::npos) << o.err;
}

TEST(BatchTest, ConvertsTheSampleExportsAndPrintsTheFinalMessage) {
  testing::ScratchDir dir;
  copy_examples(dir);
  const std::string output = real(dir.path()) + "/xlsx/facturi_mirun.xlsx";
  // The second round finds the workbook of the first in its place, so it also covers saving over
  // an older result.
  for (const std::string threads : {"", " --threads 3"}) {
    Outcome o = run_tallevo(dir, kExampleArgs + threads);
    EXPECT_EQ(o.status, 0) << threads << o.err;
    EXPECT_EQ(o.out, "Tallevo: S-a salvat fisierul " + output +
                         "\nLansati DRAVEX > Import > Note facturi clienti\n")
        << threads;
    EXPECT_EQ(o.err, "") << threads;
    EXPECT_TRUE(std::filesystem::is_regular_file(output)) << threads;
    // The workbook belongs beside the XLSX export, not beside the SAGA one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("saga/facturi_mirun.xlsx"))) << threads;
  }
}

TEST(BatchTest, AFailedSaveExitsWithOne) {
  testing::ScratchDir dir;
  copy_examples(dir);
  // A folder in the place of the workbook: no file can be put there.
  std::filesystem::create_directories(dir.file("xlsx/facturi_mirun.xlsx"));
  Outcome o = run_tallevo(dir, kExampleArgs);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Tallevo: Fisierul " + real(dir.path()) +
                       "/xlsx/facturi_mirun.xlsx nu a putut fi salvat\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("xlsx/facturi_mirun.xlsx")));
}

// The texts of every <tag> element of `xml`, in order.
std::vector<std::string> tag_texts(const std::string& xml, const std::string& tag) {
  std::vector<std::string> texts;
  // The closing bracket is part of the search, so `<TVA>` does not match `<TVAIncasare>`. An
  // element with attributes would not be found.
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
    at += open.size();
    const size_t end = xml.find(close, at);
    // An element that is never closed ends the list; the texts found before it are kept.
    if (end == std::string::npos) break;
    texts.push_back(xml.substr(at, end - at));
  }
  return texts;
}

// An amount of at most two decimals in cents ("-30.99" -> -3099).
long long cents(const std::string& text) {
  // The sign is taken off first, because a whole part of `-0` would lose it: "-0.50" is read as 0
  // * 100 + 50 and then negated to -50. There must be a digit before the point, or std::stoll
  // throws.
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const size_t point = digits.find('.');
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  // A longer fraction is reported as a failure, as the resize below would cut it off. Shorter ones
  // are filled with zeros: "30.9" gives 3090 and "30" gives 3000.
  EXPECT_LE(fraction.size(), 2u) << text;
  fraction.resize(2, '0');
  const long long value = std::stoll(digits.substr(0, point)) * 100 + std::stoll(fraction);
  return negative ? -value : value;
}

std::string cents_text(long long c) {
  char buffer[32];
  // The sign is printed apart from the digits: -5 / 100 is 0, so -5 cents would otherwise come out
  // without its minus. Here it gives "-0.05".
  std::snprintf(buffer, sizeof buffer, "%s%lld.%02lld", c < 0 ? "-" : "", std::llabs(c) / 100,
                std::llabs(c) % 100);
  return buffer;
}

// The blank-separated words of the report line that begins with `start`.
std::vector<std::string> line_words(const std::string& text, const std::string& start) {
  // The line break before `start` ties the match to the beginning of a line, so "  9%" with its
  // two blanks cannot match inside "  19%". The first line of the text is never found this way.
  const size_t at = text.find("\n" + start);
  if (at == std::string::npos) return {};
  // If the line is the last one and has no line break, the length becomes huge and substr() stops
  // at the end of the text. Splitting at blanks makes the result independent of the column
  // padding.
  std::istringstream line(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
  std::vector<std::string> words;
  for (std::string w; line >> w;) words.push_back(w);
  return words;
}

// The number of rows of the first sheet of the workbook at `path`.
size_t sheet_rows(const std::string& path) {
  std::unique_ptr<Env> env = new_posix_env();
  std::unique_ptr<ZipArchive> zip = ZipArchive::open(env->open_readable(path));
  // An archive that cannot be opened counts as 0 rows, as does one without the sheet or with a
  // sheet that cannot be read.
  if (!zip) return 0;
  const std::vector<std::string>& names = zip->entry_names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != "xl/worksheets/sheet1.xml") continue;
    const std::string sheet = zip->read_entry(i).value_or("");
    size_t rows = 0;
    // The blank after `<row` keeps other elements that begin with the same letters, such as
    // `<rowBreaks>`, out of the count.
    for (size_t at = sheet.find("<row "); at != std::string::npos; at = sheet.find("<row ", at + 1))
      ++rows;
    return rows;
  }
  return 0;
}

TEST(BatchTest, WithoutReportTheOutputIsTheSameAndWithItTheReportFollows) {
  testing::ScratchDir dir;
  copy_examples(dir);
  const Outcome plain = run_tallevo(dir, kExampleArgs);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Outcome o = run_tallevo(dir, std::string(kExampleArgs) + " --report");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // rfind() with position 0 tests for a prefix. The run with --report has to begin with the very
  // output of the plain run, and the report is what follows it.
  ASSERT_EQ(o.out.rfind(plain.out, 0), 0u) << o.out;
  const std::string report = o.out.substr(plain.out.size());
  EXPECT_EQ(report.rfind("Raport de reconciliere\n", 0), 0u) << report;

  // The figures, worked out from the export itself.
  std::ifstream in(kSaga, std::ios::binary);
  std::stringstream xml;
  xml << in.rdbuf();
  const std::vector<std::string> invoices = tag_texts(xml.str(), "Factura");
  const std::vector<std::string> values = tag_texts(xml.str(), "Valoare");
  const std::vector<std::string> vats = tag_texts(xml.str(), "TVA");
  const std::vector<std::string> rates = tag_texts(xml.str(), "ProcTVA");
  // The lists are paired by index below, the i-th value with the i-th VAT and rate, which holds
  // only if each line of the export has all three.
  ASSERT_EQ(values.size(), vats.size());
  ASSERT_EQ(values.size(), rates.size());
  std::map<int, std::pair<long long, long long>> by_rate;
  long long value_sum = 0, vat_sum = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    // A rate met for the first time starts with two zero sums. Sums are kept in whole cents, so no
    // rounding error can build up.
    std::pair<long long, long long>& sums = by_rate[std::stoi(rates[i])];
    sums.first += cents(values[i]);
    sums.second += cents(vats[i]);
    value_sum += cents(values[i]);
    vat_sum += cents(vats[i]);
  }
  // Pins the number of invoices in the sample, so that a tag search finding nothing cannot make
  // the comparisons below agree on zeros.
  ASSERT_EQ(invoices.size(), 7u);
  // The header row of the sheet is not counted by the report.
  const size_t result_rows = sheet_rows(dir.file("xlsx/facturi_mirun.xlsx")) - 1;

  // The line breaks on both sides make this a match of the whole line, so that 7 would not be
  // found in 70.
  EXPECT_NE(report.find("\nFacturi in exportul SAGA: " + std::to_string(invoices.size()) + "\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nLinii de factura: " + std::to_string(values.size()) + "\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nRanduri in Facturi: " + std::to_string(result_rows) + "\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nFacturi SAGA fara rand in exportul xlsx: 0\n"
                        "Randuri xlsx fara factura in exportul SAGA: 0\n"),
            std::string::npos)
      << report;
  for (const auto& [rate, sums] : by_rate) {
    EXPECT_EQ(line_words(report, "  " + std::to_string(rate) + "%"),
              (std::vector<std::string>{std::to_string(rate) + "%", cents_text(sums.first),
                                        cents_text(sums.second)}))
        << rate << "\n"
        << report;
  }
  EXPECT_EQ(line_words(report, "  Total"),
            (std::vector<std::string>{"Total", cents_text(value_sum), cents_text(vat_sum)}));
  // Compares from the last "Verificare" to the end of the report, so nothing may follow that line.
  EXPECT_EQ(report.substr(report.rfind("Verificare")),
            "Verificare: totalurile din Facturi sunt egale cu cele ale liniilor SAGA (" +
                cents_text(value_sum) + " / " + cents_text(vat_sum) + ")\n");
}

// The amounts are texts and go into the XML as they stand, so a test decides on their exact
// spelling.
struct SagaInvoice {
  std::string number, client;
  // Each line: value, VAT rate, VAT.
  std::vector<std::array<std::string, 3>> lines;
};

// A SAGA export of `invoices`, nested as the invoicing service writes it.
std::string saga_export(const std::vector<SagaInvoice>& invoices) {
  // The texts are put in without escaping, so names and numbers must not contain `&` or `<`.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Facturi>\n";
  for (const SagaInvoice& inv : invoices) {
    xml += "<Factura><Antet><ClientNume>" + inv.client +
           "</ClientNume><ClientCIF>RO1</ClientCIF>"
           "<ClientNrRegCom>J1/1/2020</ClientNrRegCom><FacturaNumar>" +
           inv.number +
           "</FacturaNumar><FacturaData>01.11.2026</FacturaData><FacturaScadenta>15.11.2026"
           "</FacturaScadenta><FacturaTaxareInversa>Nu</FacturaTaxareInversa>"
           "<FacturaTVAIncasare>Nu</FacturaTVAIncasare></Antet><Detalii><Continut>\n";
    // The quantity is 1, so price and value are the same. An invoice without lines gets an empty
    // Continut element.
    for (const auto& [value, rate, vat] : inv.lines) {
      xml += "<Linie><Descriere>Marfa</Descriere><Cantitate>1</Cantitate><Pret>" + value +
             "</Pret><Valoare>" + value + "</Valoare><ProcTVA>" + rate + "</ProcTVA><TVA>" + vat +
             "</TVA></Linie>\n";
    }
    xml += "</Continut></Detalii></Factura>\n";
  }
  return xml + "</Facturi>\n";
}

// An XLSX export: sheet "Sheet 1", row 1 naming the columns, then one row per
// {number, client, address}.
bool xlsx_export(const std::string& path, const std::vector<std::array<std::string, 3>>& rows) {
  std::unique_ptr<Env> env = new_posix_env();
  XlsxWriter writer(*env, path);
  const int sheet = writer.add_sheet("Sheet 1");
  int r = 1;
  for (const auto& row : rows) {
    for (int c = 0; c < 3; ++c) writer.set_cell(sheet, r, c + 1, Value{row[c]});
    // The first entry of `rows` lands on row 1, so the caller passes the column names as its first
    // entry.
    ++r;
  }
  return writer.save().ok();
}

TEST(BatchTest, TheReportListsTheInvoicesThatOneExportLacks) {
  testing::ScratchDir dir;
  // TLV1 is in both exports, TLV2 in the SAGA one only and TLV9 in the XLSX one only. TLV3 has no
  // lines: it counts among the three invoices and adds nothing to the two lines or the sums.
  dir.write("F.xml", saga_export({{"TLV1", "Alfa SRL", {{"100.00", "21", "21.00"}}},
                                  {"TLV2", "Beta SRL", {{"50.00", "9", "4.50"}}},
                                  {"TLV3", "Gama SRL", {}}}));
  ASSERT_TRUE(xlsx_export(dir.file("Facturi.xlsx"), {{"Factura", "Client", "Adresa"},
                                                     {"TLV1", "Alfa SRL", "Str. A 1"},
                                                     {"TLV3", "Gama SRL", "Str. G 3"},
                                                     {"TLV9", "Zeta SRL", "Str. Z 9"}}));
  const Outcome o = run_tallevo(dir, "--report --saga F.xml --xlsx Facturi.xlsx");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The whole text is compared, padding included. 9% stands before 21%, so the rates are ordered
  // as numbers, not as texts. The name of a SAGA invoice is expected in capitals, that of an XLSX
  // row as it was written.
  EXPECT_EQ(o.out, "Tallevo: S-a salvat fisierul " + real(dir.path()) +
                       "/facturi_mirun.xlsx\n"
                       "Lansati DRAVEX > Import > Note facturi clienti\n"
                       "Raport de reconciliere\n"
                       "Facturi in exportul SAGA: 3\n"
                       "Linii de factura: 2\n"
                       "Randuri in Facturi: 3\n"
                       "Facturi SAGA fara rand in exportul xlsx: 1\n"
                       "  TLV2 - BETA SRL\n"
                       "Randuri xlsx fara factura in exportul SAGA: 1\n"
                       "  TLV9 - Zeta SRL\n"
                       "Sume pe cota de TVA, din liniile SAGA:\n"
                       "  Cota TVA  Valoare fara TVA    TVA\n"
                       "  9%                   50.00   4.50\n"
                       "  21%                 100.00  21.00\n"
                       "  Total               150.00  25.50\n"
                       "Verificare: totalurile din Facturi sunt egale cu cele ale liniilor SAGA "
                       "(150.00 / 25.50)\n");
}

TEST(BatchTest, AnExportThatTheMappingCouldReadTwoWaysIsRefusedAndNothingWritten) {
  // 200 characters in all, four times the limit of 50 that the message names. The expected message
  // quotes the first 50 and adds dots.
  const std::string long_number = "F" + std::string(199, '7');
  const SagaInvoice tlv1{"TLV1", "Alfa SRL", {{"100.00", "21", "21.00"}}};
  // The doubled column names differ in case, so columns are told apart without regard to it. The
  // two TLV1 invoices have another one between them, so comparing neighbours would not be enough
  // to find them. The last row has a series of 21 letters, one more than the 20 that fit, in a
  // number still well below 50 characters.
  const struct Row {
    std::string name;
    std::vector<SagaInvoice> saga;
    std::vector<std::array<std::string, 3>> xlsx;
    std::string err;
  } rows[] = {
      {"two Factura columns",
       {tlv1},
       {{"Factura", "factura", "Adresa"}, {"TLV1", "TLV1", "Str. A 1"}},
       "Tallevo: Fisierul xlsx are mai multe coloane FACTURA\n"},
      {"two Adresa columns",
       {tlv1},
       {{"Adresa", "Factura", "ADRESA"}, {"Str. A 1", "TLV1", ""}},
       "Tallevo: Fisierul xlsx are mai multe coloane ADRESA\n"},
      {"two SAGA invoices of one number",
       {tlv1, {"TLV2", "Beta SRL", {}}, {"TLV1", "Gama SRL", {}}},
       {{"Factura", "Client", "Adresa"}, {"TLV1", "Alfa SRL", "Str. A 1"}},
       "Tallevo: Fisierul xml are 2 facturi cu numarul TLV1\n"},
      {"a number of 200 characters in both",
       {{long_number, "Alfa SRL", {{"100.00", "21", "21.00"}}}},
       {{"Factura", "Client", "Adresa"}, {long_number, "Alfa SRL", "Str. A 1"}},
       "Tallevo: Fisierul xlsx are un numar de factura mai lung de 50 de caractere: " +
           long_number.substr(0, 50) + "...\n"},
      {"a number of 100 letters and 100 digits",
       {{std::string(100, 'X') + std::string(100, '9'), "Alfa SRL", {}}},
       {{"Factura", "Client", "Adresa"}, {"TLV9", "Zeta SRL", "Str. Z 9"}},
       "Tallevo: Fisierul xml are un numar de factura mai lung de 50 de caractere: " +
           std::string(50, 'X') + "...\n"},
      {"a series of 21 characters",
       {{std::string(21, 'S') + "1", "Alfa SRL", {}}},
       {{"Factura", "Client", "Adresa"}, {"TLV9", "Zeta SRL", "Str. Z 9"}},
       "Tallevo: Numarul facturii " + std::string(21, 'S') +
           "1 nu incape in serie (cel mult 20 de caractere) si numar (cel mult 14 cifre)\n"},
  };
  for (const Row& row : rows) {
    testing::ScratchDir dir;
    dir.write("F.xml", saga_export(row.saga));
    ASSERT_TRUE(xlsx_export(dir.file("Facturi.xlsx"), row.xlsx)) << row.name;
    // Puts a file under the output's name, so that a refusal that came too late would show as
    // changed content.
    const std::string old = dir.write("facturi_mirun.xlsx", "an older workbook");
    const Outcome o = run_tallevo(dir, "--report --saga F.xml --xlsx Facturi.xlsx");
    EXPECT_EQ(o.status, 1) << row.name;
    EXPECT_EQ(o.out, "") << row.name;
    EXPECT_EQ(o.err, row.err) << row.name;
    std::ifstream in(old, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "an older workbook") << row.name;
    // Besides the old workbook only the two inputs may be there, so no partial or temporary file
    // was left behind.
    EXPECT_EQ(new_posix_env()->list_dir(dir.path()),
              (std::vector<std::string>{"F.xml", "Facturi.xlsx", "facturi_mirun.xlsx"}))
        << row.name;
  }
}

TEST(BatchTest, AFailedRunPrintsNoReport) {
  testing::ScratchDir dir;
  copy_examples(dir);
  // A folder under the output's name makes the save fail, as in AFailedSaveExitsWithOne. With
  // --report the output stream must still stay empty, so no figures are given for a workbook that
  // does not exist.
  std::filesystem::create_directories(dir.file("xlsx/facturi_mirun.xlsx"));
  Outcome o = run_tallevo(dir, std::string(kExampleArgs) + " --report");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("nu a putut fi salvat"), std::string::npos) << o.err;
}

TEST(BatchTest, AReadOnlyOldWorkbookStaysAsItIs) {
  testing::ScratchDir dir;
  copy_examples(dir);
  const std::string output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");
  // Renaming a new file over this one would need write permission on the folder only. The program
  // therefore has to look at the mode of the old workbook itself, or the file would be replaced.
  ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
  Outcome o = run_tallevo(dir, kExampleArgs);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Tallevo: Fisierul " + real(dir.path()) +
                       "/xlsx/facturi_mirun.xlsx nu a putut fi salvat\n"
                       "Fisierul existent este doar pentru citire\n");
  std::ifstream in(output, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "an older workbook");
  EXPECT_EQ(new_posix_env()->list_dir(dir.file("xlsx")),
            (std::vector<std::string>{"Facturi_01_11_2026.xlsx", "facturi_mirun.xlsx"}));
}

// The workbook's fixed name beside the XLSX export can be an export itself:
// the export under that name, a link to it, or a second name of the SAGA file.
TEST(BatchTest, AnOutputOntoAnExportIsRefusedBeforeAnythingIsWritten) {
  namespace fs = std::filesystem;
  const std::string saga = "saga/F_RO12345678_multiple_01.11.2026.xml";
  const std::string xlsx = "xlsx/Facturi_01_11_2026.xlsx";
  const struct Row {
    std::string args;
    // Changes the copied examples so that the output's name leads to one of the inputs. It runs
    // before the first listing, so its own changes are not taken for the program's.
    std::function<void(const testing::ScratchDir&)> arrange;
  } rows[] = {
      {"--saga " + saga + " --xlsx xlsx/facturi_mirun.xlsx",
       [&](const testing::ScratchDir& d) {
         fs::rename(d.file(xlsx), d.file("xlsx/facturi_mirun.xlsx"));
       }},
      {"--saga " + saga + " --xlsx xlsx/legat.xlsx",
       [&](const testing::ScratchDir& d) {
         fs::rename(d.file(xlsx), d.file("xlsx/facturi_mirun.xlsx"));
         // The target of the link is relative to the folder of the link, so it names the renamed
         // export beside it. The name on the command line differs from the output's, yet both lead
         // to one file.
         fs::create_symlink("facturi_mirun.xlsx", d.file("xlsx/legat.xlsx"));
       }},
      {"--saga " + saga + " --xlsx " + xlsx,
       [&](const testing::ScratchDir& d) {
         // A hard link is a second name with equal rights, which resolving paths does not reveal.
         // This case is caught only by comparing the identity of the files.
         fs::create_hard_link(d.file(saga), d.file("xlsx/facturi_mirun.xlsx"));
       }},
  };
  for (const Row& row : rows) {
    testing::ScratchDir dir;
    copy_examples(dir);
    row.arrange(dir);
    // Maps each path below the folder to its size, with 0 for what is no regular file. A file that
    // was added, removed or resized makes the two maps differ.
    std::map<std::string, uintmax_t> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      before[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    Outcome o = run_tallevo(dir, row.args);
    EXPECT_EQ(o.status, 1) << row.args;
    EXPECT_EQ(o.out, "") << row.args;
    EXPECT_EQ(o.err, "Tallevo: Fisierul " + real(dir.path()) +
                         "/xlsx/facturi_mirun.xlsx ar inlocui un export citit\n"
                         "Mutati exportul in alt folder sau redenumiti-l\n")
        << row.args;
    std::map<std::string, uintmax_t> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      after[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    EXPECT_EQ(after, before) << row.args;
  }
}

TEST(BatchTest, ACutOffSagaExportIsRefusedAndTheOldWorkbookStays) {
  testing::ScratchDir dir;
  copy_examples(dir);
  const std::string saga = dir.file("saga/F_RO12345678_multiple_01.11.2026.xml");
  std::string text;
  {
    std::ifstream in(saga, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  // The download broke off right after the third invoice.
  size_t cut = 0;
  // Each step moves past one closing tag, which has 10 characters, so after three steps `cut`
  // stands right behind the third invoice.
  for (int k = 0; k < 3; ++k) cut = text.find("</Factura>", cut) + 10;
  // The stream is a temporary that closes at the end of the statement, so the shortened file is
  // complete on disk before the program starts.
  std::ofstream(saga, std::ios::binary | std::ios::trunc) << text.substr(0, cut);
  const std::string output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");
  // With several threads the pieces can be finished in any order, yet the last whole invoice named
  // has to be the same.
  for (const char* threads : {" --threads 1", " --threads 8"}) {
    const Outcome o = run_tallevo(dir, kExampleArgs + std::string(threads));
    EXPECT_EQ(o.status, 1) << threads;
    EXPECT_EQ(o.out, "") << threads;
    EXPECT_EQ(o.err,
              "Tallevo: Fisierul xml este incomplet\n"
              "Ultima factura citita intreaga este factura TLV0003\n")
        << threads;
    std::ifstream in(output, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "an older workbook") << threads;
    EXPECT_EQ(new_posix_env()->list_dir(dir.file("xlsx")),
              (std::vector<std::string>{"Facturi_01_11_2026.xlsx", "facturi_mirun.xlsx"}))
        << threads;
  }
}

// --threads N: at most N threads over the whole run, the first one
// included; by default, as many as the processors that the process may use.
TEST(BatchTest, ARunCreatesNoMoreThreadsThanItIsGiven) {
#ifndef TALLEVO_THREAD_COUNT_PRELOAD
  GTEST_SKIP() << "threads are counted on Linux builds without sanitizers";
#else
  testing::ScratchDir dir;
  copy_examples(dir);
  const std::string count_file = dir.file("threads_created");
  // The assignments stand before the program in the shell command, so the library is loaded into
  // the program and not into the shell. It writes the number of threads created to the named file.
  const std::string counted = "TALLEVO_THREADS_CREATED='" + count_file + "' LD_PRELOAD='" +
                              TALLEVO_THREAD_COUNT_PRELOAD + "'";
  const struct {
    std::string args;
    int threads;
  } rows[] = {
      {" --threads 1", 1}, {" --threads 2", 2}, {" --threads 8", 8}, {"", available_processors()}};
  for (const auto& row : rows) {
    // Without this, a run that wrote no count would be judged by that of the run before it.
    std::filesystem::remove(count_file);
    const Outcome o = run_tallevo(dir, kExampleArgs + row.args, counted);
    ASSERT_EQ(o.status, 0) << row.args << o.err;
    std::ifstream in(count_file);
    // Stays -1 if the file cannot be opened, which the assertion below turns into a failure.
    int created = -1;
    in >> created;
    ASSERT_GE(created, 0) << row.args;
    // The first thread is not created by the program, so it is added. The given number is an upper
    // limit and a run may use fewer: --threads 1 allows no created thread at all.
    EXPECT_LE(created + 1, row.threads) << row.args;
  }
#endif
}

TEST(BatchTest, BadInputsGiveTheSameOutcomeOnAnyThreadCount) {
  testing::ScratchDir dir;
  copy_examples(dir);
  {
    std::ofstream(dir.file("bad.xml")) << "<?xml version=\"1.0\"?><Facturi><Factura><Antet>";
    std::ofstream(dir.file("bad.xlsx")) << "PK no archive";
  }
  const std::string saga = "saga/F_RO12345678_multiple_01.11.2026.xml";
  const std::string xlsx = "xlsx/Facturi_01_11_2026.xlsx";
  // The checks after the loop use the position in this list: 0 is the broken XML alone, 1 the
  // broken workbook alone, 2 both together.
  const std::string rows[] = {
      "--saga bad.xml --xlsx " + xlsx,
      "--saga " + saga + " --xlsx bad.xlsx",
      // The XLSX export is read alongside, yet a failed SAGA export is all
      // that is told.
      "--saga bad.xml --xlsx bad.xlsx",
      "--saga missing.xml --xlsx bad.xlsx",
  };
  std::vector<std::string> errors;
  for (const std::string& args : rows) {
    // The run on one thread is the reference for those on 2 and 8.
    const Outcome one = run_tallevo(dir, args + " --threads 1");
    EXPECT_EQ(one.status, 1) << args;
    EXPECT_NE(one.err, "") << args;
    for (const char* threads : {" --threads 2", " --threads 8"}) {
      const Outcome many = run_tallevo(dir, args + threads);
      EXPECT_EQ(many.status, one.status) << args << threads;
      EXPECT_EQ(many.out, one.out) << args << threads;
      EXPECT_EQ(many.err, one.err) << args << threads;
    }
    errors.push_back(one.err);
  }
  // With both exports broken the message is that of the broken XML alone. The next check makes
  // sure that the two kinds of message differ, without which this equality would say nothing.
  EXPECT_EQ(errors[2], errors[0]);
  EXPECT_NE(errors[1], errors[0]);
  // The workbook would go beside the XLSX export, and that lies in xlsx/ in one row and in the top
  // folder in the others, so both places are looked at.
  EXPECT_FALSE(std::filesystem::exists(dir.file("xlsx/facturi_mirun.xlsx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("facturi_mirun.xlsx")));
}

TEST(BatchTest, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
  testing::ScratchDir dir;
  copy_examples(dir);
  // Opening a FIFO for reading waits until somebody opens it for writing, which nobody does here.
  // The names have the right endings, so the inputs get past the check of the file type.
  ASSERT_EQ(::mkfifo(dir.file("fifo.xml").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo.xlsx").c_str(), 0600), 0);
  std::filesystem::create_directories(dir.file("folder.xml"));
  std::filesystem::create_directories(dir.file("folder.xlsx"));
  const std::string here = real(dir.path());
  const std::string saga = "saga/F_RO12345678_multiple_01.11.2026.xml";
  const std::string xlsx = "xlsx/Facturi_01_11_2026.xlsx";
  const std::pair<std::string, std::string> rows[] = {
      {"--saga fifo.xml --xlsx " + xlsx,
       "Tallevo: Fisierul xml nu poate fi citit: " + here + "/fifo.xml\n"},
      {"--saga folder.xml --xlsx " + xlsx,
       "Tallevo: Fisierul xml nu poate fi citit: " + here + "/folder.xml\n"},
      {"--saga " + saga + " --xlsx fifo.xlsx",
       "Eroare: Fisierul xlsx nu poate fi citit: " + here + "/fifo.xlsx\n"},
      {"--saga " + saga + " --xlsx folder.xlsx",
       "Eroare: Fisierul xlsx nu poate fi citit: " + here + "/folder.xlsx\n"},
  };
  // `timeout` turns a run that waits for a writer into a failure.
  for (const auto& [args, err] : rows) {
    // `timeout` goes in as the prefix of the command. It ends an overlong run with status 124,
    // which is not the expected 1.
    Outcome o = run_tallevo(dir, args, "timeout 20");
    EXPECT_EQ(o.status, 1) << args;
    EXPECT_EQ(o.err, err) << args;
    EXPECT_EQ(o.out, "") << args;
  }
  for (const char* input : {"fifo.xlsx", "folder.xlsx"}) {
    const std::string command =
        "cd '" + dir.path() + "' && timeout 20 '" + kXlsxImport + "' " + input + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    // fread() goes on until the buffer is full or the stream ends, so one call takes in the whole
    // short message.
    std::string out(buffer, fread(buffer, 1, sizeof buffer, pipe));
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << input;
    // The importer names the file as it was given, while the driver's messages above have the full
    // path.
    EXPECT_EQ(out, "Eroare: Fisierul xlsx nu poate fi citit: " + std::string(input) + "\n")
        << input;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("xlsx/facturi_mirun.xlsx")));
}

// An XLSX export whose sheet part was cut off after its fourth row (the
// third invoice), in an archive written anew with the checksums right, is
// refused by both programs as damaged; nothing is written.
TEST(BatchTest, ASheetCutOffInASoundArchiveIsRefusedByBothPrograms) {
  testing::ScratchDir dir;
  copy_examples(dir);
  std::unique_ptr<Env> env = new_posix_env();
  std::unique_ptr<ZipArchive> zip = ZipArchive::open(env->open_readable(kXlsx));
  ASSERT_NE(zip, nullptr);
  std::vector<ZipEntry> entries;
  for (size_t i = 0; i < zip->entry_names().size(); ++i) {
    std::optional<std::string> data = zip->read_entry(i);
    ASSERT_TRUE(data);
    entries.push_back({zip->entry_names()[i], *data});
    // The other parts are copied unchanged; the code below deals with the sheet part alone.
    if (entries.back().name != "xl/worksheets/sheet1.xml") continue;
    size_t cut = 0;
    for (int row = 0; row < 4; ++row) {
      cut = data->find("</row>", cut);
      ASSERT_NE(cut, std::string::npos);
      // Steps over the closing tag, which has 6 characters, so that the next search finds the
      // following row.
      cut += 6;
    }
    // Makes sure that rows really follow the cut. If the sample had only four, nothing but the end
    // of the sheet would be missing.
    ASSERT_NE(data->find("<row ", cut), std::string::npos);
    entries.back().data.resize(cut);
  }
  // The archive is built from the shortened data and is consistent in itself, so the damage can be
  // noticed only in the sheet's XML, which stops before its closing tags.
  std::optional<std::string> cut_export = make_zip(entries);
  ASSERT_TRUE(cut_export);
  dir.write("xlsx/cut.xlsx", *cut_export);
  const std::string old_output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");

  for (const char* threads : {" --threads 1", " --threads 4"}) {
    Outcome o = run_tallevo(
        dir, std::string("--saga saga/F_RO12345678_multiple_01.11.2026.xml --xlsx xlsx/cut.xlsx") +
                 threads);
    EXPECT_EQ(o.status, 1) << threads;
    EXPECT_EQ(o.out, "") << threads;
    // The same text is expected from the importer program below, whose options give it a header in
    // row 1 and data from row 2.
    EXPECT_EQ(o.err, "Error: Eroare la deschiderea sheet1.xml\n") << threads;
  }
  EXPECT_EQ(env->read_file(old_output), "an older workbook");

  const std::string command = "cd '" + dir.path() + "' && '" + kXlsxImport +
                              "' xlsx/cut.xlsx --header 1 --start 2 --sparse 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  std::string out(buffer, fread(buffer, 1, sizeof buffer, pipe));
  const int status = pclose(pipe);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(out, "Error: Eroare la deschiderea sheet1.xml\n");
}

// Exports of `invoices` invoices in saga/ and xlsx/: the sample's first
// invoice over and over under numbers of their own, so that the run lasts
// long enough to be caught in the middle of its save.
void write_large_exports(const testing::ScratchDir& dir, int invoices) {
  std::ifstream in(kSaga, std::ios::binary);
  std::stringstream sample;
  sample << in.rdbuf();
  const std::string xml = sample.str();
  // The search includes the two blanks of indentation, so the sample must keep its layout. What
  // stands before this point is reused as the head of the new file.
  const size_t begin = xml.find("  <Factura>");
  const size_t end = xml.find("</Factura>", begin) + std::string("</Factura>\n").size();
  const std::string invoice = xml.substr(begin, end - begin);
  const size_t number = invoice.find("TLV0001");
  std::filesystem::create_directories(dir.file("saga"));
  std::filesystem::create_directories(dir.file("xlsx"));
  std::ofstream saga(dir.file("saga/F.xml"), std::ios::binary);
  saga << xml.substr(0, begin);
  for (int i = 0; i < invoices; ++i) {
    // Replaces the 7 characters of TLV0001 at their first place in the invoice. Counting from
    // 1000000 gives numbers of equal length, and each is used once.
    saga << invoice.substr(0, number) << "TLV" << 1000000 + i << invoice.substr(number + 7);
  }
  saga << "</Facturi>\n";

  auto env = new_posix_env();
  XlsxWriter xlsx(*env, dir.file("xlsx/Facturi.xlsx"));
  const int sheet = xlsx.add_sheet("sheet 1");
  xlsx.set_cell(sheet, 1, 1, Value{std::string("Factura")});
  xlsx.set_cell(sheet, 1, 2, Value{std::string("Adresa")});
  for (int i = 0; i < invoices; ++i) {
    // Row 1 holds the column names, so invoice 0 goes to row 2. The numbers are those of the SAGA
    // file, so each invoice finds its address.
    xlsx.set_cell(sheet, i + 2, 1, Value{"TLV" + std::to_string(1000000 + i)});
    xlsx.set_cell(sheet, i + 2, 2, Value{"Str. Lunga nr. " + std::to_string(i)});
  }
  // A failed assertion leaves this function only, not the test that called it; the test is marked
  // as failed all the same.
  ASSERT_TRUE(xlsx.save().ok());
}

// Whether the process holds a file without a name in one of `folders`.
bool holds_unnamed_file(pid_t pid, const std::vector<std::string>& folders) {
  // Descriptors can be closed and the process can end while they are being listed, so errors are
  // taken in `ec` and mean "not found", not a failed test.
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    // Linux adds " (deleted)" to the link of an open file that has no name in any folder.
    if (ec || !target.ends_with(" (deleted)")) continue;
    for (const std::string& folder : folders) {
      // The added slash keeps a folder whose name merely begins alike, such as tmp2 for tmp, from
      // matching.
      if (target.starts_with(folder + "/")) return true;
    }
  }
  return false;
}

TEST(BatchTest, ASignalInTheMiddleOfTheSaveLeavesNothingAndTheOldWorkbook) {
  testing::ScratchDir dir;
  write_large_exports(dir, 5000);
  // The links in /proc show resolved paths, so the folders compared with them have to be resolved
  // as well.
  const std::string folder = real(dir.path());
  // A temporary folder of the run's own, so that whatever is found in it comes from this program.
  const std::string tmp = folder + "/tmp";
  const std::string output = folder + "/xlsx/facturi_mirun.xlsx";
  const std::vector<std::string> inputs = {"Facturi.xlsx", "facturi_mirun.xlsx"};
  // A program ended by a signal it handles is expected to exit with 128 plus the signal's number:
  // 2 gives 130, 15 gives 143 and 1 gives 129. SIGKILL cannot be handled, so there no cleaning up
  // is possible and the files must vanish by themselves.
  const struct Row {
    int signal;
    int status;  // -1: killed, no status of its own
  } rows[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGKILL, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(strsignal(row.signal));
    std::filesystem::create_directories(tmp);
    { std::ofstream(output) << "an older workbook"; }
    // Started with fork and exec, without a shell between, so that `pid` is the program itself and
    // the signals reach it.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      // Keeps the program's messages out of the output of the test.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // execl() returns only on failure, and then, as after a failed chdir(), the child ends with
      // 127 and does not go on running the test.
      if (::chdir(folder.c_str()) == 0) {
        ::execl(kProgram, kProgram, "--saga", "saga/F.xml", "--xlsx", "xlsx/Facturi.xlsx", nullptr);
      }
      ::_exit(127);
    }
    // Stopped once it writes the workbook's parts or the workbook itself.
    int status = 0;
    // waitpid() with WNOHANG returns 0 as long as the child runs. The loop ends when the process
    // is caught, has finished, or has used up its 120 seconds.
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!caught && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(pid, &status, WNOHANG) == 0) {
      // SIGSTOP cannot be caught or ignored, so the program is held in the middle of its writing
      // for the checks below.
      caught = holds_unnamed_file(pid, {tmp, folder + "/xlsx"}) && ::kill(pid, SIGSTOP) == 0;
      if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(caught) << "the run ended before its save could be caught";
    ::waitpid(pid, &status, WUNTRACED);
    // Nothing named while it writes.
    auto env = new_posix_env();
    // The stop has been waited for, so the listings cannot change while they are read. The files
    // being written are open but have no names, so the temporary folder looks empty.
    EXPECT_EQ(env->list_dir(tmp), std::vector<std::string>{});
    EXPECT_EQ(env->list_dir(folder + "/xlsx"), inputs);

    ::kill(pid, row.signal);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, &status, 0);
    // The signal was sent while the process was stopped, and SIGCONT lets it go on to handle it.
    // SIGKILL needs no such help and ends the process without an exit status.
    if (row.status < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), row.status);
    }
    // Files without a name are freed by the system when their last descriptor closes, so this
    // holds after SIGKILL too.
    EXPECT_EQ(env->list_dir(tmp), std::vector<std::string>{});
    EXPECT_EQ(env->list_dir(folder + "/xlsx"), inputs);
    EXPECT_EQ(env->read_file(output), "an older workbook");
  }
}

}  // namespace
}  // namespace tallevo
