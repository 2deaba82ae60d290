/*
 * Drives run_import() from the first dialog to the last box with recorded dialogs and fake stages,
 * so no export is read and no workbook written. Each fake goes through stage(), which logs the
 * call and then fails or throws when its name matches the one the test has set. The tests compare
 * that log, the boxes and the dialog calls with what the run should have done. All of this state
 * lives in the fixture and grows from run to run, so a test that runs the driver in a loop resets
 * the recorder and, where it reads the log, the log too. The last test checks output_path() alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "driver/driver_internal.h"
#include "platform/testing/test_env.h"

namespace tallevo::driver {
namespace {

using testing::RecordedBox;

// The text is spelled out here and not taken from the driver, so that a change of a word or a line
// break there shows up.
constexpr char kIntro[] =
    "Pentru import din SmartBill sunt necesare fisierele: \r\n"
    "1. facturi export saga (format xml) ex: F_CUI_multiple_zz.ll.aaaa.xml\r\n"
    "\r\n"
    "2. facturi export format xlsx ex: Facturi_zz_ll_aaaa.xlsx\r\n"
    "* Primul rand din fisierul xlsx trebuie sa fie completat cu denumirile coloanelor";

// Runs the driver over stand-in stages that record each call with the
// tables it is given, make the tables their stage makes and fail on demand
// with an error of their own.
class DriverTest : public ::testing::Test {
 protected:
  // Scripts both answers and runs the driver on `threads` threads; an empty path stands for a
  // cancelled dialog. On 1 thread the import starts only when convert() asks for its outcome, and
  // the tests that compare the order or number of calls rely on that.
  bool run(const std::string& saga, const std::string& xlsx, bool intro = true, int threads = 1) {
    tp.dialogs.script_open(saga);
    tp.dialogs.script_open(xlsx);
    Platform p = tp.platform();
    // The options only point to the executor, so it has to live until run_import() has returned.
    Executor executor(threads);
    return run_import(p, {"/opt/tallevo", intro, nullptr, &executor}, fakes());
  }

  // The error that the stage `name` gives when it fails: one that names the
  // stage, shown as a stop box.
  static Status error_of(const std::string& name) {
    // The part's name ends up in the box, as in "Eroare la deschiderea import_xlsx", so a test can
    // tell from the text whose error was shown.
    return Status(StatusCode::kPartDamaged, {.part = name});
  }
  // The notice of the importer when it warns and goes on.
  static Status notice() {
    return Status(StatusCode::kInexactValues,
                  {.file = "facturitemp", .field = "ADRESA", .row = 1, .count = 2});
  }

  // Records the call; throws when the stage is the one to run out of memory,
  // gives its error when it is the one to fail.
  std::optional<Status> stage(const std::string& name, const std::string& args) {
    std::lock_guard lock(calls_mutex);  // the importer may run on a thread of its own
    // Logged before the throw and the error, so a stage that fails is still the last entry of the
    // log.
    calls.push_back(name + args);
    // Both names are empty by default and then match no stage.
    if (name == out_of_memory_at) throw std::bad_alloc();
    if (name == fail_at) return error_of(name);
    return std::nullopt;
  }

  // The names of the stages called, in order.
  std::vector<std::string> stages_called() const {
    // Reads the log without the lock, so call it only after the run has returned: by then
    // convert() has waited for an import that ran alongside.
    std::vector<std::string> names;
    // Entries of the released observer are skipped; of the others the name before the bracket is
    // kept, so "import_xlsx(/b/F.xlsx, 2, ...)" gives "import_xlsx".
    for (const std::string& call : calls)
      if (call.rfind("released ", 0) != 0)
        names.push_back(call.substr(0, call.find_first_of("( ")));
    return names;
  }

  // The driver hands tables on without looking at their rows, so a single column will do; only the
  // name matters to the log.
  static Table table(const char* name) { return Table(name, {{"x", ColumnType::kInteger, 4, 0}}); }

  // The table `made` of the stage `name`, or its error.
  Result<Table> build(const std::string& name, const std::string& args, const char* made) {
    if (std::optional<Status> error = stage(name, args)) return *error;
    return table(made);
  }

  // The stages capture the fixture by reference through `this`, so they must not outlive the test.
  // A test may replace single members of the returned value before it runs them.
  Stages fakes() {
    Stages s;
    s.read_saga_export = [this](Env&, const std::string& path) -> Result<SagaExport> {
      if (std::optional<Status> error = stage("read_saga_export", "(" + path + ")")) return *error;
      return SagaExport{table("cAntet"), table("cDetalii")};
    };
    s.build_facturi_saga = [this](const Table& antet, const Table& detalii) {
      return build("build_facturi_saga", "(" + antet.name() + ", " + detalii.name() + ")",
                   "cFacturiSaga");
    };
    s.import_xlsx = [this](Env&, const Settings&, const ImportRequest& r,
                           std::vector<Status>& notices) -> Result<ImportedTable> {
      // The whole request goes into the log as text, so the order test also pins down what
      // xlsx_request() asks for. std::get throws if the sheet is held as anything but a string.
      const std::string args = "(" + r.path + ", " + std::to_string(r.start_row) + ", " +
                               std::get<std::string>(r.sheet) + ", " +
                               (r.in_memory ? "in memory" : "file") + ", " +
                               (r.sparse ? "sparse" : "dense") + ", " + std::to_string(r.header) +
                               ", " + r.table_name + ")";
      if (std::optional<Status> error = stage("import_xlsx", args)) return *error;
      // Comes after the error check: an import that fails leaves no notice, which the expected
      // boxes of the tests below take into account.
      if (import_warns) notices.push_back(notice());
      return ImportedTable{r.table_name, table("facturitemp"), {}};
    };
    s.build_facturi_xls = [this](const Table& xls) {
      return build("build_facturi_xls", "(" + xls.name() + ")", "cFacturiXls");
    };
    s.build_facturi = [this](const Table& saga, const Table* xls) {
      return build("build_facturi", "(" + saga.name() + ", " + (xls ? xls->name() : "-") + ")",
                   "cFacturi");
    };
    // This stage returns a plain Table and cannot report an error, so what stage() gives back is
    // dropped. It can still run out of memory, since that is a throw.
    s.build_facturi_result = [this](const Table& facturi) {
      (void)stage("build_facturi_result", "(" + facturi.name() + ")");
      return table("Facturi");
    };
    s.write_import_workbook = [this](const Table& facturi, Env&,
                                     const std::string& output) -> Status {
      if (std::optional<Status> error =
              stage("write_import_workbook", "(" + facturi.name() + ", " + output + ")"))
        return *error;
      return Status();
    };
    // The run calls this as it lets go of a table. The lock is needed because an import on another
    // thread may be logging at the same time.
    s.released = [this](const std::string& table) {
      std::lock_guard lock(calls_mutex);
      calls.push_back("released " + table);
      // Lets a test see whether a table was let go of before or after a certain box.
      boxes_at_release[table] = tp.dialogs.boxes.size();
    };
    return s;
  }

  testing::TestPlatform tp;
  // Guards `calls` while a run is under way.
  std::mutex calls_mutex;
  std::vector<std::string> calls;
  std::string fail_at;           // the name of the stage that fails
  std::string out_of_memory_at;  // the name of the stage that runs out of memory
  bool import_warns = false;     // the importer shows a warning and goes on
  // The number of boxes shown when each table was let go of.
  std::map<std::string, size_t> boxes_at_release;
};

TEST_F(DriverTest, ShowsCaptionIntroAndBothDialogs) {
  // The first dialog is cancelled, so the intro must remain the only box: cancelling shows no
  // message.
  EXPECT_FALSE(run("", ""));
  EXPECT_EQ(tp.dialogs.captions, std::vector<std::string>{"Tallevo"});
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text, kIntro);
  EXPECT_EQ(tp.dialogs.boxes[0].icon, Icon::kInformation);
  EXPECT_EQ(tp.dialogs.boxes[0].title, "Tallevo");

  // A fresh recorder, so that the counts below start from nothing and no answer scripted for the
  // first run is left over.
  tp.dialogs = testing::RecordingDialogs();
  EXPECT_FALSE(run("/d/a.xml", ""));
  // Still the intro alone: cancelling the second dialog is silent as well.
  EXPECT_EQ(tp.dialogs.boxes.size(), 1u);
  // An ASSERT, because the entries are indexed right after it.
  ASSERT_EQ(tp.dialogs.open_dialogs.size(), 2u);
  const FileDialogRequest& saga = tp.dialogs.open_dialogs[0];
  EXPECT_EQ(saga.extension, "xml");
  EXPECT_EQ(saga.label, "Facturi SAGA");
  EXPECT_EQ(saga.button, "Alege");
  EXPECT_EQ(saga.title, "Alege fisierul xml cu exportul de facturi in format SAGA");
  const FileDialogRequest& xlsx = tp.dialogs.open_dialogs[1];
  EXPECT_EQ(xlsx.extension, "xlsx");
  EXPECT_EQ(xlsx.label, "Facturi excel");
  EXPECT_EQ(xlsx.button, "Alege");
  EXPECT_EQ(xlsx.title, "Alege fisierul xlsx cu exportul de facturi in format excel");
  EXPECT_TRUE(calls.empty());
}

TEST_F(DriverTest, BatchModeLeavesOutTheIntro) {
  // All stages succeed, so the closing message is the single box left.
  EXPECT_TRUE(run("/d/a.xml", "/d/b.xlsx", /*intro=*/false));
  ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
  EXPECT_EQ(tp.dialogs.boxes[0].text.rfind("S-a salvat fisierul ", 0), 0u);
}

