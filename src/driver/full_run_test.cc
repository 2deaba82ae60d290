// The whole run in-process over the real stages, on the sample exports.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "driver/driver.h"
#include "ledger/report.h"
#include "platform/executor/executor.h"
#include "platform/testing/test_env.h"
#include "platform/text/text.h"
#include "xlsximport/xlsximport.h"

namespace tallevo {
namespace {

// TALLEVO_SOURCE_DIR has to expand to a string literal, since the path is formed by joining
// adjacent literals at compile time. The tests only read or copy the sample exports from there.
constexpr char kSaga[] = TALLEVO_SOURCE_DIR "/examples/F_RO12345678_multiple_01.11.2026.xml";
constexpr char kXlsx[] = TALLEVO_SOURCE_DIR "/examples/Facturi_01_11_2026.xlsx";

class FullRunTest : public ::testing::Test {
 protected:
  // Runs the conversion once with both file choices already answered. The true asks for the intro
  // box, so in the tests below boxes[0] is the intro and boxes[1] tells the outcome. A null report
  // or executor leaves that option out.
  bool run(const std::string& saga, const std::string& xlsx, ReconciliationReport* report = nullptr,
           Executor* executor = nullptr) {
    // The answers are queued in the order the run asks for them: the SAGA export, then the xlsx
    // export.
    tp.dialogs.script_open(saga);
    tp.dialogs.script_open(xlsx);
    Platform p = tp.platform();
    return import_facturi(p, {dir.path(), true, report, executor});
  }

