// The task queue: every task handed in runs once, at most `lanes` at a
// time (in the order handed in with one), on the threads that found a lane
// free; handing in never waits for the queue; Wait returns once the task
// has run.
#include "pipeline/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pipeline {
namespace {

struct Counted final : TaskQueue::Task {
  std::atomic<int>* running = nullptr;
  std::atomic<int>* most = nullptr;
  std::mutex* mu = nullptr;
  std::vector<size_t>* order = nullptr;  // the order tasks ran in
  size_t id = 0;
  int runs = 0;
  std::atomic<bool> done{false};
  void Run() noexcept override {
    const int now = running->fetch_add(1) + 1;
    for (int m = most->load(); now > m && !most->compare_exchange_weak(m, now);) {
    }
    {
      std::lock_guard<std::mutex> lock(*mu);
      order->push_back(id);
    }
    ++runs;
    std::this_thread::sleep_for(std::chrono::microseconds(id % 5 == 0 ? 50 : 0));
    done = true;
    running->fetch_sub(1);
  }
};

TEST(TaskQueueTest, EveryTaskRunsOnceAtMostLanesAtATimeAndInOrderInOneLane) {
  for (int lanes : {1, 2}) {
    SCOPED_TRACE(lanes);
    constexpr size_t kThreads = 6, kEach = 200;
    TaskQueue queue(lanes);
    std::atomic<int> running{0}, most{0};
    std::mutex mu;
    std::vector<size_t> order;
    std::vector<std::unique_ptr<Counted>> tasks;
    for (size_t i = 0; i < kThreads * kEach; ++i) {
      auto t = std::make_unique<Counted>();
      t->running = &running, t->most = &most, t->mu = &mu, t->order = &order, t->id = i;
      tasks.push_back(std::move(t));
    }
    std::vector<std::thread> threads;
    for (size_t k = 0; k < kThreads; ++k)
      threads.emplace_back([&, k] {
        for (size_t i = 0; i < kEach; ++i) queue.Hand(*tasks[k * kEach + i]);
      });
    // The committing thread waits for every task in turn, while they run.
    for (size_t k = 0; k < kThreads; ++k)
      for (size_t i = 0; i < kEach; i += 37) {
        // A task can be waited for only once handed in.
        while (true) {
          {
            std::lock_guard<std::mutex> lock(mu);
            if (tasks[k * kEach + i]->runs > 0) break;
          }
          std::this_thread::yield();
        }
        queue.Wait(*tasks[k * kEach + i]);
        EXPECT_TRUE(tasks[k * kEach + i]->done.load());
      }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(most.load(), lanes);
    ASSERT_EQ(order.size(), tasks.size());
    // With one lane each thread's tasks ran in the order it handed them in
    // (with two, one lane may record a task's start after the other has
    // run several later ones).
    std::vector<size_t> next(kThreads, 0);
    for (size_t id : order) {
      const size_t k = id / kEach;
      if (lanes == 1) {
        EXPECT_EQ(id, k * kEach + next[k]);
      }
      ++next[k];
    }
    for (const auto& t : tasks) EXPECT_EQ(t->runs, 1);
  }
}

// A task handed in while every lane is taken does not wait for one: a
// thread already at it runs it too. Wait returns once it has run, even when
// a later task in the other lane finished first.
TEST(TaskQueueTest, HandingInWhileTheLanesAreTakenReturnsAtOnceAndWaitWaitsForTheTask) {
  struct Gate final : TaskQueue::Task {
    std::atomic<bool> entered{false}, open{false};
    void Run() noexcept override {
      entered = true;
      while (!open) std::this_thread::yield();
    }
  };
  struct Note final : TaskQueue::Task {
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    void Run() noexcept override {
      ran_on = std::this_thread::get_id();
      ran = true;
    }
  };
  for (int lanes : {1, 2}) {
    SCOPED_TRACE(lanes);
    TaskQueue queue(lanes);
    std::vector<std::unique_ptr<Gate>> gates;
    std::vector<std::thread> holders;
    std::vector<std::thread::id> holder_ids(static_cast<size_t>(lanes));
    for (int l = 0; l < lanes; ++l) {
      gates.push_back(std::make_unique<Gate>());
      holders.emplace_back([&, l] {
        holder_ids[static_cast<size_t>(l)] = std::this_thread::get_id();
        queue.Hand(*gates[static_cast<size_t>(l)]);
      });
      while (!gates.back()->entered) std::this_thread::yield();
    }
    Note queued, third;
    queue.Hand(queued);  // returns although every lane is held
    EXPECT_FALSE(queued.ran.load());
    std::thread waiter([&] {
      queue.Wait(queued);
      EXPECT_TRUE(queued.ran.load());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The last lane first: what it runs next is the queued task, while the
    // first lane's gate is still running.
    gates.back()->open = true;
    if (lanes == 2) {
      while (!queued.ran) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    gates.front()->open = true;
    waiter.join();
    for (std::thread& t : holders) t.join();
    EXPECT_EQ(queued.ran_on, holder_ids.back());
    // Idle again: a task handed in runs at once, on the thread handing it in.
    queue.Hand(third);
    EXPECT_TRUE(third.ran.load());
    EXPECT_EQ(third.ran_on, std::this_thread::get_id());
    queue.Wait(third);  // already run: returns at once
  }
}

}  // namespace
}  // namespace pipeline
