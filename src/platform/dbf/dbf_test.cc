/*
 * Writes small tables through write_dbf into a scratch folder and checks the outcome in three
 * ways: the bytes against the record layout, the rows as dbfread returns them, and the names left
 * in the folder. The fixture puts a FaultyEnv over the system environment; its fixed clock makes
 * the date in the header predictable, and its fault settings make a chosen step of a write fail.
 * The byte checks use le for the table file and be for the memo file, whose numbers run in
 * opposite byte orders. Tests that also build for Windows ask HaveReader before they call
 * ReadBack, and do so last, so that the checks before it still count when the reader cannot run.
 */
#include "platform/dbf/dbf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/signal_cleanup.h"
#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

using testing::FaultyEnv;
using testing::ScratchDir;

// Takes the value without a check, so the arguments must name a real day of the calendar.
Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d).value(); }

// Reads n bytes, at most 4, lowest byte first, by starting from the last one: F9 FF FF FF gives
// 0xFFFFFFF9. The cast keeps a byte above 0x7F from being sign-extended over the higher bits where
// char is signed.
uint32_t le(const std::string& bytes, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The same with the highest byte first, as the memo file stores its numbers: 00 00 00 09 gives 9.
uint32_t be(const std::string& bytes, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Quotes a word for the shell that popen starts, so that spaces and dollar signs in a path stay as
// they are. The text must hold no single quote, which would end the quoting.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Every column type, in the order of the record layout checked below.
std::vector<Column> all_types() {
  // The first name has 12 characters, two more than the table file keeps, so it also tests the cut
  // to "DENUMIREXY". The widths are those of the table in memory: the M column has 0 here but
  // takes 4 bytes in a record, and the D column has 4 but takes 8.
  return {{"DENUMIREXYZW", ColumnType::kChar, 10, 0}, {"NOTE", ColumnType::kMemo, 0, 0},
          {"AMOUNT", ColumnType::kNumeric, 8, 2},     {"QTY", ColumnType::kInteger, 4, 0},
          {"RATE", ColumnType::kDouble, 8, 3},        {"DAY", ColumnType::kDate, 4, 0},
          {"STAMP", ColumnType::kDateTime, 8, 0},     {"PAID", ColumnType::kLogical, 1, 0}};
}

// A new fixture object is made for each test, so no test sees the files or the fault settings of
// another.
class DbfTest : public ::testing::Test {
 protected:
  DbfTest() : real_(new_system_env()), env_(*real_) {
    // 5 March 2024, 10:00:00 UTC.
    env_.fixed_now = std::chrono::system_clock::time_point(std::chrono::seconds(1709632800));
  }

  // Reports only success or failure; tests that look at the status or the inexact counts call
  // write_dbf themselves.
  bool Write(const Table& table, const std::string& name = "t.DBF") {
    return write_dbf(env_, table, dir_.file(name)).ok();
  }
  // A file that cannot be read gives the same empty text as an empty one, so tests that index into
  // the bytes check the size or the write first.
  std::string Bytes(const std::string& name) {
    return env_.read_file(dir_.file(name)).value_or("");
  }
  // Lists whatever is in the folder, lock and temporary files included, so comparing the whole
  // list also proves that none of those stayed. The expected lists are in byte order, capitals
  // before small letters.
  std::vector<std::string> Files() { return env_.list_dir(dir_.path()); }

  // Whether dbfread can be run: not from a Windows build under Wine, which
  // cannot start the build machine's Python.
  static bool HaveReader() { return TALLEVO_PYTHON[0] != '\0'; }
  static constexpr const char* kNoReader = "dbfread cannot be run from this build";

  // The table as dbfread reads it, one line per record after the descriptor line.
  std::vector<std::string> ReadBack(const std::string& name = "t.DBF") {
    // A configured interpreter that is not there fails the test instead of skipping it. The empty
    // result then also fails the comparison in the caller.
    if (::access(TALLEVO_PYTHON, X_OK) != 0) {
      ADD_FAILURE() << "python3 is not installed (Debian package python3; "
                       "bash scripts/install-deps.sh --test installs it)";
      return {};
    }
    std::string command =
        quoted(TALLEVO_PYTHON) + " " +
        quoted(std::string(TALLEVO_SOURCE_DIR) + "/src/platform/dbf/testdata/read_dbf.py") + " " +
        quoted(dir_.file(name));
    // The deleter closes the pipe on either return and is not called for a null pointer. The
    // script's exit status is not looked at: if it breaks off, the caller notices by the missing
    // lines.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> lines;
    if (!pipe) return lines;
    std::string line;
    // The variable is an int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      // A line is kept once its newline has arrived; text after the last newline is not returned.
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }

  // Must stay declared before env_, which is built from *real_: members are initialised in the
  // order of their declaration and destroyed in reverse.
  std::unique_ptr<Env> real_;
  FaultyEnv env_;
  ScratchDir dir_;
};

// One row with every value filled and one with empty values, checked at fixed offsets, so that a
// change of layout shows even if a reader would tolerate it.
TEST_F(DbfTest, HeaderDescriptorsAndRecordLayout) {
  Table table("t", all_types());
  table.append({std::string("Alfa"), std::string("memo text"), Decimal(1250, 2), int32_t{-7}, 2.5,
                ymd(2024, 1, 31), DateTime(ymd(2024, 1, 31), 13 * 3600 + 45 * 60 + 7), true});
  table.append({std::string("Beta"), std::string(), Decimal(0, 2), int32_t{0}, 0.0, Date(),
                DateTime(), false});
  ASSERT_TRUE(Write(table));
  const std::string dbf = Bytes("t.DBF");

  // The header is 32 fixed bytes, 32 for each of the 8 columns, the 0x0D mark and 263 zero bytes:
  // 552 in all. A record is the deletion flag and the fields, 52 bytes. With two records and the
  // closing 0x1A the file has 552 + 104 + 1 = 657 bytes.
  const size_t header = 32 + 8 * 32 + 1 + 263;
  const size_t record = 1 + 10 + 4 + 8 + 4 + 8 + 8 + 8 + 1;
  ASSERT_EQ(dbf.size(), header + 2 * record + 1);
  EXPECT_EQ(0x30, static_cast<unsigned char>(dbf[0]));
  // This byte and the next two are the year, month and day of the clock fixed in the fixture.
  EXPECT_EQ(124, dbf[1]);  // years since 1900
  EXPECT_EQ(3, dbf[2]);
  EXPECT_EQ(5, dbf[3]);
  EXPECT_EQ(2u, le(dbf, 4, 4));
  EXPECT_EQ(header, le(dbf, 8, 2));
  EXPECT_EQ(record, le(dbf, 10, 2));
  EXPECT_EQ(0x02, dbf[28]);  // has a memo file
  EXPECT_EQ(0xC8, static_cast<unsigned char>(dbf[29]));
  EXPECT_EQ('\x0D', dbf[32 + 8 * 32]);
  EXPECT_EQ(std::string(263, '\0'), dbf.substr(32 + 8 * 32 + 1, 263));
  EXPECT_EQ('\x1A', dbf.back());

  struct Field {
    std::string name;
    char type;
    uint32_t offset, length, decimals;
  };
  // The offsets are a running sum that starts at 1, after the deletion flag: 1 + 10 = 11 for NOTE,
  // 11 + 4 = 15 for AMOUNT, and so on to 51 + 1 = 52, the record length.
  const std::vector<Field> fields = {{"DENUMIREXY", 'C', 1, 10, 0}, {"NOTE", 'M', 11, 4, 0},
                                     {"AMOUNT", 'N', 15, 8, 2},     {"QTY", 'I', 23, 4, 0},
                                     {"RATE", 'B', 27, 8, 3},       {"DAY", 'D', 35, 8, 0},
                                     {"STAMP", 'T', 43, 8, 0},      {"PAID", 'L', 51, 1, 0}};
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = 32 + 32 * i;
    std::string name = fields[i].name;
    // Filled up with zero bytes to the 11 of the name field, so the comparison also covers what
    // follows a short name.
    name.resize(11, '\0');
    EXPECT_EQ(name, dbf.substr(at, 11)) << fields[i].name;
    EXPECT_EQ(fields[i].type, dbf[at + 11]) << fields[i].name;
    EXPECT_EQ(fields[i].offset, le(dbf, at + 12, 4)) << fields[i].name;
    EXPECT_EQ(fields[i].length, le(dbf, at + 16, 1)) << fields[i].name;
    EXPECT_EQ(fields[i].decimals, le(dbf, at + 17, 1)) << fields[i].name;
  }

  const std::string first = dbf.substr(header, record);
  EXPECT_EQ(" Alfa      ", first.substr(0, 11));
  EXPECT_EQ(8u, le(first, 11, 4));  // first block after the 512-byte memo header
  EXPECT_EQ("   12.50", first.substr(15, 8));
  // The two's complement of -7, that is 2^32 - 7.
  EXPECT_EQ(0xFFFFFFF9u, le(first, 23, 4));
  EXPECT_EQ("20240131", first.substr(35, 8));
  EXPECT_EQ(2460341u, le(first, 43, 4));  // Julian day of 31 January 2024
  // The second half of a date and time is milliseconds since midnight: 49507 seconds give
  // 49507000.
  EXPECT_EQ((13u * 3600 + 45 * 60 + 7) * 1000, le(first, 47, 4));
  EXPECT_EQ('T', first[51]);
  const std::string second = dbf.substr(header + record, record);
  EXPECT_EQ(0u, le(second, 11, 4));  // empty memo: no block
  // An empty date is eight spaces, while an empty date and time is eight zero bytes.
  EXPECT_EQ("        ", second.substr(35, 8));
  EXPECT_EQ(std::string(8, '\0'), second.substr(43, 8));
  EXPECT_EQ('F', second[51]);

  const std::string fpt = Bytes("t.fpt");
  // The memo header of 512 bytes and one block of 64. The entry needs 8 bytes of its own header
  // and 9 of text, 17 in all, and is filled up to the block, which makes 576 / 64 = 9 the next
  // free block.
  ASSERT_EQ(576u, fpt.size());
  EXPECT_EQ(9u, be(fpt, 0, 4));  // next free block
  EXPECT_EQ(64u, be(fpt, 6, 2));
  EXPECT_EQ(1u, be(fpt, 512, 4));  // text block
  EXPECT_EQ(9u, be(fpt, 516, 4));
  EXPECT_EQ("memo text", fpt.substr(520, 9));
}

TEST_F(DbfTest, ReadsBackWithDbfread) {
  Table table("t", all_types());
  // With the line break and "end" this memo has 155 bytes, 163 with its entry header, so it runs
  // into a third block. The memo of the last row must be found beyond it.
  std::string long_memo(150, 'x');
  long_memo += "\r\nend";
  table.append({std::string("Alfa"), long_memo, Decimal(-1250, 2), int32_t{2147483647}, 0.1,
                ymd(1899, 12, 31), DateTime(ymd(2024, 1, 31), 13 * 3600 + 45 * 60 + 7), true});
  // The smallest int32_t, written as a difference because 2147483648 does not fit an int literal.
  table.append({std::string("Beta"), std::string(), Decimal(0, 2), int32_t{-2147483647 - 1}, -1e300,
                Date(), DateTime(), false});
  // Nulls have no mark of their own in the file: they read back as empty text, zero or false, as
  // the last expected line shows.
  table.append({Null{}, std::string("scurt"), Null{}, Null{}, Null{}, ymd(2024, 2, 29),
                DateTime(ymd(2000, 1, 1), 0), Null{}});
  ASSERT_TRUE(Write(table));

  const std::vector<std::string> expected = {
      R"({"encoding": "cp1250", "fields": [["DENUMIREXY", "C", 10, 0], ["NOTE", "M", 4, 0], )"
      R"(["AMOUNT", "N", 8, 2], ["QTY", "I", 4, 0], ["RATE", "B", 8, 3], ["DAY", "D", 8, 0], )"
      R"(["STAMP", "T", 8, 0], ["PAID", "L", 1, 0]]})",
      R"(["Alfa", ")" + std::string(150, 'x') +
          R"(\r\nend", -12.5, 2147483647, 0.1, "1899-12-31", "2024-01-31 13:45:07", true])",
      R"(["Beta", null, 0.0, -2147483648, -1e+300, null, null, false])",
      R"(["", "scurt", 0.0, 0, 0.0, "2024-02-29", "2000-01-01 00:00:00", false])"};
  if (!HaveReader()) GTEST_SKIP() << kNoReader;
  EXPECT_EQ(expected, ReadBack());
}

