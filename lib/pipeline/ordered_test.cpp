// The ordered engine: commits in order on the caller, the memory budget,
// stopping on a fatal condition with every worker drained, an allocation
// failure as one item's error, work done ahead of its turn, the lent
// buffers, items that come in batches, and the one-thread path.
#include "pipeline/ordered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pipeline {
namespace {

// Pools of one thread (no worker: the inline path) and of several.
class OrderedTest : public testing::TestWithParam<size_t> {
 protected:
  OrderedTest() : pool_(GetParam()) {}
  OrderedOptions Options() {
    OrderedOptions o;
    o.pool = &pool_;
    return o;
  }
  bool Threaded() const { return GetParam() > 1; }
  WorkerPool pool_;
};

INSTANTIATE_TEST_SUITE_P(Threads, OrderedTest, testing::Values(size_t{1}, size_t{4}));

TEST_P(OrderedTest, CommitsEveryItemOnceInOrderOnTheCallingThreadWithinTheWindow) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{500}}) {
    SCOPED_TRACE(n);
    OrderedOptions o = Options();
    o.window = 8;
    std::atomic<size_t> committed{0};
    std::atomic<bool> too_far{false}, off_thread{false};
    std::vector<size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    OrderedWork<std::string> w;
    w.cost = [](size_t) { return int64_t{1}; };
    w.produce = [&](size_t i, Scratch&) {
      if (i >= committed.load() + o.window) too_far = true;
      // Later items often finish first.
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      return std::to_string(i * 3);
    };
    w.commit = [&](size_t i, Outcome<std::string>& d) {
      off_thread = off_thread || std::this_thread::get_id() != caller;
      ASSERT_TRUE(d.ok());
      EXPECT_EQ(*d.result, std::to_string(i * 3));
      order.push_back(i);
      ++committed;
    };
    RunOrdered(n, w, o);
    ASSERT_EQ(order.size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
    EXPECT_FALSE(too_far.load()) << "an item was taken past the window";
    EXPECT_FALSE(off_thread.load()) << "commit runs on the calling thread";
  }
}