// Case does not matter, but the extension must be that of the file name itself: "/d.xml/facturi"
// has none, "a.xml." ends in an empty one and "b.xlsx.bak" has another.
TEST_F(DriverTest, TestsTheExtensionsBeforeReadingAnything) {
  const std::string xml_warning = "Fisierul trebuie sa fie de tip xml!";
  const std::string xlsx_warning = "Fisierul trebuie sa fie de tip xlsx!";
  struct Row {
    std::string saga, xlsx;
    // 1 when the first choice is cancelled or refused, since the second dialog is then never
    // shown.
    size_t dialogs;
    std::string warning;  // empty: none
    // Also the expected result of the run, as the fakes fail nowhere in this test.
    bool read;
  } rows[] = {
      {"/d/FACTURI.XML", "/d/b.xlsx", 2, "", true},
      {"/d/a.Xml", "/d/FACTURI.XLSX", 2, "", true},
      {"/d/a.xmlx", "/d/b.xlsx", 1, xml_warning, false},
      {"/d/a.xm", "/d/b.xlsx", 1, xml_warning, false},
      {"/d/facturi", "/d/b.xlsx", 1, xml_warning, false},
      {"/d.xml/facturi", "/d/b.xlsx", 1, xml_warning, false},
      {"/d/a.xml.", "/d/b.xlsx", 1, xml_warning, false},
      {"/d/a.xlsx", "/d/b.xlsx", 1, xml_warning, false},
      {"", "/d/b.xlsx", 1, "", false},
      {"/d/a.xml", "", 2, "", false},
      {"/d/a.xml", "/d/b.xls", 2, xlsx_warning, false},
      {"/d/a.xml", "/d/b.xlsxx", 2, xlsx_warning, false},
      {"/d/a.xml", "/d/b.xlsx.bak", 2, xlsx_warning, false},
      {"/d/a.xml", "/d.xlsx/b", 2, xlsx_warning, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.saga + " | " + row.xlsx);
    tp.dialogs = testing::RecordingDialogs();
    calls.clear();
    EXPECT_EQ(run(row.saga, row.xlsx, /*intro=*/false), row.read);
    EXPECT_EQ(tp.dialogs.open_dialogs.size(), row.dialogs);
    EXPECT_EQ(!calls.empty(), row.read);
    if (row.read) continue;
    // No warning in the row means that a dialog was cancelled.
    if (row.warning.empty()) {
      EXPECT_TRUE(tp.dialogs.boxes.empty());
    } else {
      ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
      EXPECT_EQ(tp.dialogs.boxes[0].text, row.warning);
      EXPECT_EQ(tp.dialogs.boxes[0].icon, Icon::kWarning);
      EXPECT_EQ(tp.dialogs.boxes[0].title, "Tallevo");
    }
  }
}

