// The scheduling behind RunOrdered: one mutex guards the indexes, the
// budget, the lent buffers and the slots' states. A thread sleeps only when
// it cannot take the next item (the window is full, or its cost does not
// fit, or the next batch is being asked for), the caller only when the next
// item in order is not done, and only a sleeper is woken, once there is
// something for it.
#include "pipeline/ordered.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace pipeline::internal {
namespace {

enum class State : uint8_t { kFree, kTaken, kDone, kFailed };

// Items the caller waits for at most when it has to sleep.
constexpr size_t kCommitBatch = 4;

class Runner {
 public:
  Runner(size_t n, const OrderedOptions& o, const Hooks& h, WorkerPool& pool)
      : window_(Window(n, o, static_cast<bool>(h.more))), batch_(std::max<size_t>(1, window_ / 4)),
        budget_(o.budget), keep_(o.keep_scratch), to_commit_(o.scratch_to_commit), h_(h), pool_(pool),
        slot_(window_), n_(n), exhausted_(!h.more) {}

  void Run() {
    const size_t threads = exhausted_ ? std::min(pool_.threads(), n_) : pool_.threads();
    {
      std::lock_guard<std::mutex> lock(mu_);
      running_ = threads;
    }
    for (size_t t = 0; t < threads; ++t) pool_.Submit([this] { Work(); });
    CommitInOrder();
    std::unique_lock<std::mutex> lock(mu_);
    Stop();
    finished_.wait(lock, [this] { return running_ == 0; });
    lock.unlock();
    // Every worker is done: what was produced and not committed is dropped.
    for (size_t i = committed_; i < next_; ++i)
      if (slot_[i % window_].state == State::kDone) h_.drop(i);
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // The cost of the next item, asked once.
  int64_t NextCost() {
    if (!next_cost_) {
      try {
        next_cost_ = std::max<int64_t>(0, h_.cost(next_));
      } catch (...) {
        Fail(std::current_exception());
        next_cost_ = 0;
      }
    }
    return *next_cost_;
  }

  // The first and the last of the items the caller sleeps for are done.
  bool WantedDone() {
    return slot_[wanted_ % window_].state == State::kDone && slot_[wanted_last_ % window_].state == State::kDone;
  }

  // Whether the next batch is to be asked for now: the workers have come
  // to the last batch known (or to none), and nobody is asking yet.
  bool CanExtend() const { return !exhausted_ && !extending_ && next_ >= last_batch_; }

  // Whether a worker has something to do now: leave, ask for the next
  // batch, or take the next item.
  bool CanTake() {
    if (stop_ || CanExtend()) return true;
    if (next_ >= n_) return exhausted_;
    if (next_ >= committed_ + window_) return false;
    const int64_t cost = NextCost();
    return stop_ || inflight_ == 0 || charged_ + cost <= budget_;
  }

  // Wakes one sleeping worker when it can take an item; `eager` also when
  // the window has less room than a batch (so that workers held back by
  // the window sleep and wake once for several items).
  void Wake(bool eager) {
    if (waiters_ == 0 || !CanTake()) return;
    if (!eager && !stop_ && !CanExtend() && next_ < n_ && next_ + batch_ > committed_ + window_) return;
    room_.notify_one();
  }

  // Asks for the next batch without the lock; the workers and the caller
  // learn of its items, or that there are no more, at once.
  void Extend(std::unique_lock<std::mutex>& lock) {
    extending_ = true;
    lock.unlock();
    size_t added = 0;
    std::exception_ptr fatal;
    try {
      added = h_.more();
    } catch (...) {
      fatal = std::current_exception();
    }
    lock.lock();
    extending_ = false;
    if (fatal) {
      Fail(std::move(fatal));
      return;
    }
    if (added == 0) {
      exhausted_ = true;
    } else {
      last_batch_ = n_;
      n_ += added;
    }
    room_.notify_all();
    ready_.notify_all();
  }

  void Fail(std::exception_ptr e) {
    if (!failure_) failure_ = std::move(e);
    Stop();
  }
  void Stop() {
    stop_ = true;
    stopping_.store(true, std::memory_order_relaxed);
    room_.notify_all();
    ready_.notify_all();
  }

  // A buffer back from its item: kept for the next ones when small enough
  // (one per thread), or as the one large buffer kept; otherwise moved to
  // `release`, to be freed without the lock.
  void GiveBack(size_t slot, Scratch& release) {
    Scratch& s = slot_[slot].lent;
    if (s.capacity() == 0) return;
    if (s.capacity() <= keep_ && idle_.size() < pool_.threads()) {
      idle_bytes_ += static_cast<int64_t>(s.capacity());
      idle_.push_back(std::move(s));
    } else if (s.capacity() > keep_ && large_.capacity() == 0) {
      idle_bytes_ += static_cast<int64_t>(s.capacity());
      large_ = std::move(s);
    } else {
      release = std::move(s);
    }
    s = Scratch();
  }

  // Takes item next_ and lends it a kept buffer: the large one only to an
  // item whose cost covers it (a frame of its size again), else a small one.
  // The item's charge is its cost, or its buffer when larger. Kept buffers
  // count against the budget too: those not lent go first when the item
  // would not fit beside them.
  size_t Take(std::vector<Scratch>& release) {
    const size_t i = next_++;
    const size_t slot = i % window_;
    const int64_t cost = *next_cost_;
    next_cost_.reset();
    const auto cap = [](const Scratch& s) { return static_cast<int64_t>(s.capacity()); };
    Scratch lent;
    if (large_.capacity() > 0 && cap(large_) <= cost) {
      lent = std::move(large_);
      large_ = Scratch();
    } else if (!idle_.empty()) {
      lent = std::move(idle_.back());
      idle_.pop_back();
    }
    idle_bytes_ -= cap(lent);
    int64_t charge = std::max(cost, cap(lent));
    const auto over = [&] { return inflight_ > 0 && charged_ + idle_bytes_ + charge > budget_; };
    if (over() || (inflight_ == 0 && idle_bytes_ + charge > budget_)) {
      release = std::move(idle_);
      idle_.clear();
      if (large_.capacity() > 0) release.push_back(std::move(large_));
      large_ = Scratch();
      idle_bytes_ = 0;
      if (over()) {
        // A small buffer larger than the item's cost: the item goes without.
        release.push_back(std::move(lent));
        lent = Scratch();
        charge = cost;
      }
    }
    slot_[slot].lent = std::move(lent);
    slot_[slot].charge = charge;
    charged_ += charge;
    slot_[slot].state = State::kTaken;
    ++inflight_;
    return i;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mu_);
    try {
      for (;;) {
        if (!CanTake()) {
          ++waiters_;
          room_.wait(lock, [this] { return CanTake(); });
          --waiters_;
        }
        if (stop_) break;
        if (CanExtend()) {
          Extend(lock);
          continue;
        }
        if (next_ >= n_) break;
        std::vector<Scratch> release;
        const size_t i = Take(release);
        const size_t slot = i % window_;
        Wake(false);
        lock.unlock();
        release.clear();
        int64_t held = -1;
        std::exception_ptr fatal;
        try {
          held = h_.produce(i, slot_[slot].lent, stopping_);
        } catch (...) {
          fatal = std::current_exception();
        }
        Scratch back;
        lock.lock();
        if (fatal) {
          slot_[slot].state = State::kFailed;
          Fail(std::move(fatal));
          break;
        }
        if (!to_commit_) GiveBack(slot, back);
        SlotState& st = slot_[slot];
        const int64_t scratch = static_cast<int64_t>(st.lent.capacity());
        const int64_t charge = held < 0 ? std::max(st.charge, scratch) : held + scratch;
        charged_ += charge - st.charge;
        st.charge = charge;
        st.state = State::kDone;
        if (wanted_ <= i && i <= wanted_last_ && WantedDone()) ready_.notify_one();
        Wake(false);
        if (back.capacity() > 0) {
          lock.unlock();
          back = Scratch();
          lock.lock();
        }
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      Fail(std::current_exception());  // the engine's own allocations
    }
    if (--running_ == 0) finished_.notify_all();
  }

  void CommitInOrder() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (committed_ >= n_) {
        if (exhausted_ || stop_) return;
        // Every item known is committed: the next batch, or the end, is
        // being asked for.
        Wake(true);
        ready_.wait(lock, [&] { return stop_ || exhausted_ || committed_ < n_; });
        continue;
      }
      const size_t i = committed_;
      const size_t slot = i % window_;
      if (!stop_ && slot_[slot].state != State::kDone) {
        Wake(true);  // before sleeping: no worker idles for a batch then
        // Woken once for a few items in flight, not once for each: each
        // wake-up takes a processor from a worker for a moment.
        wanted_ = i;
        wanted_last_ = next_ > i ? std::min(i + kCommitBatch, next_) - 1 : i;
        ready_.wait(lock, [&] { return stop_ || WantedDone(); });
        wanted_ = SIZE_MAX;
      }
      if (stop_) return;
      lock.unlock();
      try {
        h_.commit(i, slot_[slot].lent);
      } catch (...) {
        lock.lock();
        ++committed_;  // its commit ran: not to be dropped
        slot_[slot].state = State::kFree;
        Fail(std::current_exception());
        return;
      }
      Scratch back;
      lock.lock();
      if (to_commit_) GiveBack(slot, back);
      charged_ -= slot_[slot].charge;
      slot_[slot].charge = 0;
      slot_[slot].state = State::kFree;
      --inflight_;
      ++committed_;
      Wake(false);
      if (back.capacity() > 0) {
        lock.unlock();
        back = Scratch();
        lock.lock();
      }
    }
  }

