// Batch mode from the real executable: what it prints where, and its exit
// status.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/driver_internal.h"
#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

constexpr char kProgram[] = TALLEVO_BINARY_DIR "/src/driver/tallevo";
constexpr char kSaga[] = TALLEVO_SOURCE_DIR "/examples/F_RO12345678_multiple_01.11.2026.xml";
constexpr char kXlsx[] = TALLEVO_SOURCE_DIR "/examples/Facturi_01_11_2026.xlsx";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in `folder` with `args` (already quoted for the shell),
// after `env` (e.g. "env -u DISPLAY").
Outcome run_tallevo(const testing::ScratchDir& folder, const std::string& args,
                    const std::string& env = "") {
  const std::string err_file = folder.file(".stderr");
  const std::string command = "cd '" + folder.path() + "' && " + env + " '" + kProgram + "' " +
                              args + " 2>'" + err_file + "'";
  Outcome o;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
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
  std::filesystem::copy_file(kSaga, dir.file("saga/F_RO12345678_multiple_01.11.2026.xml"));
  std::filesystem::copy_file(kXlsx, dir.file("xlsx/Facturi_01_11_2026.xlsx"));
}

constexpr char kExampleArgs[] =
    "--saga saga/F_RO12345678_multiple_01.11.2026.xml --xlsx xlsx/Facturi_01_11_2026.xlsx";

TEST(BatchTest, HelpAndVersion) {
  testing::ScratchDir dir;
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

TEST(BatchTest, RefusedFilesExitWithOneAndWrongUsageWithTwo) {
  testing::ScratchDir dir;
  const std::string usage = driver::usage_text();
  const struct Row {
    std::string args;
    int status;
    std::string err;
  } rows[] = {
      {"--saga a.xmlx --xlsx b.xlsx", 1, "Tallevo: Fisierul trebuie sa fie de tip xml!\n"},
      {"--saga a.xml --xlsx b.xls", 1, "Tallevo: Fisierul trebuie sa fie de tip xlsx!\n"},
      {"--saga a.xml", 2, "tallevo: option --xlsx is missing\n" + usage},
      {"--saga a.xml --xlsx b.xlsx --sheet 2", 2, "tallevo: unknown argument --sheet\n" + usage},
  };
  for (const Row& row : rows) {
    Outcome o = run_tallevo(dir, row.args);
    EXPECT_EQ(o.status, row.status) << row.args;
    EXPECT_EQ(o.out, "") << row.args;
    EXPECT_EQ(o.err, row.err) << row.args;
  }
}

TEST(BatchTest, WithoutArgumentsAndWithoutADisplayPointsToBatchMode) {
  testing::ScratchDir dir;
  // No display named at all, and one named that nothing answers on.
  for (const char* env : {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
                          "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97"}) {
    Outcome o = run_tallevo(dir, "", env);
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
  EXPECT_NE(o.err.find(real(dir.path()) + "/lipsa/F.xml"), std::string::npos) << o.err;
}

TEST(BatchTest, ConvertsTheSampleExportsAndPrintsTheFinalMessage) {
  testing::ScratchDir dir;
  copy_examples(dir);
  Outcome o = run_tallevo(dir, kExampleArgs);
  const std::string output = real(dir.path()) + "/xlsx/facturi_mirun.xlsx";
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "Tallevo: S-a salvat fisierul " + output +
                       "\nLansati DRAVEX > Import > Note facturi clienti\n");
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(output));
  EXPECT_FALSE(std::filesystem::exists(dir.file("saga/facturi_mirun.xlsx")));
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

}  // namespace
}  // namespace tallevo