// SAGA's two tables go before the import is even called, and a joined table goes only after the
// stage that reads it. The workbook's folder comes from the XLSX export, /b/xls, not from the SAGA
// export.
TEST_F(DriverTest, RunsTheStagesInOrderReleasingEachTableAtItsStep) {
  EXPECT_TRUE(run("/a/saga/F.xml", "/b/xls/Facturi.xlsx"));
  const std::vector<std::string> expected = {
      "read_saga_export(/a/saga/F.xml)",
      "build_facturi_saga(cAntet, cDetalii)",
      "released cAntet",
      "released cDetalii",
      "import_xlsx(/b/xls/Facturi.xlsx, 2, sheet 1, in memory, sparse, 1, facturitemp)",
      "build_facturi_xls(facturitemp)",
      "released facturitemp",
      "build_facturi(cFacturiSaga, cFacturiXls)",
      "released cFacturiSaga",
      "released cFacturiXls",
      "build_facturi_result(cFacturi)",
      "released cFacturi",
      "write_import_workbook(Facturi, /b/xls/facturi_mirun.xlsx)",
      "released Facturi",
  };
  // Compares the whole log, so an extra, missing or swapped call or release fails.
  EXPECT_EQ(calls, expected);
  ASSERT_EQ(tp.dialogs.boxes.size(), 2u);
  EXPECT_EQ(tp.dialogs.boxes[1].text,
            "S-a salvat fisierul /b/xls/facturi_mirun.xlsx\r\n"
            "Lansati DRAVEX > Import > Note facturi clienti");
  EXPECT_EQ(tp.dialogs.boxes[1].icon, Icon::kInformation);
  EXPECT_EQ(tp.dialogs.boxes[1].title, "Tallevo");
  // Facturi is held until the final message has been closed.
  EXPECT_EQ(boxes_at_release["Facturi"], 2u);
}

