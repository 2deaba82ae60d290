/*
 * Exercises the POSIX Env on real files, together with the path helpers, the processor count and
 * the batch dialogs. The file tests work in a scratch folder of their own and look at results
 * through the same Env, so a lock or a temporary file shows up as a name in the folder listing.
 * Some tests change the state of the whole process, such as its alarm or its processor affinity,
 * and put it back before they end.
 */
#include "platform/os/env.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "platform/dialogs/dialogs.h"
#include "platform/os/process.h"
#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

TEST(PathTest, SplitsNamesAndExtensions) {
  // The period in the folder "a.b" must not count as the start of an extension, here or when one
  // is added to "/a.b/f" below.
  EXPECT_EQ(path_extension("/a.b/FACTURI.XML"), "XML");
  EXPECT_EQ(path_extension("/a.b/facturi"), "");
  EXPECT_EQ(path_extension("x.tar.xmlx"), "xmlx");
  EXPECT_EQ(path_with_extension("/a.b/f.xls", "xlsx"), "/a.b/f.xlsx");
  EXPECT_EQ(path_with_extension("/a.b/f", "DBF"), "/a.b/f.DBF");
  EXPECT_EQ(path_folder("/x/y/f.xlsx"), "/x/y");
  EXPECT_EQ(path_join("/x/", "f"), "/x/f");
}

