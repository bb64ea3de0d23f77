#include "pipeline/serial.h"

#include <algorithm>

namespace pipeline {

namespace {
// Tasks a waiter lets run past the one it waits for before it is woken.
constexpr uint64_t kWakeBatch = 8;
}  // namespace

void Serial::Hand(Task& task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    task.next_ = nullptr;
    task.seq_ = handed_++;
    (tail_ != nullptr ? tail_->next_ : head_) = &task;
    tail_ = &task;
    if (running_) return;
    running_ = true;
  }
  // Whatever is queued, this one first; the lock is not held while a task runs.
  for (;;) {
    Task* t = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      t = head_;
      if (t == nullptr) {
        running_ = false;
        return;
      }
      head_ = t->next_;
      if (head_ == nullptr) tail_ = nullptr;
    }
    t->Run();
    std::lock_guard<std::mutex> lock(mu_);
    if (++done_ > wanted_) ran_.notify_all();
  }
}

void Serial::Wait(const Task& task) {
  std::unique_lock<std::mutex> lock(mu_);
  if (done_ > task.seq_) return;
  // Some tasks after it too, when there are: the thread running them wakes
  // this one once for all of them. Every task handed in runs, since a queue
  // is never left without a thread running it.
  wanted_ = std::min(task.seq_ + kWakeBatch, handed_ - 1);
  ran_.wait(lock, [&] { return done_ > wanted_; });
  wanted_ = UINT64_MAX;
}

}  // namespace pipeline
