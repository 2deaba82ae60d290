/*
 * Runs extract and cleanup on ZIP files built in a scratch folder and compares the folder tree
 * they leave with an expected list. The code under test works through env_, which can be told to
 * fail, while the checks read through real_, which those faults do not touch. What extract makes
 * must be handed to cleanup with the same server_mode, since only that mode removes the worksheet
 * sub-folders. Most tests end by showing that the temporary folder is empty again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/testing/test_env.h"
#include "platform/zip/zip_archive.h"
#include "xlsximport/xlsximport_internal.h"

namespace tallevo::xlsximport {
namespace {

using testing::ScratchDir;

// Each test gets its own scratch folder with an empty "tmp" in it, so whatever turns up beside or
// inside "tmp" comes from the test itself.
class ExtractTest : public ::testing::Test {
 protected:
  ExtractTest() {
    env_.temp = dir_.file("tmp");
    // extract makes its folder inside the temporary folder but does not make that one, so it has
    // to exist first.
    EXPECT_TRUE(real_->create_dir_exclusive(env_.temp));
  }

  // Writes to the same name each time, so a second call in a test replaces the first workbook.
  std::string Workbook(const std::vector<ZipEntry>& entries) {
    std::optional<std::string> bytes = make_zip(entries);
    EXPECT_TRUE(bytes);
    return dir_.write("book.xlsx", bytes.value_or(""));
  }

  // Every file and folder under `root`, relative to it, folders with a "/".
  std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    // A std::function, because the lambda calls itself. A folder is listed before its contents,
    // and names come in the order of list_dir; the expected lists are written in that order.
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
      for (const std::string& name : real_->list_dir(rel.empty() ? root : path_join(root, rel))) {
        std::string sub = rel.empty() ? name : rel + "/" + name;
        if (real_->dir_exists(path_join(root, sub))) {
          out.push_back(sub + "/");
          walk(sub);
        } else {
          out.push_back(sub);
        }
      }
    };
    walk("");
    return out;
  }

  ScratchDir dir_;
  // Must stay ahead of the three members below, which are initialised from it in the order of
  // declaration.
  testing::TestPlatform tp_;
  Env* real_ = tp_.real.get();
  testing::FaultyEnv& env_ = tp_.env;
  Platform platform_ = tp_.platform();
};

// Mixes parts that are taken with ones that are not. Styles, SharedStrings and Sheet2 differ in
// case from the names they are stored under, the entries ending in "/" have no file name, and
// other.xml and the sheet's rels file are taken in server mode only.
const std::vector<ZipEntry> kBook = {
    {"[Content_Types].xml", "<Types/>"},
    {"docProps/app.xml", "<Properties/>"},
    {"xl/", ""},
    {"xl/workbook.xml", "<workbook/>"},
    {"xl/_rels/workbook.xml.rels", "<Relationships/>"},
    {"xl/theme/theme1.xml", "<theme/>"},
    {"xl/Styles.xml", "<styleSheet/>"},
    {"xl/SharedStrings.xml", "<sst/>"},
    {"xl/worksheets/", ""},
    {"xl/worksheets/sheet1.xml", "<worksheet>1</worksheet>"},
    {"xl/worksheets/Sheet2.xml", "<worksheet>2</worksheet>"},
    {"xl/worksheets/sheet3.xml", "<worksheet>3</worksheet>"},
    {"xl/worksheets/other.xml", "<worksheet/>"},
    {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"},
};

// In this mode the sheets lie directly in the folder, without a worksheets level.
TEST_F(ExtractTest, NormalModeTakesTheThreePartsAndEverySheet) {
  std::string folder = extract(platform_, Workbook(kBook), false);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(path_folder(folder), dir_.file("tmp"));
  EXPECT_EQ(path_file_name(folder).size(), 10u);
  EXPECT_EQ(path_file_name(folder)[0], '_');
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // Only the owner may enter the folder, as it holds the contents of a user's workbook.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"sharedStrings.xml", "sheet1.xml", "sheet2.xml",
                                                    "sheet3.xml", "styles.xml", "workbook.xml"}));
  // Checks the contents too, so that a part stored under another part's name would show.
  EXPECT_EQ(real_->read_file(path_join(folder, "sheet2.xml")), "<worksheet>2</worksheet>");
  EXPECT_EQ(real_->read_file(path_join(folder, "styles.xml")), "<styleSheet/>");

  EXPECT_TRUE(cleanup(platform_, folder, false));
  EXPECT_EQ(Tree(dir_.file("tmp")), std::vector<std::string>{});
}

TEST_F(ExtractTest, ServerModeTakesTheWorksheetFolder) {
  std::string folder = extract(platform_, Workbook(kBook), true);
  EXPECT_EQ(Tree(folder),
            (std::vector<std::string>{
                "sharedStrings.xml", "styles.xml", "workbook.xml", "worksheets/",
                "worksheets/_rels/", "worksheets/_rels/sheet1.xml.rels", "worksheets/other.xml",
                "worksheets/sheet1.xml", "worksheets/sheet2.xml", "worksheets/sheet3.xml"}));
  // Works from the inside out, "_rels", "worksheets" and then the folder, because a folder can go
  // only once it is empty.
  EXPECT_TRUE(cleanup(platform_, folder, true));
  EXPECT_EQ(Tree(dir_.file("tmp")), std::vector<std::string>{});
  // A workbook without the worksheet folder leaves no sub-folder to remove.
  folder = extract(platform_, Workbook({{"xl/workbook.xml", "<workbook/>"}}), true);
  EXPECT_EQ(Tree(folder), std::vector<std::string>{"workbook.xml"});
  // cleanup looks for both sub-folders here although neither was made; a missing one counts as
  // removed.
  EXPECT_TRUE(cleanup(platform_, folder, true));
  EXPECT_EQ(Tree(dir_.file("tmp")), std::vector<std::string>{});
}

// Entries are dropped, not repaired: what follows "xl/", "worksheets/" or "_rels/" must be one
// plain file name. So "xl/worksheets/../../sheet9.xml" gives no sheet9.xml anywhere, and the
// harmless "sub/sheet7.xml" is passed over as well.
TEST_F(ExtractTest, HostileEntryNamesNeverLeaveTheFolder) {
  std::vector<ZipEntry> entries = {
      {"../x", "x"},
      {"/abs", "x"},
      {"C:x", "x"},
      {"a\\b", "x"},
      {"xl/../escaped.xml", "x"},
      {"xl/..", "x"},
      {"xl\\workbook.xml", "x"},
      {"xl/C:workbook.xml", "x"},
      {"xl/worksheets/../../sheet9.xml", "x"},
      {"xl/worksheets/sheet1.xml/../../../sheet8.xml", "x"},
      {"xl/worksheets/sheet\\..\\..\\x.xml", "x"},
      {"xl/worksheets/sheetC:x.xml", "x"},
      {"xl/worksheets/_rels/../../../x.rels", "x"},
      {"xl/worksheets/sub/sheet7.xml", "x"},
      {"xl/worksheets/sheet1.xml", "<worksheet/>"},
      {"xl/workbook.xml", "<workbook/>"},
  };
  for (bool server : {false, true}) {
    std::string folder = extract(platform_, Workbook(entries), server);
    // Only the last two entries qualify. The count further down is one higher because it includes
    // the extraction folder itself.
    std::vector<std::string> want =
        server ? std::vector<std::string>{"workbook.xml", "worksheets/", "worksheets/sheet1.xml"}
               : std::vector<std::string>{"sheet1.xml", "workbook.xml"};
    EXPECT_EQ(Tree(folder), want) << server;
    // Nothing beside the folder or above the temporary folder either.
    EXPECT_EQ(Tree(dir_.file("tmp")).size(), want.size() + 1) << server;
    // An entry that climbed out of "tmp" would appear in this listing.
    EXPECT_EQ(real_->list_dir(dir_.path()), (std::vector<std::string>{"book.xlsx", "tmp"}))
        << server;
    EXPECT_TRUE(cleanup(platform_, folder, server)) << server;
  }
  EXPECT_EQ(Tree(dir_.file("tmp")), std::vector<std::string>{});
}

// The folder is made before the workbook is opened, so the caller gets one, and has to clean it
// up, even when there is nothing to extract.
TEST_F(ExtractTest, InputThatIsNoArchiveGivesAnEmptyFolder) {
  for (const std::string& bytes : {std::string("not a zip"), std::string()}) {
    std::string folder = extract(platform_, dir_.write("book.xlsx", bytes), false);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(Tree(folder), std::vector<std::string>{});
    EXPECT_TRUE(cleanup(platform_, folder, false));
  }
  std::string folder = extract(platform_, dir_.file("missing.xlsx"), true);
  EXPECT_TRUE(real_->dir_exists(folder));
  EXPECT_TRUE(cleanup(platform_, folder, true));
  EXPECT_EQ(Tree(dir_.file("tmp")), std::vector<std::string>{});
  // extract shows no message of its own; the missing parts are left for the part readers to
  // report.
  EXPECT_TRUE(tp_.dialogs.boxes.empty());
}

TEST_F(ExtractTest, AnExistingFolderOfTheSameNameIsLeftAlone) {
  // The clash happens only while the test platform's workspace starts from this seed too. Its
  // first name is then the taken one, create_dir_exclusive refuses it and extract tries the next
  // name.
  Workspace same_seed(1);
  std::string taken = path_join(dir_.file("tmp"), same_seed.generate_name());
  ASSERT_TRUE(real_->create_dir_exclusive(taken));
  ASSERT_TRUE(real_->write_file(path_join(taken, "workbook.xml"), "theirs"));

  std::string folder = extract(platform_, Workbook(kBook), false);
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder, taken);
  EXPECT_TRUE(cleanup(platform_, folder, false));
  // The foreign folder and its file are all that remains, so cleanup removed nothing but its own
  // folder.
  EXPECT_EQ(Tree(dir_.file("tmp")),
            (std::vector<std::string>{path_file_name(taken) + "/",
                                      path_file_name(taken) + "/workbook.xml"}));
  EXPECT_EQ(real_->read_file(path_join(taken, "workbook.xml")), "theirs");
}

TEST_F(ExtractTest, FailuresLeaveNothingBehind) {
  std::string book = Workbook(kBook);
  // No folder can be made: nothing to clean up.
  env_.fail = {"create_dir_exclusive"};
  // Every attempt at a name is refused, so extract gives up and returns empty text instead of a
  // path.
  EXPECT_EQ(extract(platform_, book, false), "");
  // Empty text is accepted as nothing to do, so a caller can run cleanup whether or not extract
  // succeeded.
  EXPECT_TRUE(cleanup(platform_, "", false));

  // A part that cannot be written is passed over, the others are taken.
  env_.fail.clear();
  // Aims at one part by its path, where fail stops an operation for all paths.
  env_.fail_path = "styles";
  std::string folder = extract(platform_, book, false);
  // extract does not look at the result of extract_entry, so the only trace of the failure is that
  // styles.xml is absent.
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"sharedStrings.xml", "sheet1.xml", "sheet2.xml",
                                                    "sheet3.xml", "workbook.xml"}));
  env_.fail_path.clear();

  // A file that cannot be removed is reported; the rest goes.
  env_.fail = {"remove_file"};
  EXPECT_FALSE(cleanup(platform_, folder, false));
  env_.fail.clear();
  // A cleanup that failed can be repeated: it lists the folder afresh and removes what is still
  // there.
  EXPECT_TRUE(cleanup(platform_, folder, false));

  folder = extract(platform_, book, true);
  env_.fail = {"remove_dir"};
  EXPECT_FALSE(cleanup(platform_, folder, true));
  // The files are gone from all three levels although no folder could be removed; a failure at one
  // level does not stop the work on the next.
  EXPECT_EQ(Tree(folder), (std::vector<std::string>{"worksheets/", "worksheets/_rels/"}));
  env_.fail.clear();
  EXPECT_TRUE(cleanup(platform_, folder, true));
  EXPECT_EQ(Tree(dir_.file("tmp")), std::vector<std::string>{});
}

}  // namespace
}  // namespace tallevo::xlsximport