// What the test sees in flight (from the start of an item's work to the end
// of its commit) is less than what the engine counts, so it must stay within
// the budget too, except for an item above the budget, which runs alone.
TEST_P(OrderedTest, ItemsInFlightStayWithinTheBudgetAndOneAboveItRunsAlone) {
  constexpr int64_t kBudget = 1000;
  // Mostly small items, so that several fit; some near the budget; two above it.
  std::vector<int64_t> costs;
  for (size_t i = 0; i < 300; ++i) costs.push_back(i % 50 == 10 ? 5000 : i % 9 == 0 ? 700 : 90 + int64_t(i % 5) * 20);
  std::mutex mu;
  int64_t inflight = 0, peak = 0;
  size_t items = 0, most_items = 0;
  bool over = false, not_alone = false;
  OrderedOptions o = Options();
  o.budget = kBudget;
  OrderedWork<int> w;
  w.cost = [&](size_t i) { return costs[i]; };
  w.produce = [&](size_t i, Scratch&) {
    {
      std::lock_guard<std::mutex> lock(mu);
      inflight += costs[i];
      ++items;
      peak = std::max(peak, inflight);
      most_items = std::max(most_items, items);
      if (items > 1 && inflight > kBudget) over = true;
      if (costs[i] > kBudget && items > 1) not_alone = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return static_cast<int>(i);
  };
  w.commit = [&](size_t i, Outcome<int>& d) {
    EXPECT_EQ(*d.result, static_cast<int>(i));
    std::lock_guard<std::mutex> lock(mu);
    inflight -= costs[i];
    --items;
  };
  RunOrdered(costs.size(), w, o);
  EXPECT_FALSE(over) << "peak " << peak;
  EXPECT_FALSE(not_alone) << "an item above the budget ran beside another";
  if (Threaded()) {
    EXPECT_GT(most_items, 1u) << "small items should run side by side";
  }
  EXPECT_EQ(inflight, 0);
}

// With `held`, a finished item counts what it still holds, not its cost: a
// slow first item does not keep the others from being worked on behind it.
TEST_P(OrderedTest, AFinishedItemCountsWhatItHoldsOnly) {
  if (!Threaded()) GTEST_SKIP() << "one thread works on one item at a time";
  constexpr int64_t kBudget = 100;
  std::atomic<int> behind{0};
  bool waited_out = false;
  OrderedOptions o = Options();
  o.budget = kBudget;
  OrderedWork<int> w;
  w.cost = [](size_t) { return int64_t{45}; };
  w.held = [](const int&) { return int64_t{1}; };
  w.produce = [&](size_t i, Scratch&) {
    if (i == 0) {
      // The wait is bounded only so that a broken pipeline fails instead of
      // hanging: on a working one the others are produced as soon as any
      // thread is scheduled, however loaded the machine.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (behind.load() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      waited_out = behind.load() < 5;
    } else {
      ++behind;
    }
    return 0;
  };
  w.commit = [](size_t, Outcome<int>&) {};
  RunOrdered(8, w, o);
  EXPECT_FALSE(waited_out) << "items behind the first waited for its commit";
}

enum class Where { kProduce, kCommit, kCost };

// A fatal condition stops the run: nothing is committed after it, items are
// no longer taken, the work in flight is finished and dropped (each produced
// and uncommitted item exactly once), and the exception reaches the caller
// only once no worker runs any more.
TEST_P(OrderedTest, AFatalConditionStopsTheRunAndDrainsEveryWorker) {
  constexpr size_t kN = 20000, kAt = 20;
  for (Where where : {Where::kProduce, Where::kCommit, Where::kCost}) {
    SCOPED_TRACE(static_cast<int>(where));
    std::mutex mu;
    std::set<size_t> produced, committed, dropped;
    std::atomic<int> working{0};
    OrderedWork<size_t> w;
    w.cost = [&](size_t i) {
      if (where == Where::kCost && i == kAt) throw std::runtime_error("stop");
      return int64_t{1};
    };
    w.produce = [&](size_t i, Scratch&) {
      ++working;
      std::this_thread::sleep_for(std::chrono::microseconds(i % 3 == 0 ? 100 : 10));
      --working;
      if (where == Where::kProduce && i == kAt) throw std::runtime_error("stop");
      std::lock_guard<std::mutex> lock(mu);
      produced.insert(i);
      return i;
    };
    w.commit = [&](size_t i, Outcome<size_t>& d) {
      EXPECT_EQ(*d.result, i);
      if (where == Where::kCommit && i == kAt) throw std::runtime_error("stop");
      committed.insert(i);
    };
    w.drop = [&](size_t i, size_t& r) {
      EXPECT_EQ(r, i);
      EXPECT_TRUE(dropped.insert(i).second) << i << " dropped twice";
    };
    EXPECT_THROW(RunOrdered(kN, w, Options()), std::runtime_error);
    EXPECT_EQ(working.load(), 0) << "a worker was still running";
    EXPECT_LT(produced.size(), kN) << "items were still taken after the stop";
    for (size_t i : committed) EXPECT_LT(i, kAt);
    // Committed in order up to the item that failed (or to where it stopped).
    if (!committed.empty()) {
      EXPECT_EQ(*committed.rbegin() + 1, committed.size());
    }
    for (size_t i : produced) {
      const bool commit_ran = where == Where::kCommit && i == kAt;
      EXPECT_EQ(committed.count(i) + dropped.count(i) + (commit_ran ? 1 : 0), 1u) << i;
    }
    for (size_t i : dropped) EXPECT_TRUE(produced.count(i)) << i;
    if (!Threaded()) {
      EXPECT_EQ(committed.size(), kAt);
      EXPECT_TRUE(dropped.empty());
    }
  }
}

// An allocation failure is the item's own error, delivered to its commit in
// its turn; the other items go on as usual.
TEST_P(OrderedTest, AnAllocationFailureIsThatItemsError) {
  std::vector<size_t> order;
  bool failed_as_bad_alloc = false;
  OrderedWork<int> w;
  w.cost = [](size_t) { return int64_t{1}; };
  w.produce = [](size_t i, Scratch&) {
    if (i == 7) throw std::bad_alloc();
    return static_cast<int>(i);
  };
  w.commit = [&](size_t i, Outcome<int>& d) {
    order.push_back(i);
    if (i != 7) {
      ASSERT_TRUE(d.ok());
      EXPECT_EQ(*d.result, static_cast<int>(i));
      return;
    }
    ASSERT_FALSE(d.ok());
    try {
      std::rethrow_exception(d.error);
    } catch (const std::bad_alloc&) {
      failed_as_bad_alloc = true;
    }
  };
  RunOrdered(40, w, Options());
  EXPECT_TRUE(failed_as_bad_alloc);
  ASSERT_EQ(order.size(), 40u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

// The write-ahead hook runs on a worker right after its item's work, only
// while the run goes on and only when there are workers; after a stop
// whatever it did is the drop hook's to undo.
TEST_P(OrderedTest, WorkAheadRunsOnWorkersAndIsUndoneWhenTheRunStops) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    std::mutex mu;
    std::set<size_t> ahead, committed, dropped;
    bool on_caller = false;
    const std::thread::id caller = std::this_thread::get_id();
    OrderedWork<int> w;
    w.cost = [](size_t) { return int64_t{1}; };
    w.produce = [](size_t i, Scratch&) {
      if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      return 0;
    };
    w.ahead = [&](size_t i, int& r) {
      std::lock_guard<std::mutex> lock(mu);
      on_caller = on_caller || std::this_thread::get_id() == caller;
      ahead.insert(i);
      r = 1;
    };
    w.commit = [&](size_t i, Outcome<int>& d) {
      if (stop && i == 30) throw std::runtime_error("stop");
      std::lock_guard<std::mutex> lock(mu);
      committed.insert(i);
      EXPECT_EQ(*d.result, ahead.count(i) ? 1 : 0) << "the hook changes the result its commit sees";
    };
    w.drop = [&](size_t i, int& r) {
      EXPECT_EQ(r, ahead.count(i) ? 1 : 0);
      dropped.insert(i);
    };
    if (stop) {
      EXPECT_THROW(RunOrdered(2000, w, Options()), std::runtime_error);
    } else {
      RunOrdered(2000, w, Options());
      EXPECT_EQ(committed.size(), 2000u);
    }
    EXPECT_FALSE(on_caller);
    if (!Threaded()) {
      EXPECT_TRUE(ahead.empty()) << "with one thread every item's turn comes at once";
    } else if (!stop) {
      EXPECT_FALSE(ahead.empty());
    }
    for (size_t i : ahead) EXPECT_TRUE(committed.count(i) || dropped.count(i) || i == 30) << i;
  }
}

// Lent buffers: those grown to at most the size kept go from item to item
// with their capacity (what they hold is not promised); a larger one is
// lent again only to an item whose cost covers it (a frame of its size),
// so that small items after a huge one never hold a huge buffer. With
// scratch_to_commit the commit sees what produce left in the buffer.
TEST_P(OrderedTest, LentBuffersAreReusedAndLargeOnesOnlyWhereTheyAreNeeded) {
  constexpr size_t kKeep = 64 << 10;
  for (bool to_commit : {false, true}) {
    SCOPED_TRACE(to_commit);
    OrderedOptions o = Options();
    o.keep_scratch = kKeep;
    o.scratch_to_commit = to_commit;
    std::atomic<size_t> reused{0}, large_reused{0}, unneeded{0};
    OrderedWork<size_t> w;
    // Every tenth item grows its buffer past the size kept.
    auto size = [](size_t i) { return i % 10 == 3 ? 4 * kKeep + i : 1000 + i; };
    w.cost = [&](size_t i) { return static_cast<int64_t>(size(i)) * 2; };
    w.produce = [&](size_t i, Scratch& s) {
      if (s.capacity() > kKeep) {
        if (s.capacity() > 2 * size(i)) ++unneeded;
        ++large_reused;
      } else if (s.capacity() >= 1000) {
        ++reused;
      }
      s.assign(size(i), static_cast<uint8_t>(i));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return i;
    };
    w.commit = [&](size_t i, Outcome<size_t>& d) {
      if (!to_commit) return;
      ASSERT_NE(d.scratch, nullptr);
      ASSERT_EQ(d.scratch->size(), size(i));
      EXPECT_EQ((*d.scratch)[0], static_cast<uint8_t>(i));
      EXPECT_EQ(d.scratch->back(), static_cast<uint8_t>(i));
    };
    RunOrdered(200, w, o);
    EXPECT_EQ(unneeded.load(), 0u) << "a large buffer went to an item whose cost does not cover it";
    // How many depends on timing (with to_commit a buffer waits for its
    // commit); without reuse it would be none.
    EXPECT_GT(reused.load(), 30u) << "small buffers should go from item to item";
    EXPECT_GT(large_reused.load(), 0u) << "the large buffer should go to the next large item";
  }
}

// Items in batches, each asked for once: on the caller's order, one call at
// a time, nothing asked after the end. With workers the next batch is
// asked for before any item of the last one is worked on: here an item of
// batch k waits for the ask for batch k + 1 (or for the end), which comes
// only from the engine reading ahead.
TEST_P(OrderedTest, BatchesAreAskedForAheadOneAtATimeAndCommittedInOrder) {
  for (size_t given : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(given);
    const std::vector<size_t> batches = {3, 1, 40, 2, 7};
    size_t total = given;
    for (size_t b : batches) total += b;
    std::vector<size_t> batch_of(given, 0);  // the calls to more that had to come before an item
    for (size_t k = 0; k < batches.size(); ++k) batch_of.insert(batch_of.end(), batches[k], k + 2);
    std::mutex mu;
    std::condition_variable asked_cv;
    size_t asked = 0;
    std::atomic<bool> overlap{false}, after_end{false}, late{false};
    std::atomic<bool> in_more{false};
    std::vector<std::atomic<int>> produced(total);
    std::vector<size_t> order;
    OrderedOptions o = Options();
    o.window = 6;
    OrderedWork<size_t> w;
    w.more = [&]() -> size_t {
      if (in_more.exchange(true)) overlap = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      size_t n = 0;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (asked > batches.size()) after_end = true;
        n = asked < batches.size() ? batches[asked] : 0;
        ++asked;
      }
      asked_cv.notify_all();
      in_more = false;
      return n;
    };
    w.cost = [](size_t) { return int64_t{1}; };
    w.produce = [&](size_t i, Scratch&) {
      ++produced.at(i);
      if (Threaded()) {
        std::unique_lock<std::mutex> lock(mu);
        // Bounded only so that a broken pipeline fails instead of hanging.
        if (!asked_cv.wait_for(lock, std::chrono::seconds(120), [&] { return asked >= batch_of[i]; })) late = true;
      }
      return i * 5;
    };
    w.commit = [&](size_t i, Outcome<size_t>& d) {
      ASSERT_TRUE(d.ok());
      EXPECT_EQ(*d.result, i * 5);
      order.push_back(i);
    };
    RunOrdered(given, w, o);
    ASSERT_EQ(order.size(), total);
    for (size_t i = 0; i < total; ++i) {
      ASSERT_EQ(order[i], i);
      ASSERT_EQ(produced[i].load(), 1) << i;
    }
    EXPECT_EQ(asked, batches.size() + 1);
    EXPECT_FALSE(overlap.load()) << "more was called twice at once";
    EXPECT_FALSE(after_end.load()) << "more was called after it said there were no more";
    EXPECT_FALSE(late.load()) << "an item was worked on before the batch after it was asked for";
  }
}