  const size_t window_, batch_;
  const int64_t budget_;
  const size_t keep_;
  const bool to_commit_;
  const Hooks& h_;
  WorkerPool& pool_;

  std::mutex mu_;
  std::condition_variable room_, ready_, finished_;
  struct SlotState {
    State state = State::kFree;
    int64_t charge = 0;  // what its item counts against the budget
    Scratch lent;        // the buffer lent to its item
  };
  Slots<SlotState> slot_;
  std::vector<Scratch> idle_;      // small buffers kept for the next items
  Scratch large_;                  // the one larger buffer kept
  int64_t idle_bytes_ = 0, charged_ = 0;
  std::optional<int64_t> next_cost_;
  size_t n_;                // items known
  size_t last_batch_ = 0;   // the first item of the last batch known
  bool exhausted_;          // no batch follows those known
  bool extending_ = false;  // a worker is asking for the next batch
  size_t next_ = 0, committed_ = 0, inflight_ = 0;
  size_t running_ = 0, waiters_ = 0;
  size_t wanted_ = SIZE_MAX, wanted_last_ = 0;  // the caller sleeps until both are done
  bool stop_ = false;
  std::atomic<bool> stopping_{false};  // stop_, for a look without the lock
  std::exception_ptr failure_;
};

// One thread: every item in turn on the caller, produce then commit; the
// next batch once every item known is committed.
void RunInline(size_t n, const OrderedOptions& o, const Hooks& h) {
  const std::atomic<bool> stopping{true};  // nothing is done ahead of its turn
  // As with workers: a small buffer, and one large one lent only to an item
  // whose cost covers it.
  Scratch small, large;
  const bool exhausted = !h.more;
  for (size_t i = 0;; ++i) {
    if (i == n) {
      const size_t added = exhausted ? 0 : h.more();
      if (added == 0) break;
      n += added;
    }
    const int64_t cost = h.cost(i);
    const bool big = large.capacity() > 0 && static_cast<int64_t>(large.capacity()) <= cost;
    Scratch& scratch = big ? large : small;
    (void)h.produce(i, scratch, stopping);
    h.commit(i, scratch);
    if (!big && small.capacity() > o.keep_scratch) {
      large = std::move(small);
      small = Scratch();
    }
  }
}

}  // namespace

size_t Window(size_t n, const OrderedOptions& o, bool batches) {
  const WorkerPool& pool = o.pool != nullptr ? *o.pool : WorkerPool::Shared();
  const size_t window = o.window != 0 ? o.window : std::max<size_t>(16, 4 * pool.threads());
  return batches ? window : std::clamp<size_t>(window, 1, std::max<size_t>(n, 1));
}

void Run(size_t n, const OrderedOptions& o, const Hooks& h) {
  WorkerPool& pool = o.pool != nullptr ? *o.pool : WorkerPool::Shared();
  if (pool.threads() <= 1) {
    RunInline(n, o, h);
    return;
  }
  Runner(n, o, h, pool).Run();
}

}  // namespace pipeline::internal