TEST_F(DbfTest, TextsInWindows1250) {
  struct Case {
    std::string text, read_back, bytes;
  };
  // Each row gives the UTF-8 text, what dbfread should return and the bytes expected in the C
  // field. The third row reads back with cedillas, so the change of letter is visible to readers
  // of the file.
  const std::vector<Case> cases = {
      {"ş ţ ă â î", "ş ţ ă â î", "\xBA \xFE \xE3 \xE2 \xEE"},
      {"Ş Ţ Ă Â Î", "Ş Ţ Ă Â Î", "\xAA \xDE \xC3 \xC2 \xCE"},
      {"ș ț Ș Ț", "ş ţ Ş Ţ", "\xBA \xFE \xAA \xDE"},  // comma below becomes cedilla
      {"€ 日 ✓", "€ ? ?", "\x80 ? ?"},
  };
  // The width of 9 counts bytes after conversion. The first text has 14 bytes in UTF-8 but 9 in
  // the code page, so measuring or cutting it before the conversion would lose its end.
  Table table("t", {{"NUME", ColumnType::kChar, 9, 0}, {"ADRESA", ColumnType::kMemo, 0, 0}});
  for (const Case& c : cases) table.append({c.text, c.text});
  ASSERT_TRUE(Write(table));

  const std::string dbf = Bytes("t.DBF");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string field = cases[i].bytes;
    field.resize(9, ' ');
    // Records start after 32 + 2 * 32 + 264 = 360 bytes and are 1 + 9 + 4 = 14 long; the added 1
    // steps over the deletion flag.
    EXPECT_EQ(field, dbf.substr(32 + 2 * 32 + 264 + i * 14 + 1, 9)) << cases[i].text;
  }
  if (!HaveReader()) GTEST_SKIP() << kNoReader;
  const std::vector<std::string> lines = ReadBack();
  // One line more than the records, for the descriptor line at index 0.
  ASSERT_EQ(cases.size() + 1, lines.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(R"([")" + c.read_back + R"(", ")" + c.read_back + R"("])", lines[i + 1]) << c.text;
  }
}