  // GoogleTest builds a new fixture for each test, so neither files nor recorded boxes carry over
  // from one test to the next.
  testing::ScratchDir dir;
  testing::TestPlatform tp;
};

TEST_F(FullRunTest, WritesTheWorkbookWithTheAddressesBesideTheXlsxExport) {
  // The two exports lie in different folders, so that the place of the output shows which of them
  // it follows.
  std::filesystem::create_directories(dir.file("saga"));
  std::filesystem::create_directories(dir.file("xlsx"));
  const std::string saga = dir.file("saga/F_RO12345678_multiple_01.11.2026.xml");
  const std::string xlsx = dir.file("xlsx/Facturi_01_11_2026.xlsx");
  std::filesystem::copy_file(kSaga, saga);
  std::filesystem::copy_file(kXlsx, xlsx);
  const std::string output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");

  ASSERT_TRUE(run(saga, xlsx));
  // Exactly two boxes, although an older workbook was in the way: a question about replacing it
  // would have been a third.
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_EQ(tp.dialogs.boxes[1].text,
            "S-a salvat fisierul " + output + "\r\nLansati DRAVEX > Import > Note facturi clienti");
  EXPECT_FALSE(std::filesystem::exists(dir.file("saga/facturi_mirun.xlsx")));

  // Replaced without a question, by a workbook that carries every address.
  std::vector<Status> notices;
  // The output is read back through the importer, under the table name "citit", so the check
  // covers what a reader of the workbook gets.
  Result<ImportedTable> imported = import_xlsx(
      tp.env, tp.settings,
      request_from_arguments({output, 2.0, "Sheet1", true, true, 1.0, "citit"}), notices);
  ASSERT_TRUE(imported.ok()) << to_string(imported.status());
  EXPECT_TRUE(notices.empty());
  ASSERT_EQ(imported->name, "citit");
  ASSERT_TRUE(imported->table);
  // Points into imported, which must stay alive and unchanged while read is used.
  const Table* read = &*imported->table;
  // Without rows the loop below would pass without checking one address.
  ASSERT_GT(read->row_count(), 0u);
  std::optional<size_t> adresa = read->column_index("ADRESA");
  ASSERT_TRUE(adresa.has_value());
  for (size_t r = 0; r < read->row_count(); ++r) {
    const Value address = read->at(r, *adresa);
    // get_if gives null when the cell holds anything but text; the trim then makes an address of
    // blanks alone fail too.
    const auto* text = std::get_if<std::string>(&address);
    ASSERT_NE(text, nullptr) << "row " << r;
    EXPECT_FALSE(trim(*text).empty()) << "row " << r;
  }
}

// Every stage waits by running queued tasks: the run ends, and writes the
// same workbook, while every worker of its executor is held elsewhere.
TEST_F(FullRunTest, EndsOnTheFirstThreadAloneWhenEveryWorkerIsHeld) {
  // The output goes beside the xlsx export, so the export is copied to keep the run from writing
  // into the examples folder. The SAGA sample can be read in place.
  std::filesystem::copy_file(kXlsx, dir.file("Facturi.xlsx"));
  ASSERT_TRUE(run(kSaga, dir.file("Facturi.xlsx")));
  // Taken before the second run, which writes to the same path.
  const std::string alone = *tp.real->read_file(dir.file("facturi_mirun.xlsx"));

  Executor executor(4);
  std::atomic<size_t> held{0};
  std::atomic<bool> release{false};
  TaskGroup holding(executor);
  // One task for each worker. A task spins until release is set, so no worker can finish one and
  // take another, and held reaches workers() only when all of them are occupied.
  for (size_t i = 0; i < executor.workers(); ++i)
    holding.run([&] {
      ++held;
      while (!release) std::this_thread::yield();
    });
  while (held < executor.workers()) std::this_thread::yield();
  // Drops the boxes of the first run, so that the second starts with its own two answers.
  tp.dialogs = testing::RecordingDialogs();
  // The result is kept and asserted only after the workers are let go: a failed ASSERT returns at
  // once and would leave the tasks spinning on locals of this test.
  const bool ran = run(kSaga, dir.file("Facturi.xlsx"), nullptr, &executor);
  // Must come before wait(), which would otherwise wait for tasks that never end.
  release = true;
  holding.wait();
  ASSERT_TRUE(ran);
  // The parts are the same; the archive's dates may differ by a second.
  EXPECT_EQ(tp.real->read_file(dir.file("facturi_mirun.xlsx"))->size(), alone.size());
}

TEST_F(FullRunTest, AReportIsFilledWithoutChangingTheRun) {
  std::filesystem::copy_file(kXlsx, dir.file("Facturi.xlsx"));
  ASSERT_TRUE(run(kSaga, dir.file("Facturi.xlsx")));
  // Copied, because the dialogs are replaced before the second run.
  const std::vector<testing::RecordedBox> plain = tp.dialogs.boxes;
  const std::string written = *tp.real->read_file(dir.file("facturi_mirun.xlsx"));

  tp.dialogs = testing::RecordingDialogs();
  ReconciliationReport report;
  ASSERT_TRUE(run(kSaga, dir.file("Facturi.xlsx"), &report));
  // Equal counts are asserted first, since the loop indexes both lists by the same i.
  ASSERT_EQ(tp.dialogs.boxes.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(tp.dialogs.boxes[i].text, plain[i].text);
  EXPECT_EQ(tp.real->read_file(dir.file("facturi_mirun.xlsx"))->size(), written.size());
  EXPECT_EQ(report.invoices, 7u);
  EXPECT_EQ(report.xlsx_only.size(), 0u);
  // The result has more rows than there are invoices, so at least one invoice gives several rows.
  EXPECT_GT(report.result_rows, report.invoices);
  EXPECT_TRUE(totals_agree(report));
}

TEST_F(FullRunTest, MemoryThatRunsOutInTheSaveIsReportedAndLeavesTheOldWorkbook) {
  std::filesystem::create_directories(dir.file("xlsx"));
  const std::string xlsx = dir.file("xlsx/Facturi_01_11_2026.xlsx");
  std::filesystem::copy_file(kXlsx, xlsx);
  const std::string output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");
  // A temporary folder apart from dir, so that anything the failed save leaves there can be told
  // from the test's own files.
  testing::ScratchDir temp;
  tp.env.temp = temp.path();
  // Only the save flushes a file: memory runs out there.
  tp.env.out_of_memory = true;
  tp.env.fail = {"sync"};
  ASSERT_FALSE(run(kSaga, xlsx));
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_EQ(tp.dialogs.boxes[1].text, "Memorie insuficienta\r\n" + output);
  EXPECT_EQ(tp.dialogs.boxes[1].icon, Icon::kWarning);
  EXPECT_EQ(tp.dialogs.boxes[1].title, "Tallevo");
  // The injected failure is lifted before the checks, which read through the same env.
  tp.env.fail.clear();
  tp.env.out_of_memory = false;
  EXPECT_EQ(tp.env.read_file(output), "an older workbook");
  // The whole listing is compared, so a partial file left beside the old workbook would fail the
  // test as well.
  EXPECT_EQ(tp.env.list_dir(dir.file("xlsx")),
            (std::vector<std::string>{"Facturi_01_11_2026.xlsx", "facturi_mirun.xlsx"}));
  EXPECT_EQ(tp.env.list_dir(temp.path()), std::vector<std::string>{});
}

TEST_F(FullRunTest, AFailedSaveSaysWhyAndLeavesTheOldWorkbook) {
  std::filesystem::create_directories(dir.file("xlsx"));
  const std::string xlsx = dir.file("xlsx/Facturi_01_11_2026.xlsx");
  std::filesystem::copy_file(kXlsx, xlsx);
  const std::string output = dir.write("xlsx/facturi_mirun.xlsx", "an older workbook");
  // Neither this folder nor its parent is created, so the save fails on its temporary folder and
  // the box gives that as the reason.
  tp.env.temp = dir.file("no/temp");
  ASSERT_FALSE(run(kSaga, xlsx));
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_EQ(tp.dialogs.boxes[1].text, "Fisierul " + output + " nu a putut fi salvat\r\n" +
                                          "Folderul temporar " + tp.env.temp +
                                          " nu poate fi folosit");
  EXPECT_EQ(tp.dialogs.boxes[1].icon, Icon::kWarning);
  EXPECT_EQ(tp.dialogs.boxes[1].title, "Tallevo");
  EXPECT_EQ(tp.env.read_file(output), "an older workbook");
}

TEST_F(FullRunTest, NothingIsReadBeforeBothChoicesPass) {
  // The SAGA export does not exist: reading it would show a read error.
  const std::string missing = dir.file("lipsa/F.xml");
  // The xls extension is refused first, so the box speaks of the file type and not of the missing
  // SAGA export.
  ASSERT_FALSE(run(missing, dir.file("Facturi.xls")));
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_EQ(tp.dialogs.boxes[1].text, "Fisierul trebuie sa fie de tip xlsx!");

  tp.dialogs = testing::RecordingDialogs();
  // The counterpart: with an xlsx name both choices pass, the SAGA export is read, and the error
  // names its path. This shows that the read error was there to be seen in the first run.
  ASSERT_FALSE(run(missing, dir.file("Facturi.xlsx")));
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_NE(tp.dialogs.boxes[1].text.find(missing), std::string::npos) << tp.dialogs.boxes[1].text;
}

}  // namespace
}  // namespace tallevo
