/*
 * Tests the archive reader by building small archives with make_zip(), sometimes altering their
 * bytes, writing them to a scratch folder and opening them through the fixture's env. Expected
 * content is compared with what read_entry() returns or streams, while drain() pulls an entry
 * through a ZipEntryReader to see piece sizes and the final state. Damage, wrong declared sizes
 * and wrong checksums must surface as values, and running out of memory as std::bad_alloc.
 */
#include "platform/zip/zip_archive.h"

#include <gtest/gtest.h>

#include <new>

#include "platform/testing/test_env.h"
#include "platform/zip/zip_testing.h"

namespace tallevo {
namespace {

using testing::patch_zip;
using testing::ScratchDir;
using testing::ZipField;

// An archive written into a scratch folder and opened through a FaultyEnv.
class ZipArchiveTest : public ::testing::Test {
 protected:
  ZipArchiveTest() : real_(new_system_env()), env_(*real_) {}

  // EXPECT_TRUE is used because ASSERT_TRUE returns void and cannot stand in a function with a
  // result. If make_zip() fails, value_or("") writes an empty file instead of dereferencing an
  // empty optional.
  std::unique_ptr<ZipArchive> Open(const std::vector<ZipEntry>& entries) {
    std::optional<std::string> bytes = make_zip(entries);
    EXPECT_TRUE(bytes.has_value());
    return ZipArchive::open(env_.open_readable(dir_.write("a.zip", bytes.value_or(""))));
  }

