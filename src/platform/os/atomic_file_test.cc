/*
 * Saves workbooks into a scratch folder through the real file system and then checks three things:
 * the result of the commit, the content at the target, and the full listing of the folder. The
 * listing is what shows a leftover hidden file. Links, file permissions and injected failures each
 * get a test of their own.
 */
#include "platform/os/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::string target() const { return dir_.file("facturi_mirun.xlsx"); }
  std::vector<std::string> folder() { return env_->list_dir(dir_.path()); }
  bool save(const std::string& data) {
    AtomicFile out(*env_, target());
    return out.ok() && out.append(data) && out.commit();
  }

  testing::ScratchDir dir_;
  testing::ScratchDir outside_;
  std::unique_ptr<Env> env_ = new_posix_env();
};

TEST_F(AtomicFileTest, NothingIsNamedBeforeTheCommitAndTheNewFileIsReadableByAll) {
  // The mode asked for is reduced by the umask, so it is fixed at 022 to make 0644 the expected
  // result whatever the caller's setting, and put back afterwards.
  const mode_t mask = ::umask(022);
  {
    AtomicFile out(*env_, target());
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out.append("new"));
    EXPECT_EQ(folder(), std::vector<std::string>{});
    ASSERT_TRUE(out.commit());
  }
  ::umask(mask);
  EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"});
  struct stat st;
  ASSERT_EQ(::lstat(target().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(env_->read_file(target()), "new");
  // Dropped without a commit: nothing stays.
  { AtomicFile unsaved(*env_, dir_.file("other.xlsx")); }
  EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"});
}

TEST_F(AtomicFileTest, NeverWritesThroughASymbolicLink) {
  // Links planted at the hidden names that a clock would give, all dangling
  // into another folder; and the target itself a link to a file there.
  const std::string victim = outside_.write("victim.xlsx", "not ours");
  auto now = static_cast<unsigned long long>(env_->now().time_since_epoch().count());
  for (int i = 0; i < 50; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, ".facturi_mirun.xlsx.%llx.tmp", now + i);
    // Nothing exists at the far end of these links, so a write that followed one would create a
    // file in outside_, where the listing below would show it.
    fs::create_symlink(outside_.file(std::string("planted") + std::to_string(i)), dir_.file(name));
  }
  fs::create_symlink(victim, target());
  ASSERT_TRUE(save("new"));
  EXPECT_FALSE(fs::is_symlink(target()));
  EXPECT_EQ(env_->read_file(target()), "new");
  EXPECT_EQ(env_->read_file(victim), "not ours");
  EXPECT_EQ(env_->list_dir(outside_.path()), std::vector<std::string>{"victim.xlsx"});
  EXPECT_EQ(folder().size(), 51u);  // the planted links and the workbook

  // A TempFile refuses a name that a link holds, dangling or not.
  std::unique_ptr<TempFile> file = env_->create_temp_file(dir_.path(), 0644, nullptr);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->append("x") && file->close());
  const std::string planted = dir_.file(".link");
  fs::create_symlink(outside_.file("made"), planted);
  EXPECT_FALSE(file->link_as(planted));
  // exists() follows links, so it would see a file created through the planted one.
  EXPECT_FALSE(fs::exists(outside_.file("made")));
}

// Runs `save` in a child process as the unprivileged user 65534.
bool save_as_nobody(const std::function<bool()>& save) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first: once the user is no longer root, setgid() would be refused. The
    // && chain keeps save() from running with privileges still in place.
    const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && save();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(AtomicFileTest, AReadOnlyFileIsNeverReplaced) {
  // Rows saved as root test the missing write bits, since access() would let root through. In 0464
  // the group may write but the owner may not; the saving user is the owner, so the owner's bits
  // decide and the file stays.
  struct Row {
    mode_t mode;
    bool as_nobody;  // the file owned by and saved as another user
    bool replaced;
  } rows[] = {
      {0444, false, false}, {0400, false, false}, {0644, false, true}, {0600, false, true},
      {0444, true, false},  {0464, true, false},  {0644, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + (row.as_nobody ? " as another user" : ""));
    if (row.as_nobody && ::geteuid() != 0) continue;  // only root can become another user
    // Starts each row without the file, so the mode and owner set for the row before do not carry
    // over.
    fs::remove(target());
    env_->write_file(target(), "old");
    ASSERT_EQ(::chmod(target().c_str(), row.mode), 0);
    bool saved;
    if (row.as_nobody) {
      ASSERT_EQ(::chown(target().c_str(), 65534, 65534), 0);
      // Creating and renaming need write permission on the folder, not on the file. Opening it to
      // all leaves the target's own mode as the reason for a refusal.
      ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
      saved = save_as_nobody([&] { return save("new"); });
    } else {
      saved = save("new");
    }
    EXPECT_EQ(saved, row.replaced);
    EXPECT_EQ(env_->read_file(target()), row.replaced ? "new" : "old");
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"});
  }
}

TEST_F(AtomicFileTest, EachFailedStepLeavesTheOldFileAndNothingElse) {
  testing::FaultyEnv faulty(*env_);
  // Listed in the order a save reaches them. Failing at rename_file is the latest case: the hidden
  // name already exists by then and must be gone again when the folder is listed.
  for (const char* op : {"create_temp_file", "write", "sync", "link", "rename_file"}) {
    env_->write_file(target(), "old");
    faulty.fail = {op};
    {
      // The inner block destroys the file before the checks, so they see the folder as it is after
      // the destructor has run.
      AtomicFile out(faulty, target());
      EXPECT_FALSE(out.ok() && out.append("new") && out.commit()) << op;
    }
    EXPECT_EQ(env_->read_file(target()), "old") << op;
    EXPECT_EQ(folder(), std::vector<std::string>{"facturi_mirun.xlsx"}) << op;
  }
}

}  // namespace
}  // namespace tallevo