TEST_F(DbfTest, NumbersRightAlignedWithTheirDecimals) {
  struct Case {
    Value value;
    std::string n62, n30;  // fields of N(6,2) and N(3,0)
  };
  // Halves round away from zero: 12.5 becomes 13 and 0.5 becomes 1 in N(3,0). A number that does
  // not fit fills its field with asterisks: -123 would need the 7 characters "-123.00" in a field
  // of 6, whereas "-99.00" just fits.
  const std::vector<Case> cases = {
      {Decimal(125, 1), " 12.50", " 13"}, {Decimal(-3456, 3), " -3.46", " -3"},
      {Decimal(0, 0), "  0.00", "  0"},   {Decimal(999999, 2), "******", "***"},
      {Decimal(5, 1), "  0.50", "  1"},   {int32_t{-123}, "******", "***"},
      {int32_t{-99}, "-99.00", "-99"},
  };
  Table table("t", {{"N", ColumnType::kNumeric, 6, 2}, {"W", ColumnType::kNumeric, 3, 0}});
  for (const Case& c : cases) table.append({c.value, c.value});
  ASSERT_TRUE(Write(table));
  const std::string dbf = Bytes("t.DBF");
  for (size_t i = 0; i < cases.size(); ++i) {
    // A record here is 1 + 6 + 3 = 10 bytes, with the N(6,2) field at 1 and the N(3,0) field at 7.
    const std::string record = dbf.substr(32 + 2 * 32 + 264 + i * 10, 10);
    EXPECT_EQ(cases[i].n62, record.substr(1, 6)) << display_text(cases[i].value);
    EXPECT_EQ(cases[i].n30, record.substr(7, 3)) << display_text(cases[i].value);
  }
}