  // Must stay declared before env_, which is built from *real_: members are initialized in this
  // order and destroyed in reverse, so the wrapped Env outlives its wrapper.
  std::unique_ptr<Env> real_;
  testing::FaultyEnv env_;
  ScratchDir dir_;
};

TEST_F(ZipArchiveTest, ListsAndReadsEntriesUnderTheirStoredNames) {
  std::string big;
  // Changing numbers rather than one repeated byte. At 300 KiB or more the entry cannot fit in
  // four pieces of 64 KiB (256 KiB), which is why more than 4 pieces are expected below.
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
  // The sink accepts the first piece (1 < 2) and refuses the second (2 < 2 is false), so a count
  // of 2 shows that no piece follows a refusal.
  EXPECT_FALSE(zip->read_entry(6, [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);
}

TEST_F(ZipArchiveTest, InputThatIsNoArchiveGivesNull) {
  EXPECT_EQ(ZipArchive::open(nullptr), nullptr);
  for (const std::string& bytes :
       {std::string(), std::string("PK\3\4 not really"), std::string(5000, 'x')}) {
    EXPECT_EQ(ZipArchive::open(env_.open_readable(dir_.write("bad.xlsx", bytes))), nullptr)
        << bytes.size();
  }
}

TEST_F(ZipArchiveTest, CorruptEntryFails) {
  std::string data(20000, 'a');
  std::optional<std::string> bytes = make_zip({{"a.txt", data}});
  ASSERT_TRUE(bytes);
  // Damage the compressed stream (it follows the 30-byte local header and the
  // 5-byte name), so that inflating or the checksum fails.
  std::string broken = *bytes;
  // Starts past the 35 bytes of header and name. The archive must still open, so the flipped bytes
  // have to stay clear of the directory at its end.
  for (size_t i = 40; i < 60 && i < broken.size(); ++i) broken[i] = static_cast<char>(~broken[i]);
  auto zip = ZipArchive::open(env_.open_readable(dir_.write("c.zip", broken)));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->read_entry(0), std::nullopt);
}

// Reads entry 0 whole through a reader; the pieces' largest size and the state.
struct Drained {
  // The state has no initializer; drain() sets it once reading has stopped.
  size_t bytes = 0, largest = 0;
  ZipEntryState state;
};
// Entry 0 must exist, since the reader is used without a null check. An entry refused on opening
// still yields a reader, whose first read() returns false, leaving both counts at 0.
Drained drain(ZipArchive& zip, const ZipLimits& limits) {
  Drained d;
  std::unique_ptr<ZipEntryReader> reader = zip.open_entry(0, limits);
  std::string piece;
  while (reader->read(piece)) {
    d.bytes += piece.size();
    d.largest = std::max(d.largest, piece.size());
  }
  EXPECT_FALSE(reader->read(piece));  // and stays at its end
  d.state = reader->state();
  return d;
}

TEST_F(ZipArchiveTest, EntriesAreReadWithinTheLimits) {
  std::string varied;
  // A fixed seed gives the same letters on every run, and uint32_t wraps around without undefined
  // behaviour. The letter comes from the upper bits: x = 1 gives 'a', then x = 1103527590 gives
  // 16838 % 26 = 16, 'q'. Such text compresses far less than 100 times, so it passes the ratio
  // limit.
  for (uint32_t x = 1; varied.size() < 50000; x = x * 1103515245 + 12345)
    varied += static_cast<char>('a' + (x >> 16) % 26);
  const std::string repeated(200000, 'a');  // inflates about 1000 times
  ZipLimits low;
  // Lies between the 50000 bytes of `varied` and the 150000 of three copies. `repeated` passes
  // under the default limits despite its ratio, because 200000 bytes are far below the default
  // ratio_from of 100 MiB.
  low.max_entry_size = 100000;
  low.ratio_from = 1000;
  low.max_ratio = 100;
  low.chunk_size = 4096;
  struct Row {
    std::string label, data;
    ZipLimits limits;
    uint32_t declared;  // 0: as written
    ZipEntryState want;
  } rows[] = {
      {"varied, low limits", varied, low, 0, ZipEntryState::kOk},
      {"repeated, default limits", repeated, ZipLimits(), 0, ZipEntryState::kOk},
      {"repeated past the ratio", repeated, low, 0, ZipEntryState::kTooLarge},
      {"declared past the cap", varied + varied + varied, low, 0, ZipEntryState::kTooLarge},
      {"declared small, inflates past the cap", varied + varied + varied, low, 1000,
       ZipEntryState::kTooLarge},
      {"declared small, within the cap", varied, low, 1000, ZipEntryState::kDamaged},
  };
  for (const Row& row : rows) {
    std::string bytes = make_zip({{"xl/a.xml", row.data}}).value_or("");
    // Changes the declared size but not the data. With 1000 declared, opening finds nothing to
    // refuse, so the verdict falls during reading: 150000 bytes break the cap, while 50000 stay
    // under it and merely contradict the declaration.
    if (row.declared) bytes = patch_zip(bytes, "xl/a.xml", ZipField::kSize, row.declared);
    auto zip = ZipArchive::open(env_.open_readable(dir_.write("l.zip", bytes)));
    ASSERT_NE(zip, nullptr) << row.label;
    Drained d = drain(*zip, row.limits);
    EXPECT_EQ(d.state, row.want) << row.label;
    EXPECT_LE(d.largest, row.limits.chunk_size) << row.label;
    if (row.want == ZipEntryState::kOk) {
      EXPECT_EQ(d.bytes, row.data.size()) << row.label;
    }
    if (row.want == ZipEntryState::kTooLarge) {
      // Pieces may be handed out before the limit is hit, but together they must not exceed the
      // cap.
      EXPECT_LE(d.bytes, row.limits.max_entry_size) << row.label;
    }
  }
}

TEST_F(ZipArchiveTest, AWrongChecksumIsFoundAtTheEntrysEnd) {
  // The data and its size stay intact, so the checksum alone is wrong and the fault shows when the
  // whole entry has been inflated.
  std::string bytes = patch_zip(make_zip({{"a.txt", std::string(100000, 'q')}}).value_or(""),
                                "a.txt", ZipField::kCrc, 0x12345678);
  auto zip = ZipArchive::open(env_.open_readable(dir_.write("crc.zip", bytes)));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(drain(*zip, ZipLimits()).state, ZipEntryState::kDamaged);
  EXPECT_EQ(zip->read_entry(0), std::nullopt);
  EXPECT_EQ(zip->open_entry(1), nullptr);
}

// A file whose reads run out of memory once it is armed.
class OutOfMemoryFile : public ReadableFile {
 public:
  explicit OutOfMemoryFile(std::unique_ptr<ReadableFile> file) : file_(std::move(file)) {}
  bool read_at(uint64_t offset, size_t n, std::string& out) override {
    if (*armed) throw std::bad_alloc();
    return file_->read_at(offset, n, out);
  }
  uint64_t size() const override { return file_->size(); }
  // Shared, so that a test can keep a copy and flip the switch after the file itself has moved
  // into the archive.
  std::shared_ptr<bool> armed = std::make_shared<bool>(false);

 private:
  std::unique_ptr<ReadableFile> file_;
};

TEST_F(ZipArchiveTest, RunningOutOfMemoryIsThrownPastLibzip) {
  const std::string path = dir_.write("m.zip", make_zip({{"a.txt", "abc"}}).value_or(""));
  // While the directory is read.
  auto file = std::make_unique<OutOfMemoryFile>(env_.open_readable(path));
  *file->armed = true;
  // Armed before opening, so the very first read throws; the exception must come out of open()
  // rather than turn into nullptr.
  EXPECT_THROW(ZipArchive::open(std::move(file)), std::bad_alloc);
  // While the entry is read.
  file = std::make_unique<OutOfMemoryFile>(env_.open_readable(path));
  // Copied before the move below, after which `file` is null and can no longer reach the switch.
  std::shared_ptr<bool> armed = file->armed;
  auto zip = ZipArchive::open(std::move(file));
  ASSERT_NE(zip, nullptr);
  *armed = true;
  std::string piece;
  // Opening the entry and reading it share one block, as either may be the first to touch the
  // file. The reader is local to it, so unwinding destroys it before the archive it refers to.
  EXPECT_THROW(
      {
        std::unique_ptr<ZipEntryReader> reader = zip->open_entry(0);
        while (reader && reader->read(piece)) {
        }
      },
      std::bad_alloc);
  // The archive is still whole afterwards.
  *armed = false;
  EXPECT_EQ(zip->read_entry(0), "abc");
}

}  // namespace
}  // namespace tallevo