// A failure while asking for a batch ends the run like any fatal condition:
// what was committed is a prefix, what was produced and not committed is
// dropped, and the failure reaches the caller.
TEST_P(OrderedTest, AFailureAskingForABatchStopsTheRun) {
  OrderedOptions o = Options();
  size_t asked = 0;
  std::vector<size_t> order;
  std::atomic<size_t> produced{0}, dropped{0};
  OrderedWork<int> w;
  w.more = [&]() -> size_t {
    if (++asked == 3) throw std::runtime_error("the library went away");
    return 10;
  };
  w.cost = [](size_t) { return int64_t{1}; };
  w.produce = [&](size_t, Scratch&) {
    ++produced;
    return 0;
  };
  w.commit = [&](size_t i, Outcome<int>&) { order.push_back(i); };
  w.drop = [&](size_t, int&) { ++dropped; };
  try {
    RunOrdered(0, w, o);
    ADD_FAILURE() << "the failure did not reach the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the library went away");
  }
  EXPECT_EQ(asked, 3u);
  EXPECT_LE(order.size(), 20u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.size() + dropped.load(), produced.load());
}

// One thread: no worker at all; every item's work and commit, in turn, on
// the caller.
TEST(OrderedOneThread, EachItemIsWorkedOnAndCommittedInTurnOnTheCaller) {
  WorkerPool pool(1);
  OrderedOptions o;
  o.pool = &pool;
  std::vector<std::string> log;
  bool off_thread = false;
  const std::thread::id caller = std::this_thread::get_id();
  OrderedWork<int> w;
  w.cost = [](size_t) { return int64_t{1} << 40; };  // above any budget: no matter
  w.produce = [&](size_t i, Scratch&) {
    off_thread = off_thread || std::this_thread::get_id() != caller;
    log.push_back("p" + std::to_string(i));
    return 0;
  };
  w.commit = [&](size_t i, Outcome<int>&) {
    off_thread = off_thread || std::this_thread::get_id() != caller;
    log.push_back("c" + std::to_string(i));
  };
  RunOrdered(3, w, o);
  EXPECT_EQ(log, (std::vector<std::string>{"p0", "c0", "p1", "c1", "p2", "c2"}));
  // In batches: the next one once those before are committed.
  log.clear();
  size_t asked = 0;
  w.more = [&]() -> size_t {
    off_thread = off_thread || std::this_thread::get_id() != caller;
    log.push_back("m");
    return ++asked < 3 ? asked : 0;
  };
  RunOrdered(0, w, o);
  EXPECT_EQ(log, (std::vector<std::string>{"m", "p0", "c0", "m", "p1", "c1", "p2", "c2", "m"}));
  EXPECT_FALSE(off_thread);
}

}  // namespace
}  // namespace pipeline
