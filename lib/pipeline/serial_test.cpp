// The serial queue: every task handed in runs once, one at a time, in the
// order handed in, on the thread that found the queue idle; handing in
// never waits for the queue; Wait returns once the task has run.
#include "pipeline/serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace pipeline {
namespace {

struct Counted final : Serial::Task {
  std::atomic<int>* running = nullptr;
  std::atomic<bool>* overlap = nullptr;
  std::vector<size_t>* order = nullptr;  // written only while running, so one at a time
  size_t id = 0;
  int runs = 0;
  std::thread::id ran_on;
  void Run() noexcept override {
    if (running->fetch_add(1) != 0) *overlap = true;
    ++runs;
    ran_on = std::this_thread::get_id();
    order->push_back(id);
    std::this_thread::sleep_for(std::chrono::microseconds(id % 5 == 0 ? 50 : 0));
    running->fetch_sub(1);
  }
};

TEST(SerialTest, EveryTaskRunsOnceAndOneAtATimeInTheOrderHandedIn) {
  constexpr size_t kThreads = 6, kEach = 200;
  Serial serial;
  std::atomic<int> running{0};
  std::atomic<bool> overlap{false};
  std::vector<size_t> order;
  std::vector<std::unique_ptr<Counted>> tasks;
  for (size_t i = 0; i < kThreads * kEach; ++i) {
    auto t = std::make_unique<Counted>();
    t->running = &running, t->overlap = &overlap, t->order = &order, t->id = i;
    tasks.push_back(std::move(t));
  }
  std::vector<std::thread> threads;
  for (size_t k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      for (size_t i = 0; i < kEach; ++i) serial.Hand(*tasks[k * kEach + i]);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlap.load());
  ASSERT_EQ(order.size(), tasks.size());
  // Each thread's tasks in the order it handed them in.
  std::vector<size_t> next(kThreads, 0);
  for (size_t id : order) {
    const size_t k = id / kEach;
    EXPECT_EQ(id, k * kEach + next[k]);
    ++next[k];
  }
  for (const auto& t : tasks) EXPECT_EQ(t->runs, 1);
}

// A task handed in while another runs does not wait for it: the thread
// already running the queue runs it too. Wait returns once it has run.
TEST(SerialTest, HandingInWhileTheQueueRunsReturnsAtOnceAndWaitWaitsForTheTask) {
  struct Gate final : Serial::Task {
    std::atomic<bool> entered{false}, open{false};
    void Run() noexcept override {
      entered = true;
      while (!open) std::this_thread::yield();
    }
  };
  struct Note final : Serial::Task {
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    void Run() noexcept override {
      ran_on = std::this_thread::get_id();
      ran = true;
    }
  };
  Serial serial;
  Gate gate;
  Note second, third;
  std::thread::id runner;
  std::thread first([&] {
    runner = std::this_thread::get_id();
    serial.Hand(gate);
  });
  while (!gate.entered) std::this_thread::yield();
  serial.Hand(second);  // returns although the gate holds the queue
  EXPECT_FALSE(second.ran.load());
  std::thread waiter([&] { serial.Wait(second); EXPECT_TRUE(second.ran.load()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  gate.open = true;
  waiter.join();
  first.join();
  EXPECT_EQ(second.ran_on, runner);
  // Idle again: a task handed in runs at once, on the thread handing it in.
  serial.Hand(third);
  EXPECT_TRUE(third.ran.load());
  EXPECT_EQ(third.ran_on, std::this_thread::get_id());
  serial.Wait(third);  // already run: returns at once
}

}  // namespace
}  // namespace pipeline
