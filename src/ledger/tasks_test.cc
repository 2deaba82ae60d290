/*
 * Runs TaskPool with one and with several threads, checking that tasks run once, that exceptions
 * reach the caller of run(), and that a pool stays usable afterwards. Counters are atomic because
 * tasks may run at the same time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

#include "ledger/ledger_internal.h"

namespace tallevo {
namespace {

using namespace ledger_internal;

TEST(TaskPoolTest, RunsEveryTaskOnceOnAnyNumberOfThreads) {
  for (int threads : {1, 2, 8, 64}) {
    TaskPool pool(threads);
    std::vector<std::atomic<int>> runs(100);
    pool.run(runs.size(), [&](size_t i) { ++runs[i]; });
    for (size_t i = 0; i < runs.size(); ++i)
      EXPECT_EQ(runs[i], 1) << threads << " threads, task " << i;
    // An empty batch must return without calling the task.
    pool.run(0, [](size_t) { FAIL() << "no task to run"; });
  }
}

TEST(TaskPoolTest, ATaskThatRunsOutOfMemoryEndsTheCallWithBadAlloc) {
  for (int threads : {1, 2, 8}) {
    TaskPool pool(threads);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(40,
                          [&](size_t i) {
                            ++ran;
                            if (i == 20) throw std::bad_alloc();
                          }),
                 std::bad_alloc)
        << threads << " threads";
    // Tasks 0 to 19 must have run as well as the throwing task 20, which makes at least 21.
    EXPECT_GE(ran, 21) << threads << " threads";
  }
}

TEST(TaskPoolTest, RunsBatchAfterBatchAndGoesOnAfterAFailedOne) {
  for (int threads : {1, 2, 8}) {
    TaskPool pool(threads);
    for (size_t batch = 0; batch < 50; ++batch) {
      // Sizes cycle through 0 to 6, so empty batches occur between filled ones.
      std::vector<std::atomic<int>> runs(batch % 7);
      pool.run(runs.size(), [&](size_t i) { ++runs[i]; });
      for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], 1) << threads << " threads, batch " << batch << ", task " << i;
      // Only batches 3, 13, 23, 33 and 43 go on to the failing run.
      if (batch % 10 != 3) continue;
      // Of two failing tasks, the lower one's exception comes out.
      EXPECT_THROW(pool.run(30,
                            [&](size_t i) {
                              if (i == 25) throw std::length_error("later");
                              // The exception types differ, so a bad_alloc can only come from task
                              // 12.
                              if (i == 12) throw std::bad_alloc();
                            }),
                   std::bad_alloc)
          << threads << " threads, batch " << batch;
    }
  }
}

}  // namespace
}  // namespace tallevo