// Without rows the table file is its header and the closing 0x1A. The memo file is still written,
// because the table has an M column, and its first free block is 512 / 64 = 8.
TEST_F(DbfTest, EmptyTable) {
  Table table("t", {{"NUME", ColumnType::kChar, 5, 0}, {"NOTE", ColumnType::kMemo, 0, 0}});
  ASSERT_TRUE(Write(table));
  const std::string dbf = Bytes("t.DBF");
  ASSERT_EQ(32 + 2 * 32 + 264 + 1u, dbf.size());
  EXPECT_EQ(0u, le(dbf, 4, 4));
  EXPECT_EQ('\x1A', dbf.back());
  const std::string fpt = Bytes("t.fpt");
  ASSERT_EQ(512u, fpt.size());
  EXPECT_EQ(8u, be(fpt, 0, 4));
  EXPECT_EQ(64u, be(fpt, 6, 2));
  const std::vector<std::string> expected = {
      R"({"encoding": "cp1250", "fields": [["NUME", "C", 5, 0], ["NOTE", "M", 4, 0]]})"};
  if (!HaveReader()) GTEST_SKIP() << kNoReader;
  EXPECT_EQ(expected, ReadBack());
}

// The flag byte at 28 must agree with the folder: a reader that found it set would look for a memo
// file that is not there.
TEST_F(DbfTest, WithoutMemoColumnsNoMemoFile) {
  Table table("t", {{"NUME", ColumnType::kChar, 5, 0}});
  table.append({std::string("abc")});
  ASSERT_TRUE(Write(table));
  EXPECT_EQ(0, Bytes("t.DBF")[28]);
  EXPECT_EQ(std::vector<std::string>{"t.DBF"}, Files());
}

