#include "platform/executor/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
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
TEST(ExecutorTest, RunsEachTaskOnceForkedOrQueued) {
  for (int threads : {1, 2, 8, 64}) {
    Executor executor(threads);
    TaskGroup group(executor);
    EXPECT_EQ(executor.threads(), threads);
    EXPECT_LE(executor.workers(), static_cast<size_t>(threads - 1));
    if (threads <= 8) {
      EXPECT_EQ(executor.workers(), static_cast<size_t>(threads - 1));
    }
    std::vector<std::atomic<int>> forked(100);
    group.run(forked.size(), [&](size_t i) { ++forked[i]; });
    for (size_t i = 0; i < forked.size(); ++i)
      EXPECT_EQ(forked[i], 1) << threads << " threads, task " << i;
    group.run(0, [](size_t) { FAIL() << "no task to run"; });

    std::vector<std::atomic<int>> queued(200);
    for (size_t i = 0; i < queued.size(); ++i) group.run([&queued, i] { ++queued[i]; });
    group.wait_below(4);
    group.wait();
    for (size_t i = 0; i < queued.size(); ++i)
      EXPECT_EQ(queued[i], 1) << threads << " threads, task " << i;

    for (size_t batch = 0; batch < 50; ++batch) {
      std::vector<std::atomic<int>> runs(batch % 7);
      group.run(runs.size(), [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], 1) << threads << " threads, batch " << batch << ", task " << i;
    }
  }
}

// Of the tasks that fail, the first in the order given passes its failure
// on, also when a later one fails first; the tasks before it all run, none
// twice; the group then runs new tasks again.
TEST(ExecutorTest, PassesOnTheFirstFailureInTheOrderGiven) {
  for (bool forked : {true, false}) {
    for (int threads : {1, 2, 8}) {
      const std::string row = (forked ? "forked, " : "queued, ") + std::to_string(threads);
      Executor executor(threads);
      TaskGroup group(executor);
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
        EXPECT_THROW(group.run(runs.size(), task), std::bad_alloc) << row;
      } else {
        for (size_t i = 0; i < runs.size(); ++i) group.run([&task, i] { task(i); });
        EXPECT_THROW(group.wait(), std::bad_alloc) << row;
      }
      for (size_t i = 0; i < runs.size(); ++i) {
        if (i <= 30) {
          EXPECT_EQ(runs[i], 1) << row << ", task " << i;
        }
        EXPECT_LE(runs[i], 1) << row << ", task " << i;
      }

      std::atomic<int> after{0};
      group.run([&after] { ++after; });
      group.wait();
      group.run(10, [&after](size_t) { ++after; });
      EXPECT_EQ(after, 11) << row;
    }
  }
}

// A task whose copy runs out of memory: the group cannot queue it.
struct CopyRunsOutOfMemory {
  CopyRunsOutOfMemory(std::shared_ptr<bool> armed) : armed(std::move(armed)) {}
  CopyRunsOutOfMemory(const CopyRunsOutOfMemory& other) : armed(other.armed) {
    if (*armed) throw std::bad_alloc();
  }
  void operator()(size_t) const {}
  std::shared_ptr<bool> armed;
};

// No thread outlives the executor: when tasks are still queued as it goes,
// after a failure, and when memory runs out while tasks are queued.
TEST(ExecutorTest, JoinsEveryThreadOnEveryPath) {
  const int at_rest = testing::threads_at_rest();
  for (int threads : {1, 2, 9}) {
    {
      Executor executor(threads);
      TaskGroup group(executor);
      EXPECT_THROW(group.run(20,
                             [](size_t i) {
                               if (i == 3) throw std::bad_alloc();
                             }),
                   std::bad_alloc);
      auto armed = std::make_shared<bool>(false);
      const std::function<void(size_t)> task = CopyRunsOutOfMemory(armed);
      *armed = true;
      if (threads > 1) {
        EXPECT_THROW(group.run(20, task), std::bad_alloc) << threads;
      }
      *armed = false;
      group.wait();  // nothing was queued
      for (int i = 0; i < 50; ++i) group.run([] { std::this_thread::yield(); });
    }
    EXPECT_EQ(testing::threads_settled_at(at_rest), at_rest) << threads;
  }
}

