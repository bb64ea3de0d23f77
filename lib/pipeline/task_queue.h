// Work on one resource that goes fastest a task or two at a time, done by
// the threads that hand tasks in: a thread that hands a task in while fewer
// than `lanes` threads are at it runs it, and then every task handed in
// meanwhile, and no thread ever waits to hand one in. Spritekit's export
// writes each library folder's files so: the kernel lets one thread at a
// time add an entry to a folder, and threads creating files in one folder
// side by side spin on processors that could encode frames instead; with
// two lanes one thread writes and closes a file while the other creates
// the next (35 us a file with one, 22 with two, no faster with more). A
// worker hands its files to the folder and goes on with its next frame,
// and the folders of different libraries are written side by side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pipeline {

class TaskQueue {
 public:
  // One task; it stays where it is (it is linked, not copied) from Hand
  // until Wait returns, or until the queue is done with every task.
  class Task {
   public:
    virtual ~Task() = default;
    // The work; whatever it has to report it keeps in the task.
    virtual void Run() noexcept = 0;

   private:
    friend class TaskQueue;
    Task* next_ = nullptr;
    uint64_t seq_ = 0;
  };

  explicit TaskQueue(int lanes = 1) : lanes_(lanes < 1 ? 1 : lanes) { active_.reserve(static_cast<size_t>(lanes_)); }

  // Runs `task` now, and then the tasks handed in meanwhile, when fewer
  // than `lanes` threads are at it; else queues it for them and returns at
  // once. Tasks start in the order handed in.
  void Hand(Task& task);
  // Returns once `task`, handed in before, has run; for one thread at a
  // time (the one that commits results). A thread that has to wait is
  // woken once for a few tasks, not once for each.
  void Wait(const Task& task);

 private:
  // Every task started before the one that is still running first: done.
  uint64_t DoneBelow() const;

  const int lanes_;
  std::mutex mu_;
  std::condition_variable ran_;
  Task* head_ = nullptr;  // queued, in order
  Task* tail_ = nullptr;
  int running_ = 0;                   // threads at it
  uint64_t handed_ = 0, started_ = 0;  // tasks handed in, tasks started (a task's seq_ is its place)
  std::vector<uint64_t> active_;      // the tasks running, at most `lanes`
  uint64_t wanted_ = UINT64_MAX;       // a waiter sleeps until every task below it is done
};

}  // namespace pipeline
