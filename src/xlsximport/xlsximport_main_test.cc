// The xlsximport tool, run as its own process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/testing/man_page.h"
#include "platform/testing/test_env.h"
#include "platform/xlsxwriter/xlsx_writer.h"
#include "platform/zip/zip_archive.h"

namespace tallevo {
namespace {

// Drives the built xlsximport binary through a shell and compares its exit status, standard output
// and standard error with expected texts. A test composes an argument string, the fixture appends
// it to the binary's path, runs the line, waits for it and hands back a ToolRun. The arguments are
// pasted into the shell line as they stand, so callers quote their own paths. Inputs are workbooks
// from the testdata folder or ones made in the scratch folder, and files the tool writes go to the
// scratch folder. Status 0 goes with a finished run, 1 with a failed import or output, 2 with
// wrong usage. The test of concurrent runs composes its own shell line, since the fixture waits
// for each run to end.
struct ToolRun {
  // The shell's exit code, or -1 when the pipe could not be opened or the shell did not exit
  // normally.
  int status;
  std::string out, err;
};

class XlsximportToolTest : public ::testing::Test {
 protected:
  // Runs the tool with `args`, after the shell commands `before` when given.
  ToolRun Xlsximport(const std::string& args, const std::string& before = "") {
    // `before` is joined with no separator, so it must bring its own "; " at the end. The
    // redirection belongs to the tool's command alone. Standard error goes to a file because popen
    // gives a pipe for standard output only.
    std::string command = before + std::string(TALLEVO_BINARY_DIR) + "/src/xlsximport/xlsximport " +
                          args + " 2>'" + dir_.file("err") + "'";
    // Starts at -1, a value no test expects, so a failed popen shows up as a wrong status.
    ToolRun run{-1, "", ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads to the end of the output before pclose: closing the pipe early would break off a tool
    // still writing. Appending by length keeps any NUL bytes.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    int status = ::pclose(pipe);
    // pclose returns a wait status, whose exit code has a meaning only when WIFEXITED holds.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after pclose, when the tool has ended. The shell's redirection empties the file at the
    // start of each run, so the text belongs to this run alone.
    run.err = real_->read_file(dir_.file("err")).value_or("");
    return run;
  }

  // The bare path, as filesystem calls take it; Fixture adds the single quotes that the shell line
  // needs.
  static std::string FixturePath(const std::string& name) {
    return std::string(TALLEVO_SOURCE_DIR) + "/src/xlsximport/testdata/" + name;
  }
  static std::string Fixture(const std::string& name) { return "'" + FixturePath(name) + "'"; }

  // googletest makes a new fixture object for each test, so both members are built anew every
  // time.
  testing::ScratchDir dir_;
  std::unique_ptr<Env> real_ = new_posix_env();
};

TEST_F(XlsximportToolTest, PrintsTheTableAsCsv) {
  ToolRun run = Xlsximport(Fixture("xlsxwriter_sheets.xlsx") + " --start 2 --header 1 --sparse");
  EXPECT_EQ(run.status, 0) << run.err;
  // A comma or a double quote puts the whole field in quotes and doubles the quotes inside it, as
  // in F-003's client; "&", "<" and ">" pass unchanged. F-003's blank address leaves nothing
  // between its commas. Records end in CRLF.
  EXPECT_EQ(run.out,
            "FACTURA,CLIENT,ADRESA,DATA,TOTAL,PLATIT\r\n"
            "F-001,Ștefan & Fiii SRL,\"București, Str. Țării 5\",05/03/2024,1234.56,.T.\r\n"
            "F-002,Popescu <Ion>,Iași,31/12/2024,10,.F.\r\n"
            "F-003,\"Ăla \"\"Bun\"\"\",,02/01/2025,-0.5,.T.\r\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(XlsximportToolTest, ArgumentsReachTheImporter) {
  // An empty first_line stands for a run that prints nothing and ends with status 1. A word in
  // place of the number for --start or --header is no usage error: the run ends with 0 and the
  // columns get the names MFIELD1 to MFIELD6.
  struct Row {
    std::string args, first_line;
  } rows[] = {
      {"--sheet-number 2 --start 2 --header 1", "COD,NUMAR\r\n"},
      {"--sheet 'alta foaie' --start 2 --header 1", "COD,NUMAR\r\n"},
      {"--sheet 2 --start 2 --header 1", ""},  // a sheet named "2" does not exist
      {"--start two --header 1", "MFIELD1,MFIELD2,MFIELD3,MFIELD4,MFIELD5,MFIELD6\r\n"},
      {"--start 2 --header one", "MFIELD1,MFIELD2,MFIELD3,MFIELD4,MFIELD5,MFIELD6\r\n"},
      {"--start 2 --header 1 --table rezultat", "FACTURA,CLIENT,ADRESA,DATA,TOTAL,PLATIT\r\n"},
  };
  for (const Row& row : rows) {
    ToolRun run = Xlsximport(Fixture("openpyxl_invoices.xlsx") + " " + row.args);
    // Takes the first line with its line feed. On output with no line feed, find gives npos, npos
    // + 1 wraps to 0 and the result is "", which is what the row with the unknown sheet expects.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), row.first_line) << row.args;
    EXPECT_EQ(run.status, row.first_line.empty() ? 1 : 0) << row.args;
  }
}

TEST_F(XlsximportToolTest, SchemaAndTableFile) {
  ToolRun run = Xlsximport(Fixture("openpyxl_invoices.xlsx") + " --start 2 --header 1 --schema");
  EXPECT_EQ(run.status, 0) << run.err;
  // Each line is name, type, width and decimals. TOTAL,N,7,2 is seven characters with the point
  // and two decimals counted in, enough for 1234.56.
  EXPECT_EQ(run.out,
            "FACTURA,C,5,0\nCLIENT,C,17,0\nADRESA,C,23,0\nDATA,D,8,0\nTOTAL,N,7,2\n"
            "PLATIT,L,1,0\n");

  // The table file lands beside the workbook under the same base name, facturi.xlsx giving
  // facturi.DBF, so the run works on a copy to keep the source tree unchanged.
  std::string copy = dir_.file("facturi.xlsx");
  ASSERT_TRUE(std::filesystem::copy_file(FixturePath("openpyxl_invoices.xlsx"), copy));
  run = Xlsximport("'" + copy + "' --start 2 --header 1 --dbf");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, dir_.file("facturi.DBF") + "\n");
  EXPECT_TRUE(real_->file_exists(dir_.file("facturi.DBF")));
}

TEST_F(XlsximportToolTest, FailuresAndWrongUsage) {
  ToolRun run = Xlsximport("'" + dir_.file("lipsa.xlsx") + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Eroare: Nimic de importat\n");

  // No test step creates a.xlsx, and a missing workbook alone would give status 1 as above. Status
  // 2 therefore shows that the arguments are judged before the workbook is looked for.
  for (const std::string& args :
       {std::string(""), std::string("a.xlsx b.xlsx"), std::string("a.xlsx --bogus"),
        std::string("a.xlsx --start"), std::string("a.xlsx --sheet x --sheet-number 1"),
        std::string("a.xlsx --sheet-number one"), std::string("a.xlsx --dbf --schema"),
        std::string("a.xlsx --format xml"), std::string("a.xlsx --format tsv --format csv"),
        std::string("a.xlsx --output"), std::string("a.xlsx --output ''"),
        std::string("a.xlsx --output a.csv --output b.csv"),
        std::string("a.xlsx --dbf --output a.csv"), std::string("a.xlsx --dbf --format csv"),
        std::string("a.xlsx --sparse --dense")}) {
    run = Xlsximport(args);
    EXPECT_EQ(run.status, 2) << args;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // usage text is left open.
    EXPECT_EQ(run.err.rfind("usage: xlsximport FILE.xlsx", 0), 0u) << args;
  }
}

TEST_F(XlsximportToolTest, VersionAsTallevoPrintsIt) {
  ToolRun run = Xlsximport("--version");
  EXPECT_EQ(run.status, 0);
  // TALLEVO_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(run.out, "xlsximport " TALLEVO_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(XlsximportToolTest, HelpListsEveryOptionWithItsDefault) {
  for (const char* flag : {"--help", "-h"}) {
    ToolRun run = Xlsximport(flag);
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.err, "") << flag;
    EXPECT_EQ(run.out.rfind("usage: xlsximport FILE.xlsx", 0), 0u) << flag;
    // Each option's entry: from its line to the next option's.
    std::istringstream lines(run.out);
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
      // Two spaces and "--" open an entry; other lines are joined to the entry before them, so a
      // default on a wrapped line still counts. Lines ahead of the first option are dropped.
      if (line.rfind("  --", 0) == 0) {
        entries.push_back(line);
      } else if (!entries.empty()) {
        entries.back() += line;
      }
    }
    // One entry for each long option; -h has none of its own. A new option changes this count and
    // the list in TheManualPageNamesTheOptionsOfTheHelp.
    ASSERT_EQ(entries.size(), 14u) << run.out;
    for (const std::string& e : entries) {
      // These two print and end, so they have no default to state.
      if (e.rfind("  --help", 0) == 0 || e.rfind("  --version", 0) == 0) continue;
      EXPECT_NE(e.find("(default"), std::string::npos) << e;
    }
  }
}

// A table of many more rows than the tool formats on one thread at a time
// comes out the same on any number of threads, its rows in their order.
TEST_F(XlsximportToolTest, ManyRowsOnThreadsInTheirOrder) {
  // Cells point at these by index: 0 to 3 are the headers, 4 holds a comma and quotes that CSV
  // must quote, 5 holds a tab that TSV must escape.
  std::string strings =
      "<sst><si><t>NR</t></si><si><t>NUME</t></si><si><t>SUMA</t></si>"
      "<si><t>DATA</t></si><si><t>a, \"b\"</t></si><si><t>x\ty</t></si></sst>";
  std::string sheet =
      "<worksheet><dimension ref=\"A1:D20001\"/><sheetData><row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>";
  // Column A holds the row's own number, so a row out of place changes the output. Row 2 gets 2,
  // string 4 + 0, 2.25 and the serial 40002; row 3 gets string 4 + 1. Style 1 points at number
  // format 14, a built-in date format, which makes column D dates.
  for (int r = 2; r <= 20001; ++r) {
    const std::string n = std::to_string(r);
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
             "\" t=\"s\"><v>" + std::to_string(4 + r % 2) + "</v></c><c r=\"C" + n + "\"><v>" +
             std::to_string(r % 97) + ".25</v></c><c r=\"D" + n + "\" s=\"1\"><v>" +
             std::to_string(40000 + r) + "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string path = dir_.file("many.xlsx");
  ASSERT_TRUE(real_->write_file(
      path,
      make_zip({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"M\"/></sheets></workbook>"},
                {"xl/styles.xml",
                 "<styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/>"
                 "<xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
                {"xl/sharedStrings.xml", strings},
                {"xl/worksheets/sheet1.xml", sheet}})
          .value_or("")));
  for (const char* mode : {"", " --format tsv"}) {
    const std::string args = "'" + path + "' --start 2 --header 1 --sparse" + std::string(mode);
    const ToolRun one = Xlsximport(args + " --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    // 20001 is the number in the last row. Without this check, outputs cut short in the same way
    // would still compare equal.
    ASSERT_NE(one.out.find("20001"), std::string::npos);
    for (const char* n : {"2", "8"})
      EXPECT_EQ(Xlsximport(args + " --threads " + n).out, one.out) << mode << n;
  }
}

// Any number of threads writes the same bytes; a count that is no whole
// number from 1 to 256 is wrong usage.
TEST_F(XlsximportToolTest, ThreadsChangeNothingInTheOutput) {
  for (const char* mode : {"--sparse", "", "--dense", "--schema", "--sparse --format tsv"}) {
    const std::string args = Fixture("xlsxwriter_sheets.xlsx") + " --start 2 --header 1 " + mode;
    const ToolRun one = Xlsximport(args + " --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_FALSE(one.out.empty());
    // 256 is the top of the allowed range and far above the three records this sheet gives, so
    // most threads have no record to work on.
    for (const char* n : {"2", "8", "256"}) {
      const ToolRun many = Xlsximport(args + " --threads " + n);
      EXPECT_EQ(many.status, 0) << mode << n;
      EXPECT_EQ(many.out, one.out) << mode << n;
      EXPECT_EQ(many.err, one.err) << mode << n;
    }
    EXPECT_EQ(Xlsximport(args).out, one.out) << mode;  // the default
  }
  const ToolRun missing = Xlsximport("'" + dir_.file("lipsa.xlsx") + "' --threads 8");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Eroare: Nimic de importat\n");
  // The values are quoted below so that the empty one and " 4" reach the tool as one argument
  // each. 0 and 257 lie just outside the range.
  for (const char* bad : {"0", "257", "-1", "2.5", "two", "", "1e1", " 4"}) {
    const ToolRun run =
        Xlsximport(Fixture("xlsxwriter_sheets.xlsx") + " --threads '" + std::string(bad) + "'");
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.err.rfind("usage: xlsximport FILE.xlsx", 0), 0u) << bad;
  }
  // Giving the option twice is wrong usage even when both values agree.
  EXPECT_EQ(Xlsximport(Fixture("xlsxwriter_sheets.xlsx") + " --threads 2 --threads 2").status, 2);
}

// The boxes of a failed import as the tool shows them: the notice of the
// unreadable workbook part, then the error that ended the import.
TEST_F(XlsximportToolTest, ANoticeComesBeforeTheError) {
  // The file exists but is no archive. A missing file ends with "Nimic de importat" alone; here
  // the run goes on to look for the sheet, which gives the second message.
  const std::string bad = dir_.write("bad.xlsx", "this is not a zip archive");
  const ToolRun run = Xlsximport("'" + bad + "' --sheet 'sheet 1'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Error: Eroare la deschiderea workbook.xml\n"
            "Error: Foaie inexistenta\nFoaia cautata: \"sheet 1\"\n");
}

// The table file is written, and standard error says how many texts lost
// characters beyond its code page and where the first is.
TEST_F(XlsximportToolTest, TextsTheTableFileCannotHoldAreCounted) {
  const std::string book = dir_.file("adrese.xlsx");
  {
    // The inner block ends the writer's life before the tool opens the book.
    XlsxWriter w(*real_, book);
    const int sheet = w.add_sheet("Foaie");
    const char* rows[][2] = {
        {"CLIENT", "ADRESA"}, {"Ion", "Iași"}, {"Li", "北京市朝阳区"}, {"Иван", "Москва"}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) w.set_cell(sheet, r + 1, c + 1, Value{std::string(rows[r][c])});
    ASSERT_TRUE(w.save().ok());
  }
  const ToolRun run = Xlsximport("'" + book + "' --start 2 --header 1 --dbf");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, dir_.file("adrese.DBF") + "\n");
  // Texts are counted, not characters: the address in record 2 and both fields of record 3 make 3,
  // while "Iași" is not among them. Records are numbered without the header, so sheet row 3 is
  // record 2. The loss is only a notice, and the status stays 0.
  EXPECT_EQ(run.err, "Atentie: 3 valori din " + dir_.file("adrese.DBF") +
                         " au caractere pe care Windows-1250 nu le are, scrise \"?\"\n"
                         "Prima: inregistrarea 2, campul ADRESA\n");
  EXPECT_TRUE(real_->file_exists(dir_.file("adrese.DBF")));
}

// Runs started together on one table each write the pair whole: the table
// file and the memo file that every round leaves come from one run, every
// run ends well, and nothing is left beside them.
TEST_F(XlsximportToolTest, ConcurrentRunsOnOneTableLeaveAMatchingPair) {
  constexpr int kRuns = 8, kRounds = 4;
  // Run k's workbook: k + 2 records, each naming the run in its C field
  // and in its memo text (a carriage return keeps that column M).
  for (int k = 0; k < kRuns; ++k) {
    XlsxWriter w(*real_, dir_.file("book" + std::to_string(k) + ".xlsx"));
    const int sheet = w.add_sheet("Foaie");
    w.set_cell(sheet, 1, 1, Value{std::string("RUN")});
    w.set_cell(sheet, 1, 2, Value{std::string("NOTA")});
    // Rows 2 to k + 3 give k + 2 records: two for run 0, nine for run 7. The memo texts grow as
    // well, from 200 to 1600 filler characters, so the files of different runs differ in size.
    for (int r = 2; r < k + 4; ++r) {
      const std::string run = "run " + std::to_string(k) + ";";
      w.set_cell(sheet, r, 1, Value{run});
      w.set_cell(sheet, r, 2, Value{run + "\r\n" + std::string(200 * (k + 1), 'x')});
    }
    ASSERT_TRUE(w.save().ok());
  }
  // The logs have a folder of their own, so that the listing of `out` shows only what the runs
  // leave beside the table.
  const std::string out = dir_.file("out"), logs = dir_.file("logs");
  ASSERT_TRUE(std::filesystem::create_directory(out));
  ASSERT_TRUE(std::filesystem::create_directory(logs));
  std::string command;
  for (int k = 0; k < kRuns; ++k) {
    const std::string n = std::to_string(k);
    // Each run is a background subshell that saves its own exit code, because a plain "wait"
    // returns 0 whatever its children returned. The redirections empty the files of the round
    // before.
    command += "(" + std::string(TALLEVO_BINARY_DIR) + "/src/xlsximport/xlsximport '" +
               dir_.file("book" + n + ".xlsx") + "' --start 2 --header 1 --dbf --threads 1 " +
               "--table '" + out + "/t' >/dev/null 2>'" + logs + "/err" + n + "'; echo $? >'" +
               logs + "/status" + n + "') & ";
  }
  command += "wait";

  // The run whose texts `bytes` holds, -1 when it holds none, -2 when more.
  auto run_of = [](const std::string& bytes) {
    std::set<int> runs;
    // Collects the number after each "run "; atoi stops at the semicolon. The column name RUN does
    // not match, as the search is case-sensitive.
    for (size_t at = bytes.find("run "); at != std::string::npos; at = bytes.find("run ", at + 1))
      runs.insert(std::atoi(bytes.c_str() + at + 4));
    return runs.empty() ? -1 : runs.size() > 1 ? -2 : *runs.begin();
  };
  for (int round = 0; round < kRounds; ++round) {
    // 0 here says only that the shell got through its line; how each run ended is in the status
    // files.
    ASSERT_EQ(std::system(command.c_str()), 0) << round;
    for (int k = 0; k < kRuns; ++k) {
      const std::string n = std::to_string(k);
      // echo adds the line feed. A file that is missing reads as no value, which differs from both
      // expected texts.
      EXPECT_EQ(real_->read_file(logs + "/status" + n), "0\n") << round << " " << k;
      EXPECT_EQ(real_->read_file(logs + "/err" + n), "") << round << " " << k;
    }
    const std::string table = real_->read_file(out + "/t.DBF").value_or("");
    const std::string memo = real_->read_file(out + "/t.fpt").value_or("");
    const int run = run_of(table);
    ASSERT_GE(run, 0) << round;
    EXPECT_EQ(run_of(memo), run) << round;
    // Keeps the index below inside the string even when the table is cut short.
    ASSERT_GT(table.size(), 8u);
    // A DBF header stores the count from byte 4 on, low byte first. With at most nine records that
    // byte holds it all, so a table from run 7 shows 9.
    EXPECT_EQ(static_cast<unsigned char>(table[4]), run + 2) << round;  // the record count
    EXPECT_EQ(real_->list_dir(out), (std::vector<std::string>{"t.DBF", "t.fpt"})) << round;
  }
}

TEST_F(XlsximportToolTest, TheManualPageNamesTheOptionsOfTheHelp) {
  ToolRun help = Xlsximport("--help");
  ASSERT_EQ(help.status, 0);
  const std::set<std::string> options = testing::named_options(help.out);
  // The help is held to a written list first, so that help and manual page cannot agree by both
  // lacking an option. It has the fourteen long options and -h.
  EXPECT_EQ(options,
            (std::set<std::string>{"--dbf", "--dense", "--format", "--header", "--help", "--output",
                                   "--schema", "--sheet", "--sheet-number", "--sparse", "--start",
                                   "--table", "--threads", "--version", "-h"}));
  std::optional<std::string> page =
      real_->read_file(std::string(TALLEVO_SOURCE_DIR) + "/docs/man/xlsximport.1");
  ASSERT_TRUE(page);
  EXPECT_EQ(testing::named_options(*page), options);
}

// Rows that leave out their blank cells, as the converter's workbook writer
// writes them: placed by their references unless --dense takes them in
// their order, which names the first row whose cells it takes elsewhere.
TEST_F(XlsximportToolTest, BlankCellsAreLeftOutOfTheirRows) {
  const std::string path = dir_.file("goluri.xlsx");
  {
    XlsxWriter w(*real_, path);
    const int sheet = w.add_sheet("Foaie");
    // The Null cells are the ones left out of the file: row 3 has only A3, C3 and D3, row 4 only
    // A4, B4 and D4.
    const std::vector<std::vector<Value>> rows = {
        {std::string("NUME"), std::string("COTA"), std::string("TVA"), std::string("NOTA")},
        {std::string("a"), 19.0, 1.5, std::string("x")},
        {std::string("b"), Null(), 2.5, std::string("y")},
        {std::string("c"), 9.0, Null(), std::string("z")}};
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        w.set_cell(sheet, static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
    ASSERT_TRUE(w.save().ok());
  }
  const std::string args = "'" + path + "' --header 1 --start 2";
  // A blank in a numeric column prints as 0.
  const std::string by_reference =
      "NUME,COTA,TVA,NOTA\r\n"
      "a,19,1.5,x\r\n"
      "b,0,2.5,y\r\n"
      "c,9,0,z\r\n";
  for (const char* mode : {"", " --sparse"}) {
    ToolRun run = Xlsximport(args + mode);
    EXPECT_EQ(run.status, 0) << mode;
    EXPECT_EQ(run.out, by_reference) << mode;
    EXPECT_EQ(run.err, "") << mode;
  }
  for (const char* threads : {"1", "8"}) {
    ToolRun run = Xlsximport(args + " --dense --threads " + threads);
    EXPECT_EQ(run.status, 0) << threads;
    // Taken in order, row 3 puts C3's 2.5 under COTA and D3 under TVA, with nothing left for NOTA.
    // The texts are numbered in the order they were first written, NUME being 0, so "y" is 7 and
    // "z" is 9. In row 4 the first 9 is the COTA value and the second is the index of "z".
    EXPECT_EQ(run.out,
              "NUME,COTA,TVA,NOTA\r\n"
              "a,19,1.5,x\r\n"
              "b,2.5,7,\r\n"  // the index of "y" among the shared strings
              "c,9,9,\r\n")
        << threads;
    // B3 is absent, so the second cell of row 3 is C3 where B3 was due. The message does not
    // change the status.
    EXPECT_EQ(run.err,
              "xlsximport: row 3 is the first whose cells are not where their references place "
              "them (C3); --dense took the cells of every row in their order\n")
        << threads;
  }
}

// A workbook whose texts hold the characters that TSV cannot hold as they are.
class XlsximportFormatTest : public XlsximportToolTest {
 protected:
  void SetUp() override {
    XlsxWriter w(*real_, dir_.file("texte.xlsx"));
    const int sheet = w.add_sheet("Foaie");
    // Each data row brings its own case: a tab and a line feed, a backslash and a CRLF, a comma
    // with quotes, and a lone carriage return.
    const char* rows[][2] = {{"NUME", "NOTA"},
                             {"a\tb", "rand 1\nrand 2"},
                             {"C:\\dosar", "x\r\ny"},
                             {"simplu, \"citat\"", "7"},
                             {"cr singur", "8\r9"}};
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 2; ++c) w.set_cell(sheet, r + 1, c + 1, Value{std::string(rows[r][c])});
    ASSERT_TRUE(w.save().ok());
  }
  // Returns the quoted path with the row options, so further arguments must begin with a space.
  std::string Workbook() { return "'" + dir_.file("texte.xlsx") + "' --start 2 --header 1"; }
};

TEST_F(XlsximportFormatTest, TsvEscapesTabsLineBreaksAndBackslashes) {
  // TSV writes tab, line feed, carriage return and backslash as two-character escapes, leaves
  // quotes and commas alone and ends records in a lone line feed. CSV keeps the characters and
  // quotes a field for a comma, a quote, a line feed or a carriage return, but not for a tab. In
  // the schema NUME is 15 wide, the length of the text with the quotes in it, and NOTA is a memo
  // column.
  struct Row {
    std::string args, out;
  } rows[] = {
      {" --format tsv",
       "NUME\tNOTA\n"
       "a\\tb\trand 1\\nrand 2\n"
       "C:\\\\dosar\tx\\r\\ny\n"
       "simplu, \"citat\"\t7\n"
       "cr singur\t8\\r9\n"},
      {" --format csv",
       "NUME,NOTA\r\n"
       "a\tb,\"rand 1\nrand 2\"\r\n"
       "C:\\dosar,\"x\r\ny\"\r\n"
       "\"simplu, \"\"citat\"\"\",7\r\n"
       "cr singur,\"8\r9\"\r\n"},
      {" --schema --format tsv", "NUME\tC\t15\t0\nNOTA\tM\t4\t0\n"},
  };
  for (const Row& row : rows) {
    ToolRun run = Xlsximport(Workbook() + row.args);
    EXPECT_EQ(run.status, 0) << row.args << run.err;
    EXPECT_EQ(run.out, row.out) << row.args;
    EXPECT_EQ(run.err, "") << row.args;
  }
}

TEST_F(XlsximportToolTest, AnOutputOntoTheWorkbookReadIsRefused) {
  // Works on a copy, because a run that did write would destroy its own input.
  const std::string workbook = dir_.file("facturi.xlsx");
  std::filesystem::copy_file(FixturePath("openpyxl_invoices.xlsx"), workbook);
  const std::string before = real_->read_file(workbook).value();
  // The link's target is relative and resolves from the link's own folder, so it names the copy.
  std::filesystem::create_symlink("facturi.xlsx", dir_.file("legat.xlsx"));
  // Three names for one file: the same path, a symbolic link and a path with "/./" in it.
  // Comparing the path texts would catch only the first.
  for (const std::string& output :
       {workbook, dir_.file("legat.xlsx"), dir_.path() + "/./facturi.xlsx"}) {
    ToolRun run = Xlsximport("'" + workbook + "' --output '" + output + "'");
    EXPECT_EQ(run.status, 1) << output;
    EXPECT_EQ(run.out, "") << output;
    EXPECT_EQ(run.err, "xlsximport: " + output + " is the workbook read; nothing written\n")
        << output;
    EXPECT_EQ(real_->read_file(workbook), before) << output;
  }
}

TEST_F(XlsximportToolTest, OutputReplacesTheFileOnlyByACompleteOne) {
  const std::string folder = dir_.file("out");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string target = folder + "/facturi.csv";
  const std::string args = Fixture("openpyxl_invoices.xlsx") + " --start 2 --header 1";
  const ToolRun printed = Xlsximport(args);
  ASSERT_EQ(printed.status, 0) << printed.err;

  for (const char* format : {"", " --schema", " --format tsv"}) {
    // Older content is put back before each run, so a run that left the target alone would fail
    // the comparison below.
    ASSERT_TRUE(real_->write_file(target, "an older table"));
    ToolRun run = Xlsximport(args + format + " --output '" + target + "'");
    EXPECT_EQ(run.status, 0) << format << run.err;
    EXPECT_EQ(run.out, "") << format;
    EXPECT_EQ(run.err, "") << format;
    // The file must hold the same bytes that a run without --output prints.
    EXPECT_EQ(real_->read_file(target), Xlsximport(args + format).out) << format;
    EXPECT_EQ(real_->list_dir(folder), std::vector<std::string>{"facturi.csv"}) << format;
  }

  // Each failure leaves the older file, and nothing beside it.
  const struct {
    const char* name;
    // `before` is shell text run ahead of the tool, and an empty `err` means that the message is
    // not compared. In the first case "ulimit -f 0" forbids writing even one byte to a file, and
    // ignoring XFSZ, which the tool inherits, turns the signal that would kill it into a failed
    // write. The limit also covers the file that catches standard error, so no message can be read
    // back.
    std::string before, args, target, err;
  } failures[] = {
      {"no room for a single byte", "trap '' XFSZ; ulimit -f 0; ", args, target, ""},
      {"a folder in the place of the file", "", args, folder + "/dosar",
       "xlsximport: " + folder + "/dosar could not be written\n"},
      {"no such folder", "", args, folder + "/lipsa/facturi.csv",
       "xlsximport: " + folder + "/lipsa/facturi.csv could not be written\n"},
      {"nothing imported", "", "'" + dir_.file("lipsa.xlsx") + "'", target,
       "Eroare: Nimic de importat\n"},
  };
  // Made only now, since the loop above expects facturi.csv to be alone in the folder. It is the
  // target of the second failure.
  ASSERT_TRUE(std::filesystem::create_directory(folder + "/dosar"));
  for (const auto& f : failures) {
    ASSERT_TRUE(real_->write_file(target, "an older table"));
    ToolRun run = Xlsximport(f.args + " --output '" + f.target + "'", f.before);
    EXPECT_EQ(run.status, 1) << f.name;
    EXPECT_EQ(run.out, "") << f.name;
    if (!f.err.empty()) {
      EXPECT_EQ(run.err, f.err) << f.name;
    }
    // Checked for each case, including those whose target is another path.
    EXPECT_EQ(real_->read_file(target), "an older table") << f.name;
    EXPECT_EQ(real_->list_dir(folder), (std::vector<std::string>{"dosar", "facturi.csv"}))
        << f.name;
    // The folder used as a target must stay empty too, with no partly written file left inside.
    EXPECT_EQ(real_->list_dir(folder + "/dosar"), std::vector<std::string>{}) << f.name;
  }
}

}  // namespace
}  // namespace tallevo
