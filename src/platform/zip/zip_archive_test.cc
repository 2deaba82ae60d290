#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

using testing::ScratchDir;

// An archive written into a scratch folder and opened through a FaultyEnv.
class ZipArchiveTest : public ::testing::Test {
 protected:
  ZipArchiveTest() : real_(new_posix_env()), env_(*real_) {}

  std::unique_ptr<ZipArchive> Open(const std::vector<ZipEntry>& entries) {
    std::optional<std::string> bytes = make_zip(entries);
    EXPECT_TRUE(bytes.has_value());
    return ZipArchive::open(env_.open_readable(dir_.write("a.zip", bytes.value_or(""))));
  }

  std::unique_ptr<Env> real_;
  testing::FaultyEnv env_;
  ScratchDir dir_;
};

TEST_F(ZipArchiveTest, ListsAndReadsEntriesUnderTheirStoredNames) {
  std::string big;
  for (int i = 0; big.size() < 300 * 1024; ++i) big += std::to_string(i * 7919) + ";";
  auto zip = Open({{"xl/", ""},
                   {"xl/workbook.xml", "<workbook/>"},
                   {"../x", "up"},
                   {"/abs", "abs"},
                   {"C:x", "drive"},
                   {"a\\b", "back"},
                   {"xl/big.xml", big},
                   {"empty", ""}});
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->entry_names(), (std::vector<std::string>{"xl/", "xl/workbook.xml", "../x", "/abs",
                                                          "C:x", "a\\b", "xl/big.xml", "empty"}));
  EXPECT_EQ(zip->read_entry(1), "<workbook/>");
  EXPECT_EQ(zip->read_entry(3), "abs");
  EXPECT_EQ(zip->read_entry(7), "");
  EXPECT_EQ(zip->read_entry(99), std::nullopt);

  size_t pieces = 0;
  std::string streamed;
  EXPECT_TRUE(zip->read_entry(6, [&](std::string_view p) {
    EXPECT_LE(p.size(), 64u * 1024);
    ++pieces;
    streamed.append(p);
    return true;
  }));
  EXPECT_EQ(streamed, big);
  EXPECT_GT(pieces, 4u);

  pieces = 0;
  EXPECT_FALSE(zip->read_entry(6, [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);

  ASSERT_TRUE(zip->extract_entry(6, env_, dir_.file("big.out")));
  EXPECT_EQ(env_.read_file(dir_.file("big.out")), big);
}

TEST_F(ZipArchiveTest, InputThatIsNoArchiveGivesNull) {
  EXPECT_EQ(ZipArchive::open(nullptr), nullptr);
  for (const std::string& bytes :
       {std::string(), std::string("PK\3\4 not really"), std::string(5000, 'x')}) {
    EXPECT_EQ(ZipArchive::open(env_.open_readable(dir_.write("bad.xlsx", bytes))), nullptr)
        << bytes.size();
  }
}

TEST_F(ZipArchiveTest, CorruptEntryFailsAndLeavesNoFile) {
  std::string data(20000, 'a');
  std::optional<std::string> bytes = make_zip({{"a.txt", data}});
  ASSERT_TRUE(bytes);
  // Damage the compressed stream (it follows the 30-byte local header and the
  // 5-byte name), so that inflating or the checksum fails.
  std::string broken = *bytes;
  for (size_t i = 40; i < 60 && i < broken.size(); ++i) broken[i] = static_cast<char>(~broken[i]);
  auto zip = ZipArchive::open(env_.open_readable(dir_.write("c.zip", broken)));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->read_entry(0), std::nullopt);
  EXPECT_FALSE(zip->extract_entry(0, env_, dir_.file("a.out")));
  EXPECT_FALSE(env_.file_exists(dir_.file("a.out")));
}

TEST_F(ZipArchiveTest, WriteFailureLeavesNoFile) {
  auto zip = Open({{"a.txt", "abc"}});
  ASSERT_NE(zip, nullptr);
  env_.fail.insert("open_writable");
  EXPECT_FALSE(zip->extract_entry(0, env_, dir_.file("a.out")));
  EXPECT_FALSE(env_.file_exists(dir_.file("a.out")));
}

}  // namespace
}  // namespace tallevo
