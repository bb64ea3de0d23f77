#include "pipeline/task_queue.h"

#include <algorithm>

namespace pipeline {

namespace {
// Tasks a waiter lets run past the one it waits for before it is woken.
constexpr uint64_t kWakeBatch = 8;
}  // namespace

uint64_t TaskQueue::DoneBelow() const {
  uint64_t below = started_;
  for (uint64_t s : active_) below = std::min(below, s);
  return below;
}

void TaskQueue::Hand(Task& task) {
  uint64_t seq = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    task.next_ = nullptr;
    task.seq_ = handed_++;
    (tail_ != nullptr ? tail_->next_ : head_) = &task;
    tail_ = &task;
    if (running_ == lanes_) return;
    ++running_;
  }
  // Whatever is queued, oldest first; the lock is not held while a task runs.
  for (;;) {
    Task* t = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (seq != 0) {
        // The task this thread ran last is done.
        active_.erase(std::find(active_.begin(), active_.end(), seq - 1));
        if (DoneBelow() > wanted_) ran_.notify_all();
      }
      t = head_;
      if (t == nullptr) {
        --running_;
        return;
      }
      head_ = t->next_;
      if (head_ == nullptr) tail_ = nullptr;
      ++started_;
      active_.push_back(t->seq_);  // room for `lanes` was reserved: no allocation here
      seq = t->seq_ + 1;
    }
    t->Run();
  }
}

void TaskQueue::Wait(const Task& task) {
  std::unique_lock<std::mutex> lock(mu_);
  if (DoneBelow() > task.seq_) return;
  // Some tasks after it too, when there are: the threads running them wake
  // this one once for all of them. Every task handed in runs, since a queue
  // is never left without a thread running it.
  wanted_ = std::min(task.seq_ + kWakeBatch, handed_ - 1);
  ran_.wait(lock, [&] { return DoneBelow() > wanted_; });
  wanted_ = UINT64_MAX;
}

}  // namespace pipeline
