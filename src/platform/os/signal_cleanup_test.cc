#include "platform/os/signal_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/os/env.h"
#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

// Runs `body` in a child process with the handlers installed, then raises
// `signal_number` there; returns the child's exit status (-1 when it did not
// exit by itself).
int exit_status_after(int signal_number, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_signal_cleanup();
    body();
    ::raise(signal_number);
    ::_exit(0);  // reached only when the signal was not handled
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SignalCleanupTest, RemovesTheRegisteredPathsAndExitsWith128PlusTheSignal) {
  const std::pair<int, int> rows[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [signal_number, status] : rows) {
    testing::ScratchDir dir;
    auto env = new_posix_env();
    const std::string kept = dir.write("kept.xlsx", "not registered");
    EXPECT_EQ(exit_status_after(signal_number,
                                [&] {
                                  // Leaked on purpose: the signal ends the process with them.
                                  new RemoveOnSignal(dir.file("staging"));
                                  ::mkdir(dir.file("staging").c_str(), 0700);
                                  new RemoveOnSignal(dir.file("staging/part"));
                                  env->write_file(dir.file("staging/part"), "x");
                                  RemoveOnSignal gone(dir.file("unregistered"));
                                }),
              status)
        << signal_number;
    EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{"kept.xlsx"}) << signal_number;
  }
}

TEST(SignalCleanupTest, NamedTemporaryFilesGoWithTheSignal) {
  // A file linked beside its target, and the named fallback's hidden file.
  for (bool unnamed : {true, false}) {
    testing::ScratchDir dir;
    auto env = new_posix_env(unnamed);
    EXPECT_EQ(exit_status_after(SIGTERM,
                                [&] {
                                  auto* file =
                                      env->create_temp_file(dir.path(), 0644, nullptr).release();
                                  if (!file || !file->append("x")) ::_exit(2);
                                  if (unnamed && !file->link_as(dir.file(".out.tmp"))) ::_exit(3);
                                  if (env->list_dir(dir.path()).size() != 1) ::_exit(4);
                                }),
              143)
        << unnamed;
    EXPECT_EQ(env->list_dir(dir.path()), std::vector<std::string>{}) << unnamed;
  }
}

// A signal during a hold ends the process, cleaning up, when the last
// hold goes, whichever thread it arrives on.
TEST(SignalCleanupTest, AHeldSignalEndsTheProcessWhenTheLastHoldGoes) {
  testing::ScratchDir dir;
  auto env = new_posix_env();
  const std::string marks = dir.file("marks");
  auto mark = [&](const char* text) {
    std::string done = env->read_file(marks).value_or("");
    env->write_file(marks, done + text);
  };
  EXPECT_EQ(exit_status_after(SIGTERM,
                              [&] {
                                new RemoveOnSignal(dir.file("staging"));
                                env->write_file(dir.file("staging"), "x");
                                {
                                  HoldSignals outer;
                                  {
                                    HoldSignals inner;
                                    std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
                                    mark("a");
                                  }
                                  mark("b");
                                }
                                mark("c");  // not reached
                              }),
            143);
  EXPECT_EQ(env->read_file(marks), "ab");
  EXPECT_FALSE(env->file_exists(dir.file("staging")));
}

}  // namespace
}  // namespace tallevo
