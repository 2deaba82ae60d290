#include "xlsximport/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/test_env.h"

namespace tallevo::xlsximport {
namespace {

// Every task runs once, with threads or on the caller alone; the failure
// that wait() passes on is the first task's in the order given, whichever
// thread met it first; no thread outlives the pool, also when tasks are
// still queued as it goes.
TEST(WorkPoolTest, RunsEachTaskAndPassesOnTheFirstFailure) {
  const int at_rest = testing::threads_at_rest();
  for (int workers : {0, 1, 8}) {
    std::vector<std::atomic<int>> runs(200);
    {
      WorkPool pool(workers);
      EXPECT_EQ(pool.workers(), static_cast<size_t>(workers));
      for (size_t i = 0; i < runs.size(); ++i) pool.run([&runs, i] { ++runs[i]; });
      pool.wait_below(4);
      pool.wait();
      for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << workers << " " << i;

      std::atomic<bool> later_failed{false};
      for (int i = 0; i < 100; ++i) {
        pool.run([i, &later_failed] {
          if (i == 60) {
            later_failed = true;
            throw std::runtime_error("60");
          }
          if (i == 30) {
            // The later task fails first where it can.
            for (int spin = 0; spin < 1000 && !later_failed; ++spin) std::this_thread::yield();
            throw std::runtime_error("30");
          }
        });
      }
      try {
        pool.wait();
        ADD_FAILURE() << "no failure passed on";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "30") << workers;
      }
      // After the failure the pool runs new tasks again.
      std::atomic<int> after{0};
      pool.run([&after] { ++after; });
      pool.wait();
      EXPECT_EQ(after.load(), 1);
      for (int i = 0; i < 50; ++i) pool.run([] { std::this_thread::yield(); });
    }
    EXPECT_EQ(testing::threads_settled_at(at_rest), at_rest) << workers;
  }
}

}  // namespace
}  // namespace tallevo::xlsximport