// Work nested in tasks never starves, also when every thread waits in a
// task: fork-joins inside fork-joins, handles awaited inside tasks, and a
// condition that only a queued task makes true.
TEST(ExecutorTest, NestedWorkEndsOnEveryThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    Executor executor(threads);
    std::atomic<int> leaves{0};
    executor.run(8, [&](size_t) {
      executor.run(8, [&](size_t) {
        TaskHandle inner(executor, [&] { executor.run(4, [&](size_t) { ++leaves; }); });
        inner.wait();
      });
    });
    EXPECT_EQ(leaves, 8 * 8 * 4) << threads;

    std::mutex mutex;
    bool set = false;
    TaskGroup group(executor);
    group.run([&] {
      const std::lock_guard lock(mutex);
      set = true;
    });
    executor.wait_until([&] {
      const std::lock_guard lock(mutex);
      return set;
    });
    group.wait();

    // A task on a worker that tells of its change goes on only once the
    // waiting thread has seen it.
    if (executor.workers() == 0) continue;
    std::atomic<bool> started{false}, told{false}, seen{false};
    group.run([&] {
      started = true;
      // Long enough for the waiting thread to sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      told = true;
      executor.changed();
      while (!seen) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    executor.wait_until([&] { return told.load(); });
    seen = true;
    group.wait();
  }
}

// A handle passes on what its task threw, drops a task that has not
// started when it goes, and gives each thread at work a slot of its own.
TEST(ExecutorTest, HandlesAndSlots) {
  for (int threads : {1, 2, 8}) {
    Executor executor(threads);
    EXPECT_EQ(executor.slot(), 0u);
    TaskHandle failing(executor, [] { throw std::length_error("handle"); });
    EXPECT_THROW(failing.wait(), std::length_error) << threads;
    {
      // Every thread busy, so that the handle's task cannot start.
      std::atomic<bool> release{false};
      TaskGroup busy(executor);
      for (size_t i = 0; i < executor.workers(); ++i)
        busy.run([&] {
          while (!release) std::this_thread::yield();
        });
      std::atomic<size_t> started{0};
      {
        TaskHandle dropped(executor, [&] { ++started; });
      }
      release = true;
      busy.wait();
      EXPECT_EQ(started, 0u) << threads;
    }
    std::vector<std::atomic<int>> in_slot(executor.slot_count());
    std::atomic<bool> shared{false};
    executor.run(200, [&](size_t) {
      const size_t slot = executor.slot();
      ASSERT_LT(slot, executor.slot_count());
      if (++in_slot[slot] != 1) shared = true;
      std::this_thread::yield();
      --in_slot[slot];
    });
    EXPECT_FALSE(shared) << threads;
  }
}

// Ranges cover the rows in order, nearly equal, four for each thread of
// several, one without an executor or with one thread, at most one a row.
TEST(RowRangesTest, SplitsRowsForTheThreads) {
  Executor one(1), three(3);
  const struct {
    const Executor* executor;
    size_t rows, count;
  } kCases[] = {{nullptr, 1000, 1}, {&one, 1000, 1}, {&three, 1000, 12},
                {&three, 5, 5},     {&three, 0, 1},  {&three, 13, 12}};
  for (const auto& c : kCases) {
    const RowRanges ranges(c.executor, c.rows);
    const std::string row = std::to_string(c.rows) + " rows, " + std::to_string(c.count);
    ASSERT_EQ(ranges.count(), c.count) << row;
    EXPECT_EQ(ranges.begin(0), 0u) << row;
    EXPECT_EQ(ranges.begin(ranges.count()), c.rows) << row;
    for (size_t r = 0; r < ranges.count(); ++r) {
      const size_t size = ranges.begin(r + 1) - ranges.begin(r);
      EXPECT_LE(size, c.rows / c.count + 1) << row << ", range " << r;
      EXPECT_GE(size, c.rows / c.count) << row << ", range " << r;
    }
  }
  std::vector<std::atomic<int>> seen(1000);
  for_ranges(&three, seen.size(), [&](size_t, size_t begin, size_t end) {
    for (size_t r = begin; r < end; ++r) ++seen[r];
  });
  for (size_t r = 0; r < seen.size(); ++r) ASSERT_EQ(seen[r], 1) << r;
}

}  // namespace
}  // namespace tallevo