TEST_F(DriverTest, EachStageErrorReachesTheUserOnceInOrderAndEndsTheRun) {
  const char* stages[] = {"read_saga_export",  "build_facturi_saga", "import_xlsx",
                          "build_facturi_xls", "build_facturi",      "write_import_workbook"};
  // The calls made when the stage at the same index fails, itself included. The workbook is the
  // 7th and not the 6th because build_facturi_result runs before it; that stage has no error to
  // give and is not in the list.
  const size_t calls_until[] = {1, 2, 3, 4, 5, 7};
  for (bool warns : {false, true}) {
    for (size_t i = 0; i < std::size(stages); ++i) {
      SCOPED_TRACE(std::string(stages[i]) + (warns ? ", the importer warns" : ""));
      tp.dialogs = testing::RecordingDialogs();
      calls.clear();
      fail_at = stages[i];
      import_warns = warns;
      EXPECT_FALSE(run("/a/F.xml", "/b/Facturi.xlsx"));
      const std::vector<std::string> ran = stages_called();
      EXPECT_EQ(ran.size(), calls_until[i]);
      EXPECT_EQ(ran.back(), stages[i]);
      // The intro, the importer's warning when it came before, the error.
      std::vector<std::string> texts = {kIntro};
      // Index 2 is the import itself, whose fake gives its error before any notice; only the
      // stages after it see the warning shown.
      if (warns && i > 2) texts.push_back(message_of(notice()).text);
      texts.push_back("Eroare la deschiderea " + std::string(stages[i]));
      std::vector<std::string> shown;
      for (const RecordedBox& box : tp.dialogs.boxes) shown.push_back(box.text);
      // Comparing the full list shows at once that the error came last and came once.
      EXPECT_EQ(shown, texts);
      // The stop icon and the title "Error" come from the error's own wording; the run's own
      // warnings carry the caption "Tallevo".
      EXPECT_EQ(tp.dialogs.boxes.back().icon, Icon::kStop);
      EXPECT_EQ(tp.dialogs.boxes.back().title, "Error");
    }
  }
}