TEST(PosixEnvTest, ReadsAtOffsets) {
  testing::ScratchDir dir;
  auto env = new_posix_env();
  std::string p = dir.write("f.bin", "0123456789");
  auto f = env->open_readable(p);
  ASSERT_TRUE(f);
  std::string out;
  // Only three bytes are left after offset 7, so a short read is a success, not an error.
  ASSERT_TRUE(f->read_at(7, 8192, out));
  EXPECT_EQ(out, "789");
  ASSERT_TRUE(f->read_at(20, 4, out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(env->open_readable(dir.path()), nullptr);
}

TEST(PosixEnvTest, WritesFilesInPieces) {
  testing::ScratchDir dir;
  auto env = new_posix_env();
  std::unique_ptr<TempFile> out = env->create_temp_file(dir.path(), 0644, nullptr);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->append("abc"));
  EXPECT_TRUE(out->append(std::string(100000, 'x')));
  EXPECT_TRUE(out->close());
  // The file may have no name until now; close() ended the writes but left it open, so it can
  // still be linked.
  ASSERT_TRUE(out->link_as(dir.file("w.bin")));
  // Must run while `out` lives: without rename_to(), the name goes with the object.
  EXPECT_EQ(env->read_file(dir.file("w.bin")), "abc" + std::string(100000, 'x'));
  EXPECT_EQ(env->create_temp_file(dir.file("no/such/folder"), 0644, nullptr), nullptr);
  testing::FaultyEnv faulty(*env);
  faulty.fail = {"create_temp_file"};
  EXPECT_EQ(faulty.create_temp_file(dir.path(), 0644, nullptr), nullptr);
}

TEST(PosixEnvTest, RefusesAnythingButARegularFileAtOnce) {
  testing::ScratchDir dir;
  auto env = new_posix_env();
  const std::string fifo = dir.file("export.xml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block an ordinary open for ever: the alarm
  // ends the test instead.
  ::alarm(20);
  for (const std::string& path : {fifo, dir.path(), std::string("/dev/null")}) {
    EXPECT_EQ(env->open_readable(path), nullptr) << path;
    EXPECT_EQ(env->read_file(path), std::nullopt) << path;
  }
  ::alarm(0);
  // A regular file reads as before, blocking reads and all.
  const std::string file = dir.write("f.xml", "<Facturi/>");
  EXPECT_EQ(env->read_file(file), "<Facturi/>");
}

// What taskset or a container's cpuset leaves the process, not the
// machine's count.
TEST(ProcessTest, CountsTheProcessorsOfTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(available_processors(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  // Picks a processor from the current mask, as the kernel refuses a mask without one that the
  // process may use.
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(available_processors(), 1);
  // Restores the mask, or the rest of the program's tests would run on one processor.
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(PosixEnvTest, TellsOneFileUnderTwoNames) {
  testing::ScratchDir dir;
  auto env = new_posix_env();
  const std::string a = dir.write("a.xlsx", "a");
  const std::string b = dir.write("b.xlsx", "a");
  ASSERT_EQ(::link(a.c_str(), dir.file("hard.xlsx").c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), dir.file("soft.xlsx").c_str()), 0);
  EXPECT_TRUE(env->same_file(a, a));
  EXPECT_TRUE(env->same_file(a, dir.file("hard.xlsx")));
  EXPECT_TRUE(env->same_file(dir.file("soft.xlsx"), a));
  EXPECT_TRUE(env->same_file(a, dir.path() + "/./a.xlsx"));
  EXPECT_FALSE(env->same_file(a, b));
  // A missing file is not even the same as itself, since neither path can be looked up.
  EXPECT_FALSE(env->same_file(dir.file("none.xlsx"), dir.file("none.xlsx")));
}

// The lock goes with its holder, in this process or another, and leaves
// no file behind; a file that a killed holder left is taken over.
TEST(PosixEnvTest, LocksANameForOneHolderAtATime) {
  using std::chrono::milliseconds;
  testing::ScratchDir dir;
  auto env = new_posix_env();
  const std::string name = dir.file("t.dbf");
  {
    FileLockAttempt first = env->lock_file(name, milliseconds(0));
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{".t.dbf.lock"});
    // Conflicts even within one process, because flock() belongs to the open file and each attempt
    // opens the lock file anew.
    FileLockAttempt second = env->lock_file(name, milliseconds(20));
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.busy);
    // Another name has its own lock file. This lock goes at the end of the statement.
    EXPECT_TRUE(env->lock_file(dir.file("u.dbf"), milliseconds(0)).lock);
  }
  EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{});

  // Stands for the file of a killed holder: it exists, but nobody has it locked.
  dir.write(".t.dbf.lock", "");
  EXPECT_TRUE(env->lock_file(name, milliseconds(0)).lock);
  EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{});

  // Another process holds it for a while; the wait outlasts it.
  int ready[2];
  // The child writes its byte only once it holds the lock, so the parent's checks cannot run too
  // early.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    FileLockAttempt held = env->lock_file(name, milliseconds(0));
    if (!held.lock || ::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::usleep(200 * 1000);
    // _exit() runs no destructors, so without this the lock file would stay behind.
    held.lock.reset();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(env->lock_file(name, milliseconds(0)).busy);
  // Ten seconds leave ample room for the child's 200 ms; the lock is dropped at once.
  EXPECT_TRUE(env->lock_file(name, std::chrono::seconds(10)).lock);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{});

  // The lock file cannot be made without its folder, which must not be reported as another holder.
  FileLockAttempt nowhere = env->lock_file(dir.file("no/such/t.dbf"), milliseconds(0));
  EXPECT_FALSE(nowhere.lock);
  EXPECT_FALSE(nowhere.busy);
}

TEST(BatchDialogsTest, PrintsBoxesByIcon) {
  std::ostringstream out, err;
  auto d = new_batch_dialogs(out, err, {"/a.xml"});
  // The carriage return is dropped in the output. Information goes to `out`, warnings and stops to
  // `err`.
  d->message_box("a\r\nb", Icon::kInformation, "Tallevo");
  d->message_box("w", Icon::kWarning, "Tallevo");
  d->message_box("s", Icon::kStop, "Eroare");
  EXPECT_EQ(out.str(), "Tallevo: a\nb\n");
  EXPECT_EQ(err.str(), "Tallevo: w\nEroare: s\n");
  EXPECT_EQ(d->open_file({}), "/a.xml");
  // The one path given was used up by the call before, so the answer is empty.
  EXPECT_EQ(d->open_file({}), "");
}

}  // namespace
}  // namespace tallevo
