#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pipeline {
namespace {

TEST(Pipeline, ResultsComeBackInOrderWithinWindowAndBudget) {
  OrderedQueue<int, int> q(3, 100);
  EXPECT_TRUE(q.HasRoomFor(1000));  // nothing in flight: any cost is let through
  q.Push(0, [] { return 0; }, 1000);
  EXPECT_FALSE(q.HasRoomFor(1));    // over the budget now
  EXPECT_EQ(q.Pop().result->get(), 0);
  std::atomic<int> started{0};
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(q.HasRoomFor(30));
    // Later items finish first; results still come back in order.
    q.Push(i, [i, &started] {
      ++started;
      std::this_thread::sleep_for(std::chrono::milliseconds(30 - 10 * i));
      return i * 10;
    }, 30);
  }
  EXPECT_FALSE(q.HasRoom());        // window of 3 full
  q.Push(4);                        // items without work do not count
  for (int i = 1; i <= 3; ++i) {
    auto slot = q.Pop();
    EXPECT_EQ(slot.item, i);
    EXPECT_EQ(slot.result->get(), i * 10);
  }
  auto last = q.Pop();
  EXPECT_EQ(last.item, 4);
  EXPECT_FALSE(last.result.has_value());
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(started.load(), 3);
}

// One thread means no worker at all: jobs run inside Submit on the caller.
TEST(Pipeline, OneThreadRunsJobsInline) {
  for (size_t threads : {0, 1, 3}) {
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), std::max<size_t>(threads, 1));
    std::atomic<bool> done{false};
    std::thread::id ran_on;
    pool.Submit([&] {
      ran_on = std::this_thread::get_id();
      done = true;
    });
    if (threads <= 1) {
      EXPECT_TRUE(done.load());
      EXPECT_EQ(ran_on, std::this_thread::get_id());
    }
    while (!done) std::this_thread::yield();
    if (threads > 1) {
      EXPECT_NE(ran_on, std::this_thread::get_id());
    }
  }
}

}  // namespace
}  // namespace pipeline