TEST_F(DriverTest, OnThreadsTheImportRunsAlongsideYetItsBoxesKeepTheirPlace) {
  // The empty name is the run in which nothing fails.
  const char* stages[] = {"",
                          "read_saga_export",
                          "build_facturi_saga",
                          "import_xlsx",
                          "build_facturi_xls",
                          "write_import_workbook"};
  for (const char* failing : stages) {
    std::vector<std::string> shown[2];
    std::vector<std::string> ran[2];
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(failing) + " on " + std::to_string(threads));
      tp.dialogs = testing::RecordingDialogs();
      calls.clear();
      fail_at = failing;
      // With the notice on, there is a box of the import whose place could move once it runs
      // alongside.
      import_warns = true;
      // Success is expected for the empty name only.
      EXPECT_EQ(run("/a/F.xml", "/b/Facturi.xlsx", false, threads), *failing == '\0');
      for (const RecordedBox& box : tp.dialogs.boxes)
        shown[threads > 1].push_back(box.text + " | " + box.title);
      ran[threads > 1] = stages_called();
      // On 4 threads the import may be logged before, between or after the SAGA stages, so the
      // names are compared without regard to order.
      std::sort(ran[threads > 1].begin(), ran[threads > 1].end());
    }
    // The user must see the same boxes in the same order, whatever the number of threads.
    EXPECT_EQ(shown[1], shown[0]) << failing;
    // Alongside, the import has run even when the SAGA export failed.
    const bool saga_failed = std::string_view(failing).starts_with("read_saga") ||
                             std::string_view(failing) == "build_facturi_saga";
    // When a SAGA stage fails on 1 thread, the import is never asked for and never starts, so the
    // two logs rightly differ.
    if (!saga_failed) {
      EXPECT_EQ(ran[1], ran[0]) << failing;
    }
    // Holds for a failed SAGA stage too, because convert() waits for the running import before it
    // returns; without that wait its entry could be missing here or land in the next run's log.
    EXPECT_EQ(std::count(ran[1].begin(), ran[1].end(), "import_xlsx"), 1) << failing;
  }
}

// The busy sign must be gone before a box waits for the user, and it does not come back between
// two boxes, as the last row shows.
TEST_F(DriverTest, IsBusyFromTheSecondChoiceUntilTheFirstBox) {
  using Calls = std::vector<std::string>;
  struct Row {
    std::string saga, xlsx, fail_at;
    bool warns;  // the importer shows a warning and goes on
    Calls dialogs;
  } rows[] = {
      {"", "", "", false, {"set_caption", "open_file"}},
      {"/a/F.xml", "/b/F.xls", "", false, {"set_caption", "open_file", "open_file", "message_box"}},
      {"/a/F.xml",
       "/b/F.xlsx",
       "",
       false,
       {"set_caption", "open_file", "open_file", "busy", "not busy", "message_box"}},
      {"/a/F.xml",
       "/b/F.xlsx",
       "import_xlsx",
       false,
       {"set_caption", "open_file", "open_file", "busy", "not busy", "message_box"}},
      {"/a/F.xml",
       "/b/F.xlsx",
       "write_import_workbook",
       false,
       {"set_caption", "open_file", "open_file", "busy", "not busy", "message_box"}},
      {"/a/F.xml",
       "/b/F.xlsx",
       "",
       true,
       {"set_caption", "open_file", "open_file", "busy", "not busy", "message_box", "message_box"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.saga + " | " + row.xlsx + " | " + row.fail_at);
    tp.dialogs = testing::RecordingDialogs();
    tp.dialogs.script_open(row.saga);
    tp.dialogs.script_open(row.xlsx);
    fail_at = row.fail_at;
    import_warns = row.warns;
    Stages stages = fakes();
    // Stays as it is when the run ends before the first stage, which is how the rows without a
    // conversion are recognised.
    Calls seen_by_first_stage = {"not read"};
    // The wrapper takes its own copy of the fake in `read` before the member is overwritten, so
    // the call can still be passed on.
    stages.read_saga_export = [&, read = stages.read_saga_export](Env& env,
                                                                  const std::string& path) {
      // A copy of the dialog calls so far: its last entry tells whether the sign was already on
      // when reading began.
      seen_by_first_stage = tp.dialogs.calls;
      return read(env, path);
    };
    Platform p = tp.platform();
    (void)run_import(p, {"/opt/tallevo", false}, stages);
    // The list is compared in full, so a second "busy" or a missing "not busy" fails as well.
    EXPECT_EQ(tp.dialogs.calls, row.dialogs);
    const bool converts =
        std::find(row.dialogs.begin(), row.dialogs.end(), "busy") != row.dialogs.end();
    // The expected list at the end cannot show when the stages ran; this ties "busy" to the moment
    // before the first one.
    EXPECT_EQ(seen_by_first_stage.back(), converts ? "busy" : "not read");
  }
}

TEST_F(DriverTest, AStageThatRunsOutOfMemoryEndsTheRunWithItsOwnWarning) {
  // Lists all seven stages in call order, each with the path it was reading or writing; the two
  // that work on the joined exports name both, one per line.
  const std::pair<const char*, std::string> rows[] = {
      {"read_saga_export", "/a/F.xml"},
      {"build_facturi_saga", "/a/F.xml"},
      {"import_xlsx", "/b/Facturi.xlsx"},
      {"build_facturi_xls", "/b/Facturi.xlsx"},
      {"build_facturi", "/a/F.xml\r\n/b/Facturi.xlsx"},
      {"build_facturi_result", "/a/F.xml\r\n/b/Facturi.xlsx"},
      {"write_import_workbook", "/b/facturi_mirun.xlsx"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].first);
    tp.dialogs = testing::RecordingDialogs();
    calls.clear();
    // The import's throw comes out where its outcome is taken, inside the guard that names the
    // XLSX export, so it is reported like that of any other stage.
    out_of_memory_at = rows[i].first;
    EXPECT_FALSE(run("/a/F.xml", "/b/Facturi.xlsx", /*intro=*/false));
    const std::vector<std::string> ran = stages_called();
    // Row i is the stage called as number i + 1, and nothing may be called after it: for
    // build_facturi, i = 4, that makes 5 calls.
    EXPECT_EQ(ran.size(), i + 1);
    EXPECT_EQ(ran.back(), rows[i].first);
    // One box only: the intro is off, and running out of memory must not be followed by a second
    // message.
    ASSERT_EQ(tp.dialogs.boxes.size(), 1u);
    EXPECT_EQ(tp.dialogs.boxes[0].text, "Memorie insuficienta\r\n" + rows[i].second);
    EXPECT_EQ(tp.dialogs.boxes[0].icon, Icon::kWarning);
    EXPECT_EQ(tp.dialogs.boxes[0].title, "Tallevo");
  }
}

