// The pool of worker threads under the ordered engine (ordered.h): one
// thread per processor the process may use, and none at all with one.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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

}  // namespace pipeline
