// The worker pool: jobs on its threads, or inline with one.
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pipeline {
namespace {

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
