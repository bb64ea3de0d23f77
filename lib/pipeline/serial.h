// Work on one resource that goes fastest one task at a time, done by
// whichever thread hands a task in while nobody is at it: that thread runs
// its own task and every task handed in meanwhile, and no thread ever waits
// to hand one in. Spritekit's export writes each library folder's files so:
// the kernel lets one thread at a time add entries to a folder, and threads
// creating files in one folder side by side spin on processors that could
// encode frames instead; a worker hands its file to the folder and goes on
// with its next frame, and folders of different libraries are written side
// by side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pipeline {

class Serial {
 public:
  // One task; it stays where it is (it is linked, not copied) from Hand
  // until Wait returns, or until the Serial is done with every task.
  class Task {
   public:
    virtual ~Task() = default;
    // The work; whatever it has to report it keeps in the task.
    virtual void Run() noexcept = 0;

   private:
    friend class Serial;
    Task* next_ = nullptr;
    uint64_t seq_ = 0;
  };

  // Runs `task` now, and the tasks handed in while it runs, when nobody is
  // at it; else queues it for the thread that is, and returns at once.
  // Tasks run in the order handed in.
  void Hand(Task& task);
  // Returns once `task`, handed in before, has run; for one thread at a
  // time (the one that commits results). A thread that has to wait is
  // woken once for a few tasks, not once for each.
  void Wait(const Task& task);

 private:
  std::mutex mu_;
  std::condition_variable ran_;
  Task* head_ = nullptr;  // queued, in order
  Task* tail_ = nullptr;
  bool running_ = false;                // a thread is running the queue
  uint64_t handed_ = 0, done_ = 0;      // tasks handed in, tasks run (a task's seq_ is its place)
  uint64_t wanted_ = UINT64_MAX;        // a waiter sleeps until done_ passes it
};

}  // namespace pipeline
