/*
 * Calls the command-line parser, the path resolver and the display test directly and compares what
 * they return, row by row, with hand-written expectations. The parser tests feed whole argument
 * lists and check the mode, the error text and, where the mode makes them meaningful, the paths,
 * the report flag and the thread count. Path resolving is tested first on plain text and then,
 * outside Windows, on a real folder tree with symbolic links. The tests share no state; a failed
 * row is told apart by the text streamed after its expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "driver/driver_internal.h"
#include "platform/os/process.h"
#include "platform/testing/test_env.h"

namespace tallevo::driver {
namespace {

using Mode = CommandLine::Mode;

// The rows also fix which complaint wins: with both files missing, as in a lone --report, --saga
// is named first. --help counts only as the sole argument; followed by others it becomes an
// unknown argument.
TEST(CommandLineTest, ParsesTheModes) {
  struct Row {
    std::vector<std::string> args;
    Mode mode;
    std::string saga, xlsx, error;
  } rows[] = {
      {{}, Mode::kInteractive, "", "", ""},
      {{"--help"}, Mode::kHelp, "", "", ""},
      {{"-h"}, Mode::kHelp, "", "", ""},
      {{"--version"}, Mode::kVersion, "", "", ""},
      {{"--saga", "a.xml", "--xlsx", "b.xlsx"}, Mode::kBatch, "a.xml", "b.xlsx", ""},
      {{"--xlsx", "b.xlsx", "--saga", "/x/a.xml"}, Mode::kBatch, "/x/a.xml", "b.xlsx", ""},
      // Refused extensions are the run's business, not wrong usage.
      {{"--saga", "a.txt", "--xlsx", "b"}, Mode::kBatch, "a.txt", "b", ""},
      {{"--saga", "a.xml"}, Mode::kWrongUsage, "", "", "option --xlsx is missing"},
      {{"--xlsx", "b.xlsx"}, Mode::kWrongUsage, "", "", "option --saga is missing"},
      {{"--saga"}, Mode::kWrongUsage, "", "", "option --saga needs a file"},
      {{"--saga", "", "--xlsx", "b.xlsx"}, Mode::kWrongUsage, "", "", "option --saga needs a file"},
      {{"--saga", "a", "--saga", "b", "--xlsx", "c"},
       Mode::kWrongUsage,
       "",
       "",
       "option --saga given twice"},
      {{"--saga", "a.xml", "--xlsx", "b.xlsx", "--report"}, Mode::kBatch, "a.xml", "b.xlsx", ""},
      {{"--report", "--xlsx", "b.xlsx", "--saga", "a.xml"}, Mode::kBatch, "a.xml", "b.xlsx", ""},
      {{"--report"}, Mode::kWrongUsage, "", "", "option --saga is missing"},
      {{"--report", "--saga", "a", "--report", "--xlsx", "c"},
       Mode::kWrongUsage,
       "",
       "",
       "option --report given twice"},
      {{"a.xml", "b.xlsx"}, Mode::kWrongUsage, "", "", "unknown argument a.xml"},
      {{"--help", "--saga", "a.xml"}, Mode::kWrongUsage, "", "", "unknown argument --help"},
      {{"--saga", "a.xml", "--xlsx", "b.xlsx", "--dbf"},
       Mode::kWrongUsage,
       "",
       "",
       "unknown argument --dbf"},
  };
  for (const Row& row : rows) {
    std::string shown;
    // This text labels a failure and also serves the --report check at the end of the loop.
    for (const std::string& a : row.args) shown += a + " ";
    CommandLine c = parse_command_line(row.args);
    EXPECT_EQ(c.mode, row.mode) << shown;
    EXPECT_EQ(c.error, row.error) << shown;
    // The rows leave the paths empty outside batch mode even where the arguments gave some, so
    // those fields are not compared.
    if (row.mode != Mode::kBatch) continue;
    EXPECT_EQ(c.saga, row.saga) << shown;
    EXPECT_EQ(c.xlsx, row.xlsx) << shown;
    // The expected flag is derived from the arguments instead of having a column of its own. No
    // path in the rows may therefore contain "--report".
    EXPECT_EQ(c.report, shown.find("--report") != std::string::npos) << shown;
  }
}

TEST(CommandLineTest, ParsesTheThreadCount) {
  // A missing, empty, malformed or out-of-range value gives this same text. A leading zero is no
  // fault: "08" is read as decimal 8.
  const std::string wrong = "option --threads needs a whole number from 1 to 256";
  const struct Row {
    std::vector<std::string> args;
    Mode mode;
    int threads;  // 0: the hardware's
    std::string error;
  } rows[] = {
      {{}, Mode::kInteractive, 0, ""},
      {{"--threads", "4"}, Mode::kInteractive, 4, ""},
      {{"--saga", "a.xml", "--xlsx", "b.xlsx"}, Mode::kBatch, 0, ""},
      {{"--threads", "1", "--saga", "a.xml", "--xlsx", "b.xlsx"}, Mode::kBatch, 1, ""},
      {{"--saga", "a.xml", "--xlsx", "b.xlsx", "--threads", "256", "--report"},
       Mode::kBatch,
       256,
       ""},
      {{"--threads", "08", "--saga", "a.xml", "--xlsx", "b.xlsx"}, Mode::kBatch, 8, ""},
      {{"--threads", "2", "--saga", "a.xml"}, Mode::kWrongUsage, 0, "option --xlsx is missing"},
      {{"--threads", "2", "--threads", "2"}, Mode::kWrongUsage, 0, "option --threads given twice"},
      {{"--threads"}, Mode::kWrongUsage, 0, wrong},
      {{"--saga", "a.xml", "--xlsx", "b.xlsx", "--threads"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "--saga", "a.xml", "--xlsx", "b.xlsx"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", ""}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "0"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "257"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "-2"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "+2"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", " 2"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "2 "}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "2.0"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "1e1"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "four"}, Mode::kWrongUsage, 0, wrong},
      {{"--threads", "99999999999999999999"}, Mode::kWrongUsage, 0, wrong},
  };
  // The rows that leave the count out rely on this number, so it is checked on its own first.
  EXPECT_EQ(hardware_threads(), available_processors());
  for (const Row& row : rows) {
    std::string shown;
    // The brackets make blanks visible in a failure: " 2" and "2 " would otherwise be hard to tell
    // from "2".
    for (const std::string& a : row.args) shown += "[" + a + "] ";
    CommandLine c = parse_command_line(row.args);
    EXPECT_EQ(c.mode, row.mode) << shown;
    EXPECT_EQ(c.error, row.error) << shown;
    // With wrong usage the 0 in the row is a mere filler, not the hardware's count.
    if (row.mode == Mode::kWrongUsage) continue;
    // 0 can stand for the hardware's count because the parser refuses it as a value: a row with 4
    // expects 4, a row without --threads expects hardware_threads().
    EXPECT_EQ(c.threads, row.threads ? row.threads : hardware_threads()) << shown;
  }
}

TEST(CommandLineTest, ResolvesRelativePathsAgainstTheCurrentFolder) {
  // Columns: current folder, path given, path expected. In "./exp/../b.xlsx" the "." goes and ".."
  // takes "exp" away, which leaves /home/ana/b.xlsx; an absolute path ignores the current folder.
  const std::string rows[][3] = {
      {"/home/ana", "a.xml", "/home/ana/a.xml"},
      {"/home/ana", "./exp/../b.xlsx", "/home/ana/b.xlsx"},
      {"/home/ana", "/srv/a.xml", "/srv/a.xml"},
      {"/", "a.xml", "/a.xml"},
  };
  // In the system's own separators: "\\" on Windows.
  for (const auto& row : rows)
    EXPECT_EQ(resolve_path(row[0], row[1]), std::filesystem::path(row[2]).make_preferred().string())
        << row[1];
}

#ifndef _WIN32
// r/a/lnk -> r/c: from r/a/b, "../lnk/../c/x.xlsx" is r/c/x.xlsx to the kernel
// (".." after the link leads up from r/c), not r/a/c/x.xlsx as text.
TEST(CommandLineTest, DotDotAfterALinkLeadsUpFromItsTarget) {
  namespace fs = std::filesystem;
  testing::ScratchDir dir;
  const fs::path r(dir.path());
  fs::create_directories(r / "a" / "b");
  // Resolving "../lnk/../c" as text would end in this folder, so the wrong answer is an existing
  // place too and only the comparison of paths tells them apart.
  fs::create_directories(r / "a" / "c");
  fs::create_directories(r / "c");
  fs::create_directory_symlink(r / "c", r / "a" / "lnk");
  // The target is never created, so this link leads nowhere.
  fs::create_directory_symlink(r / "nowhere", r / "a" / "dangling");
  const std::string from = (r / "a" / "b").string();
  // Going up from a link's target gives a path with its links resolved. The scratch folder may
  // itself lie behind a link, so the expected path is made canonical too.
  const std::string c = fs::canonical(r / "c").string();
  // Without a ".." after it, a link keeps its name (second row). A plain folder is cancelled by
  // the ".." that follows (third row). A dangling link has no target to go up from, so its ".."
  // stays in the path (last row).
  const std::string rows[][2] = {
      {"../lnk/../c/x.xlsx", c + "/x.xlsx"},
      {"../lnk/./x.xlsx", (r / "a" / "lnk" / "x.xlsx").string()},
      {"../c/../b/x.xlsx", from + "/x.xlsx"},
      {"../dangling/../x.xlsx", (r / "a" / "dangling" / ".." / "x.xlsx").string()},
  };
  // x.xlsx exists in none of the folders: the last name must be kept as text.
  for (const auto& row : rows) EXPECT_EQ(resolve_path(from, row[0]), row[1]) << row[0];
}
#endif

TEST(CommandLineTest, ADisplayIsNamedOrAQtPlatformChosen) {
  EXPECT_FALSE(has_display(nullptr, nullptr, nullptr));
  // A variable set to nothing must count like an unset one, or the run would try for a display
  // that nobody named.
  EXPECT_FALSE(has_display("", "", ""));
  // One variable is enough, whichever of the three it is.
  EXPECT_TRUE(has_display(":0", nullptr, nullptr));
  EXPECT_TRUE(has_display(nullptr, "wayland-0", nullptr));
  EXPECT_TRUE(has_display(nullptr, nullptr, "offscreen"));
}

}  // namespace
}  // namespace tallevo::driver
