// The xlsximport tool, run as its own process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

class XlsximportToolTest : public ::testing::Test {
 protected:
  ToolRun Xlsximport(const std::string& args) {
    std::string command = std::string(TALLEVO_BINARY_DIR) + "/src/xlsximport/xlsximport " + args +
                          " 2>'" + dir_.file("err") + "'";
    ToolRun run{-1, "", ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = real_->read_file(dir_.file("err")).value_or("");
    return run;
  }

  static std::string FixturePath(const std::string& name) {
    return std::string(TALLEVO_SOURCE_DIR) + "/src/xlsximport/testdata/" + name;
  }
  static std::string Fixture(const std::string& name) { return "'" + FixturePath(name) + "'"; }

  testing::ScratchDir dir_;
  std::unique_ptr<Env> real_ = new_posix_env();
};

TEST_F(XlsximportToolTest, PrintsTheTableAsCsv) {
  ToolRun run = Xlsximport(Fixture("xlsxwriter_sheets.xlsx") + " --start 2 --header 1 --sparse");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "FACTURA,CLIENT,ADRESA,DATA,TOTAL,PLATIT\r\n"
            "F-001,Ștefan & Fiii SRL,\"București, Str. Țării 5\",05/03/2024,1234.56,.T.\r\n"
            "F-002,Popescu <Ion>,Iași,31/12/2024,10,.F.\r\n"
            "F-003,\"Ăla \"\"Bun\"\"\",,02/01/2025,-0.5,.T.\r\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(XlsximportToolTest, ArgumentsReachTheImporter) {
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
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), row.first_line) << row.args;
    EXPECT_EQ(run.status, row.first_line.empty() ? 1 : 0) << row.args;
  }
}

TEST_F(XlsximportToolTest, SchemaAndTableFile) {
  ToolRun run = Xlsximport(Fixture("openpyxl_invoices.xlsx") + " --start 2 --header 1 --schema");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "FACTURA,C,5,0\nCLIENT,C,17,0\nADRESA,C,23,0\nDATA,D,8,0\nTOTAL,N,7,2\n"
            "PLATIT,L,1,0\n");

  std::string copy = dir_.file("facturi.xlsx");
  ASSERT_TRUE(real_->copy_file(FixturePath("openpyxl_invoices.xlsx"), copy));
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

  for (const std::string& args :
       {std::string(""), std::string("a.xlsx b.xlsx"), std::string("a.xlsx --bogus"),
        std::string("a.xlsx --start"), std::string("a.xlsx --sheet x --sheet-number 1"),
        std::string("a.xlsx --sheet-number one"), std::string("a.xlsx --dbf --schema")}) {
    run = Xlsximport(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.err.rfind("usage: xlsximport FILE.xlsx", 0), 0u) << args;
  }
}

}  // namespace
}  // namespace tallevo
