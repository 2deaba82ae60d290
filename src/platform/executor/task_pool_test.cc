#include "platform/executor/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_env.h"

namespace tallevo {
namespace {

// Every task runs once, forked and joined or queued, with threads or on the
// caller alone, batch after batch.
TEST(TaskPoolTest, RunsEachTaskOnceForkedOrQueued) {
  for (int threads : {1, 2, 8, 64}) {
    TaskPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    EXPECT_LE(pool.workers(), static_cast<size_t>(threads - 1));
    if (threads <= 8) {
      EXPECT_EQ(pool.workers(), static_cast<size_t>(threads - 1));
    }
    std::vector<std::atomic<int>> forked(100);
    pool.run(forked.size(), [&](size_t i) { ++forked[i]; });
    for (size_t i = 0; i < forked.size(); ++i)
      EXPECT_EQ(forked[i], 1) << threads << " threads, task " << i;
    pool.run(0, [](size_t) { FAIL() << "no task to run"; });

    std::vector<std::atomic<int>> queued(200);
    for (size_t i = 0; i < queued.size(); ++i) pool.run([&queued, i] { ++queued[i]; });
    pool.wait_below(4);
    pool.wait();
    for (size_t i = 0; i < queued.size(); ++i)
      EXPECT_EQ(queued[i], 1) << threads << " threads, task " << i;

    for (size_t batch = 0; batch < 50; ++batch) {
      std::vector<std::atomic<int>> runs(batch % 7);
      pool.run(runs.size(), [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], 1) << threads << " threads, batch " << batch << ", task " << i;
    }
  }
}

// Of the tasks that fail, the first in the order given passes its failure
// on, also when a later one fails first; the tasks before it all run, none
// twice; the pool then runs new tasks again.
TEST(TaskPoolTest, PassesOnTheFirstFailureInTheOrderGiven) {
  for (bool forked : {true, false}) {
    for (int threads : {1, 2, 8}) {
      const std::string row = (forked ? "forked, " : "queued, ") + std::to_string(threads);
      TaskPool pool(threads);
      std::vector<std::atomic<int>> runs(100);
      std::atomic<bool> later_failed{false};
      auto task = [&](size_t i) {
        ++runs[i];
        if (i == 60) {
          later_failed = true;
          throw std::length_error("60");
        }
        if (i == 30) {
          // The later task fails first where it can.
          for (int spin = 0; spin < 1000 && !later_failed; ++spin) std::this_thread::yield();
          throw std::bad_alloc();
        }
      };
      if (forked) {
        EXPECT_THROW(pool.run(runs.size(), task), std::bad_alloc) << row;
      } else {
        for (size_t i = 0; i < runs.size(); ++i) pool.run([&task, i] { task(i); });
        EXPECT_THROW(pool.wait(), std::bad_alloc) << row;
      }
      for (size_t i = 0; i < runs.size(); ++i) {
        if (i <= 30) {
          EXPECT_EQ(runs[i], 1) << row << ", task " << i;
        }
        EXPECT_LE(runs[i], 1) << row << ", task " << i;
      }

      std::atomic<int> after{0};
      pool.run([&after] { ++after; });
      pool.wait();
      pool.run(10, [&after](size_t) { ++after; });
      EXPECT_EQ(after, 11) << row;
    }
  }
}

// A task whose copy runs out of memory: the pool cannot queue it.
struct CopyRunsOutOfMemory {
  CopyRunsOutOfMemory(std::shared_ptr<bool> armed) : armed(std::move(armed)) {}
  CopyRunsOutOfMemory(const CopyRunsOutOfMemory& other) : armed(other.armed) {
    if (*armed) throw std::bad_alloc();
  }
  void operator()(size_t) const {}
  std::shared_ptr<bool> armed;
};

// No thread outlives the pool: when tasks are still queued as it goes,
// after a failure, and when memory runs out while tasks are queued.
TEST(TaskPoolTest, JoinsEveryThreadOnEveryPath) {
  const int at_rest = testing::threads_at_rest();
  for (int threads : {1, 2, 9}) {
    {
      TaskPool pool(threads);
      EXPECT_THROW(pool.run(20,
                            [](size_t i) {
                              if (i == 3) throw std::bad_alloc();
                            }),
                   std::bad_alloc);
      auto armed = std::make_shared<bool>(false);
      const std::function<void(size_t)> task = CopyRunsOutOfMemory(armed);
      *armed = true;
      if (threads > 1) {
        EXPECT_THROW(pool.run(20, task), std::bad_alloc) << threads;
      }
      *armed = false;
      pool.wait();  // nothing was queued
      for (int i = 0; i < 50; ++i) pool.run([] { std::this_thread::yield(); });
    }
    EXPECT_EQ(testing::threads_settled_at(at_rest), at_rest) << threads;
  }
}

}  // namespace
}  // namespace tallevo