// The first memo is the longer one, so remains of the old content would show if the new files were
// written over the old ones in place.
TEST_F(DbfTest, ReplacesExistingFiles) {
  Table first("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  first.append({std::string("first version, longer than the second")});
  ASSERT_TRUE(Write(first));
  Table second("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  second.append({std::string("second")});
  ASSERT_TRUE(Write(second));
  EXPECT_EQ((std::vector<std::string>{"t.DBF", "t.fpt"}), Files());
  if (!HaveReader()) GTEST_SKIP() << kNoReader;
  const std::vector<std::string> lines = ReadBack();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(R"(["second"])", lines[1]);
}

TEST_F(DbfTest, FailedWriteLeavesNothingBehind) {
  Table table("t", {{"NOTE", ColumnType::kMemo, 0, 0}, {"NUME", ColumnType::kChar, 3, 0}});
  table.append({std::string("text"), std::string("abc")});

  // The names in fail are environment operations that are to fail; fail_path instead picks the
  // file whose placing fails.
  struct Case {
    std::string name;
    std::set<std::string> fail;
    std::string fail_path;
  };
  const std::vector<Case> cases = {
      {"lock", {"lock_file"}, ""},
      {"create", {"create_temp_file"}, ""},
      {"write", {"write"}, ""},
      {"sync", {"sync"}, ""},
      {"memo put in place", {}, ".fpt"},
      {"rename", {"rename_file"}, ""},
      // After the memo file has been put in place.
      {"table put in place", {}, "t.DBF"},
  };
  for (const Case& c : cases) {
    // Both settings are assigned for each case, so that no fault carries over from the one before.
    // The cases share a folder, which works because each must leave it empty.
    env_.fail = c.fail;
    env_.fail_path = c.fail_path;
    EXPECT_FALSE(Write(table)) << c.name;
    EXPECT_TRUE(Files().empty()) << c.name;
  }
}

// A table and its memo file belong together, so after a failure both must still be the old pair,
// with no temporary or lock file beside them.
TEST_F(DbfTest, FailedWriteKeepsTheOldFiles) {
  Table old_table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  old_table.append({std::string("old")});
  ASSERT_TRUE(Write(old_table));
  // Read before any fault is set, as the reference for the loop.
  const std::string old_bytes = Bytes("t.DBF"), old_memo = Bytes("t.fpt");

  Table table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  table.append({std::string("new")});
  for (const char* fail : {"write", "rename_file", "link"}) {
    env_.fail = {fail};
    EXPECT_FALSE(Write(table)) << fail;
    EXPECT_EQ(old_bytes, Bytes("t.DBF")) << fail;
    EXPECT_EQ(old_memo, Bytes("t.fpt")) << fail;
    EXPECT_EQ((std::vector<std::string>{"t.DBF", "t.fpt"}), Files()) << fail;
  }
}

// POSIX only: symbolic links need a privilege on Windows.
#ifndef _WIN32
// The files are put in place by a rename: a link at their paths, or at the
// names a temporary file once had beside them, is never written through.
TEST_F(DbfTest, LinksAreReplacedNotFollowed) {
  // The link target lies in another folder, so a change to it could only come through one of the
  // links.
  ScratchDir elsewhere;
  const std::string victim = elsewhere.write("victim", "keep");
  for (const char* name : {"t.DBF", "t.fpt", "t.DBF.tmp", "t.fpt.tmp"})
    ASSERT_EQ(0, ::symlink(victim.c_str(), dir_.file(name).c_str())) << name;
  Table table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  table.append({std::string("new")});
  ASSERT_TRUE(Write(table));
  EXPECT_EQ(env_.read_file(victim), "keep");
  for (const char* name : {"t.DBF", "t.fpt"}) {
    // lstat looks at the path itself; stat would follow a link and report the regular file behind
    // it.
    struct stat st;
    ASSERT_EQ(0, ::lstat(dir_.file(name).c_str(), &st)) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  const std::vector<std::string> lines = ReadBack();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(R"(["new"])", lines[1]);
}
#endif

TEST_F(DbfTest, ColumnsTheFormatCannotHoldWriteNothing) {
  // Widths just outside what encode_dbf accepts, 1 to 254 for C and 1 to 20 for N. Encoding
  // refuses them, and no file may appear.
  const std::vector<Column> columns = {{"C0", ColumnType::kChar, 0, 0},
                                       {"C255", ColumnType::kChar, 255, 0},
                                       {"N21", ColumnType::kNumeric, 21, 2},
                                       {"N0", ColumnType::kNumeric, 0, 0}};
  for (const Column& column : columns) {
    Table table("t", {column});
    EXPECT_FALSE(Write(table)) << column.name;
    EXPECT_TRUE(Files().empty()) << column.name;
  }
  // 256 columns are one more than the format allows; the type is one that is valid by itself, so
  // the number alone causes the refusal.
  std::vector<Column> many;
  for (int i = 0; i < 256; ++i)
    many.push_back({"F" + std::to_string(i), ColumnType::kLogical, 1, 0});
  EXPECT_FALSE(Write(Table("t", many)));
  EXPECT_TRUE(Files().empty());
}

TEST_F(DbfTest, CountsTheTextsWrittenInexactly) {
  // One small table: names and notes are its two columns, and the numbers are the expected count
  // and the position of the first inexact value, counted from 0.
  struct Row {
    std::vector<std::string> names, notes;
    size_t inexact, row, column;
  };
  // Values are counted, not characters: "Москва" loses six letters and counts once. In the last
  // table it is joined by both notes, which makes 3. Comma-below letters turned into cedilla
  // letters count as exact, and with nothing inexact the position stays 0, 0.
  const std::vector<Row> rows = {
      {{"Ștefan", "Ana?"}, {"Țara", "a ? b"}, 0, 0, 0},  // "?" written as it is
      {{"Ion", "Ana"}, {"bine", "北京市朝阳区"}, 1, 1, 1},
      {{"Москва", "Ion"}, {"日", "€ ✓"}, 3, 0, 0},
  };
  for (const Row& row : rows) {
    Table table("t", {{"NUME", ColumnType::kChar, 9, 0}, {"NOTE", ColumnType::kMemo, 0, 0}});
    for (size_t i = 0; i < row.names.size(); ++i) table.append({row.names[i], row.notes[i]});
    const Result<DbfWrite> written = write_dbf(env_, table, dir_.file("t.DBF"));
    ASSERT_TRUE(written.ok()) << row.inexact;
    EXPECT_EQ(written->inexact, row.inexact) << row.inexact;
    EXPECT_EQ(written->first_inexact_row, row.row) << row.inexact;
    EXPECT_EQ(written->first_inexact_column, row.column) << row.inexact;
  }
}

// Which of the two files failed is told apart, so that the message can name it.
TEST_F(DbfTest, AFolderAtTheMemoPathFailsTheMemoFile) {
  Table old_table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  old_table.append({std::string("old")});
  ASSERT_TRUE(Write(old_table));
  const std::string old_bytes = Bytes("t.DBF");
  ASSERT_TRUE(std::filesystem::remove(dir_.file("t.fpt")));
  // A file cannot be renamed over a folder, which makes the placing of the memo file fail without
  // a fault setting. The old table must survive it.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("t.fpt")));
  EXPECT_EQ(write_dbf(env_, old_table, dir_.file("t.DBF")).status(),
            Status(StatusCode::kMemoWriteFailed, {.file = dir_.file("t.fpt")}));
  EXPECT_EQ(Bytes("t.DBF"), old_bytes);
  EXPECT_EQ((std::vector<std::string>{"t.DBF", "t.fpt"}), Files());

  // Now the table's own path is blocked. The status names the table file, and no u.fpt may be left
  // without its table.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.file("u.DBF")));
  EXPECT_EQ(write_dbf(env_, old_table, dir_.file("u.DBF")).status(),
            Status(StatusCode::kTableWriteFailed, {.file = dir_.file("u.DBF")}));
  EXPECT_EQ((std::vector<std::string>{"t.DBF", "t.fpt", "u.DBF"}), Files());
}

// A second writer of the table, in any letter case of its name, waits for
// the first; when the first keeps it past the wait it writes nothing.
TEST_F(DbfTest, OneWriterAtATime) {
  Table table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  table.append({std::string("new")});
  for (const char* held : {"t.dbf", "T.DBF"}) {
    // A wait of zero makes this a single attempt. The lock lives to the end of the loop body, so
    // the next name starts with the lock free.
    FileLockAttempt first = env_.lock_file(dir_.file("t.dbf"), std::chrono::milliseconds(0));
    ASSERT_TRUE(first.lock) << held;
    const Result<DbfWrite> busy =
        write_dbf(env_, table, dir_.file(held), std::chrono::milliseconds(50));
    EXPECT_EQ(busy.status(), Status(StatusCode::kTableBusy, {.file = dir_.file(held)})) << held;
    // Only the lock file of the first writer is there: the second gave up before it created
    // anything. Its name is in small letters for both spellings, which is how they come to share
    // one lock.
    EXPECT_EQ(Files(), std::vector<std::string>{".t.dbf.lock"}) << held;
  }
  {
    FileLockAttempt first = env_.lock_file(dir_.file("t.dbf"), std::chrono::milliseconds(0));
    ASSERT_TRUE(first.lock);
    // The lock moves into the thread, which gives it up after 100 ms, well within the 10 seconds
    // the writer may wait. The lambda is mutable because reset changes its captured lock.
    std::thread release([lock = std::move(first.lock)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock.reset();
    });
    // EXPECT and not ASSERT: an early return would destroy the thread before join, and that ends
    // the whole process.
    EXPECT_TRUE(write_dbf(env_, table, dir_.file("t.DBF"), std::chrono::seconds(10)).ok());
    release.join();
  }
  EXPECT_EQ((std::vector<std::string>{"t.DBF", "t.fpt"}), Files());
}

#ifndef _WIN32
// Memo files of the table's name in another letter case go once the new
// pair is in place, unless a table of their own name is there. (Where the
// file system ignores letter case, as on Windows, there is no such file:
// the new memo file replaces it under its name.)
TEST_F(DbfTest, MemoFilesOfTheNameInAnotherCaseGo) {
  struct Row {
    std::vector<std::string> beside, left;
  };
  // The second row keeps x.FPT, which has another base name. In the last two rows a table named T
  // exists, with its extension in either case, so the memo file of that name belongs to it and
  // stays.
  const std::vector<Row> rows = {
      {{"t.FPT"}, {"t.DBF", "t.fpt"}},
      {{"T.fpt", "T.FPT", "x.FPT"}, {"t.DBF", "t.fpt", "x.FPT"}},
      {{"T.dbf", "T.FPT"}, {"T.FPT", "T.dbf", "t.DBF", "t.fpt"}},
      {{"T.Dbf", "T.fpt"}, {"T.Dbf", "T.fpt", "t.DBF", "t.fpt"}},
  };
  Table table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  table.append({std::string("new")});
  for (const Row& row : rows) {
    // A folder for each row, since the files one row leaves would change what the next one finds.
    ScratchDir dir;
    for (const std::string& name : row.beside) dir.write(name, "stale");
    ASSERT_TRUE(write_dbf(env_, table, dir.file("t.DBF")).ok()) << row.beside[0];
    EXPECT_EQ(env_.list_dir(dir.path()), row.left) << row.beside[0];
  }
  // Without memo columns there is no memo file to mistake.
  ScratchDir dir;
  dir.write("t.FPT", "stale");
  ASSERT_TRUE(
      write_dbf(env_, Table("t", {{"N", ColumnType::kLogical, 1, 0}}), dir.file("t.DBF")).ok());
  EXPECT_EQ(env_.list_dir(dir.path()), (std::vector<std::string>{"t.DBF", "t.FPT"}));
}
#endif

#ifndef _WIN32
// A signal that arrives between the memo file's rename and the table
// file's ends the process only once both are in place.
TEST_F(DbfTest, ASignalBetweenTheRenamesWaitsForTheTable) {
  // The old table has a record more, which the new memo file lacks.
  Table old_table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  // If the process ended between the two renames, this two-record table would stand beside a memo
  // file that holds a single entry.
  old_table.append({std::string("old")});
  old_table.append({std::string("old too")});
  ASSERT_TRUE(Write(old_table));
  Table table("t", {{"NOTE", ColumnType::kMemo, 0, 0}});
  table.append({std::string("new")});

  // The write runs in a child because the signal is to end the process. The child has its own copy
  // of env_, but works in the same folder, where the parent then looks at the result.
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_signal_cleanup();
    // The hook raises the signal right after the memo file's rename, at the one moment under test.
    env_.after_rename = [](const std::string& path) {
      if (path.ends_with(".fpt")) ::raise(SIGINT);
    };
    (void)Write(table);
    ::_exit(0);  // the signal ended nothing
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // The cleanup ends the process by an exit with 128 + 2, SIGINT being signal 2. A status of 0
  // would mean that the write ran to its end and the signal was lost.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::vector<std::string> lines = ReadBack();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(R"(["new"])", lines[1]);
  EXPECT_EQ((std::vector<std::string>{"t.DBF", "t.fpt"}), Files());
}
#endif

}  // namespace
}  // namespace tallevo
