// Frames are decoded and encoded on worker threads while everything the
// user sees (console lines, files) is produced on the calling thread in
// index order. OrderedQueue keeps the work of the frames ahead of the
// current one in flight, bounded by a window.
#pragma once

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

namespace spritedump {

class WorkerPool {
 public:
  // The process-wide pool, one thread per core.
  static WorkerPool& Shared();
  explicit WorkerPool(size_t threads);
  ~WorkerPool();
  size_t threads() const { return workers_.size(); }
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
  };

  explicit OrderedQueue(size_t window) : window_(window == 0 ? 1 : window) {}
  // Work still running must finish before what it refers to goes away.
  ~OrderedQueue() {
    for (Slot& s : slots_)
      if (s.result && s.result->valid()) s.result->wait();
  }

  // True while more items may be queued: work in flight below the window and
  // the queue itself bounded.
  bool HasRoom() const { return inflight_ < window_ && slots_.size() < window_ + 4096; }
  bool Empty() const { return slots_.empty(); }

  void Push(Item item) { slots_.push_back(Slot{std::move(item), std::nullopt}); }

  template <class F>
  void Push(Item item, F work) {
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    Slot slot{std::move(item), task->get_future()};
    slots_.push_back(std::move(slot));
    ++inflight_;
    WorkerPool::Shared().Submit([task] { (*task)(); });
  }

  // The oldest item; its result (if any) is ready to get() once waited for.
  Slot Pop() {
    Slot s = std::move(slots_.front());
    slots_.pop_front();
    if (s.result) --inflight_;
    return s;
  }

 private:
  size_t window_;
  size_t inflight_ = 0;
  std::deque<Slot> slots_;
};

}  // namespace spritedump
