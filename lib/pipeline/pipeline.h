// Frames are decoded and encoded on worker threads while everything the
// user sees (console lines, files) is produced on the calling thread in
// index order. OrderedQueue keeps the work of the frames ahead of the
// current one in flight, bounded by a window.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pipeline {

class WorkerPool {
 public:
  // The process-wide pool, one thread per processor the process may use
  // (so `taskset -c 0` gets one worker), at most 32.
  static WorkerPool& Shared();
  explicit WorkerPool(size_t threads);
  ~WorkerPool();
  // With one thread there is no worker: each job runs inside Submit, on the
  // calling thread, without any hand-off.
  size_t threads() const { return std::max<size_t>(workers_.size(), 1); }
  void Submit(std::function<void()> job);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Items in order; each may carry work whose result is collected in order.
template <class Item, class Result>
class OrderedQueue {
 public:
  struct Slot {
    Item item;
    std::optional<std::future<Result>> result;
    int64_t cost = 0;
  };

  // At most `window` items with work in flight, and their estimated memory
  // within `budget` bytes (one item is always let through, whatever its cost).
  explicit OrderedQueue(size_t window, int64_t budget = kDefaultBudget)
      : window_(window == 0 ? 1 : window), budget_(budget) {}
  static constexpr int64_t kDefaultBudget = int64_t{1} << 30;
  // Work still running must finish before what it refers to goes away.
  ~OrderedQueue() {
    for (Slot& s : slots_)
      if (s.result && s.result->valid()) s.result->wait();
  }

  // True while more items may be queued: work in flight below the window and
  // the queue itself bounded.
  bool HasRoom() const { return inflight_ < window_ && slots_.size() < window_ + 4096; }
  // The same for an item whose work needs about `cost` bytes.
  bool HasRoomFor(int64_t cost) const {
    return HasRoom() && (inflight_ == 0 || inflight_cost_ + cost <= budget_);
  }
  bool Empty() const { return slots_.empty(); }

  void Push(Item item) { slots_.push_back(Slot{std::move(item), std::nullopt, 0}); }

  template <class F>
  void Push(Item item, F work, int64_t cost = 0) {
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    Slot slot{std::move(item), task->get_future(), cost};
    slots_.push_back(std::move(slot));
    ++inflight_;
    inflight_cost_ += cost;
    WorkerPool::Shared().Submit([task] { (*task)(); });
  }

  // The oldest item; its result (if any) is ready to get() once waited for.
  Slot Pop() {
    Slot s = std::move(slots_.front());
    slots_.pop_front();
    if (s.result) {
      --inflight_;
      inflight_cost_ -= s.cost;
    }
    return s;
  }

 private:
  size_t window_;
  int64_t budget_;
  size_t inflight_ = 0;
  int64_t inflight_cost_ = 0;
  std::deque<Slot> slots_;
};

}  // namespace pipeline
