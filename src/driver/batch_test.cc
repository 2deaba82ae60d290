// Batch mode from the real executable: what it prints where, and its exit
// status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "driver/driver_internal.h"
#include "platform/testing/test_env.h"
#include "platform/xlsxwriter/xlsx_writer.h"

namespace tallevo {
namespace {

constexpr char kProgram[] = TALLEVO_BINARY_DIR "/src/driver/tallevo";
constexpr char kSaga[] = TALLEVO_SOURCE_DIR "/examples/F_RO12345678_multiple_01.11.2026.xml";
constexpr char kXlsx[] = TALLEVO_SOURCE_DIR "/examples/Facturi_01_11_2026.xlsx";
constexpr char kXlsxImport[] = TALLEVO_BINARY_DIR "/src/xlsximport/xlsximport";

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

TEST(BatchTest, AReadOnlyOldWorkbookStaysAsItIs) {
  testing::ScratchDir dir;
  copy_examples(dir);
  const std::string output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");
  ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
  Outcome o = run_tallevo(dir, kExampleArgs);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Tallevo: Fisierul " + real(dir.path()) +
                       "/xlsx/facturi_mirun.xlsx nu a putut fi salvat\n");
  std::ifstream in(output, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "an older workbook");
  EXPECT_EQ(new_posix_env()->list_dir(dir.file("xlsx")),
            (std::vector<std::string>{"Facturi_01_11_2026.xlsx", "facturi_mirun.xlsx"}));
}

TEST(BatchTest, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
  testing::ScratchDir dir;
  copy_examples(dir);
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
      {"--saga " + saga + " --xlsx fifo.xlsx", "Eroare: Nimic de importat\n"},
      {"--saga " + saga + " --xlsx folder.xlsx", "Eroare: Nimic de importat\n"},
  };
  // `timeout` turns a run that waits for a writer into a failure.
  for (const auto& [args, err] : rows) {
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
    std::string out(buffer, fread(buffer, 1, sizeof buffer, pipe));
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << input;
    EXPECT_EQ(out, "Eroare: Nimic de importat\n") << input;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("xlsx/facturi_mirun.xlsx")));
}

// Exports of `invoices` invoices in saga/ and xlsx/: the sample's first
// invoice over and over under numbers of their own, so that the run lasts
// long enough to be caught in the middle of its save.
void write_large_exports(const testing::ScratchDir& dir, int invoices) {
  std::ifstream in(kSaga, std::ios::binary);
  std::stringstream sample;
  sample << in.rdbuf();
  const std::string xml = sample.str();
  const size_t begin = xml.find("  <Factura>");
  const size_t end = xml.find("</Factura>", begin) + std::string("</Factura>\n").size();
  const std::string invoice = xml.substr(begin, end - begin);
  const size_t number = invoice.find("TLV0001");
  std::filesystem::create_directories(dir.file("saga"));
  std::filesystem::create_directories(dir.file("xlsx"));
  std::ofstream saga(dir.file("saga/F.xml"), std::ios::binary);
  saga << xml.substr(0, begin);
  for (int i = 0; i < invoices; ++i) {
    saga << invoice.substr(0, number) << "TLV" << 1000000 + i << invoice.substr(number + 7);
  }
  saga << "</Facturi>\n";

  auto env = new_posix_env();
  XlsxWriter xlsx(*env, dir.file("xlsx/Facturi.xlsx"));
  const int sheet = xlsx.add_sheet("sheet 1");
  xlsx.set_cell(sheet, 1, 1, Value{std::string("Factura")});
  xlsx.set_cell(sheet, 1, 2, Value{std::string("Adresa")});
  for (int i = 0; i < invoices; ++i) {
    xlsx.set_cell(sheet, i + 2, 1, Value{"TLV" + std::to_string(1000000 + i)});
    xlsx.set_cell(sheet, i + 2, 2, Value{"Str. Lunga nr. " + std::to_string(i)});
  }
  ASSERT_TRUE(xlsx.save());
}

// Whether the process holds a file without a name in one of `folders`.
bool holds_unnamed_file(pid_t pid, const std::vector<std::string>& folders) {
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (ec || !target.ends_with(" (deleted)")) continue;
    for (const std::string& folder : folders) {
      if (target.starts_with(folder + "/")) return true;
    }
  }
  return false;
}

TEST(BatchTest, ASignalInTheMiddleOfTheSaveLeavesNothingAndTheOldWorkbook) {
  testing::ScratchDir dir;
  write_large_exports(dir, 5000);
  const std::string folder = real(dir.path());
  const std::string tmp = folder + "/tmp";
  const std::string output = folder + "/xlsx/facturi_mirun.xlsx";
  const std::vector<std::string> inputs = {"Facturi.xlsx", "facturi_mirun.xlsx"};
  const struct Row {
    int signal;
    int status;  // -1: killed, no status of its own
  } rows[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGKILL, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(strsignal(row.signal));
    std::filesystem::create_directories(tmp);
    { std::ofstream(output) << "an older workbook"; }
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (::chdir(folder.c_str()) == 0) {
        ::execl(kProgram, kProgram, "--saga", "saga/F.xml", "--xlsx", "xlsx/Facturi.xlsx", nullptr);
      }
      ::_exit(127);
    }
    // Stopped once it writes the workbook's parts or the workbook itself.
    int status = 0;
    bool caught = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!caught && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(pid, &status, WNOHANG) == 0) {
      caught = holds_unnamed_file(pid, {tmp, folder + "/xlsx"}) && ::kill(pid, SIGSTOP) == 0;
      if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(caught) << "the run ended before its save could be caught";
    ::waitpid(pid, &status, WUNTRACED);
    // Nothing named while it writes.
    auto env = new_posix_env();
    EXPECT_EQ(env->list_dir(tmp), std::vector<std::string>{});
    EXPECT_EQ(env->list_dir(folder + "/xlsx"), inputs);

    ::kill(pid, row.signal);
    ::kill(pid, SIGCONT);
    ::waitpid(pid, &status, 0);
    if (row.status < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), row.status);
    }
    EXPECT_EQ(env->list_dir(tmp), std::vector<std::string>{});
    EXPECT_EQ(env->list_dir(folder + "/xlsx"), inputs);
    EXPECT_EQ(env->read_file(output), "an older workbook");
  }
}

}  // namespace
}  // namespace tallevo