// The run's other rules need no setting and are tested where they are
// applied: text equality in relational_test.cc and text_test.cc, the date
// forms in date_test.cc, the exact extension test above, the replacing of
// an existing workbook in full_run_test.cc and xlsx_writer_test.cc.
TEST_F(DriverTest, AppliesTheRunWideSettings) {
  // A folder that differs from the program's, so that a run which set nothing would be noticed.
  tp.settings.default_folder = "/vechi";
  std::vector<Settings> seen;
  Stages stages = fakes();
  // Copies the settings as the first stage finds them, which shows that they are applied before
  // anything is read.
  stages.read_saga_export = [&, read = stages.read_saga_export](Env& env, const std::string& path) {
    seen.push_back(tp.settings);
    return read(env, path);
  };
  tp.dialogs.script_open("/a/F.xml");
  tp.dialogs.script_open("/b/Facturi.xlsx");
  Platform p = tp.platform();
  EXPECT_TRUE(run_import(p, {"/opt/tallevo"}, stages));
  const Settings want{.decimal_point = '.', .default_folder = "/opt/tallevo"};
  // One entry, since the stage is called once.
  EXPECT_EQ(seen, std::vector<Settings>{want});
  // The settings also remain after the run; the old folder is not put back.
  EXPECT_EQ(tp.settings, want);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "read_saga_export(/a/F.xml)");
}

// Only the folder is taken over: the export's own name does not matter, a dot in a folder name is
// left alone and a file in the root gets no double slash.
TEST(OutputPathTest, IsBesideTheXlsxExport) {
  const std::pair<std::string, std::string> rows[] = {
      {"/b/xls/Facturi.xlsx", "/b/xls/facturi_mirun.xlsx"},
      {"/Facturi.xlsx", "/facturi_mirun.xlsx"},
      {"/b/x.y/Facturi_01_11_2026.xlsx", "/b/x.y/facturi_mirun.xlsx"},
  };
  for (const auto& [xlsx, output] : rows) EXPECT_EQ(output_path(xlsx), output) << xlsx;
}

}  // namespace
}  // namespace tallevo::driver
