// The one ordered-parallel engine of the programs. Items 0..n-1 are worked
// on by the pool's threads, each thread taking the next index itself, and
// committed one at a time, strictly in index order, on the calling thread
// (files made in one folder by many threads at once wait on each other in
// the kernel, and the user's console lines come out in order anyway).
//
// What the items in flight (taken and not yet committed) may hold together
// is bounded by a memory budget, whatever the thread count: each item says
// what its work costs in bytes before it is taken, and is let through only
// when that fits beside the others (one item is always let through alone,
// whatever its cost). Each item is lent a scratch buffer that counts against
// the budget; buffers are reused from item to item: small ones one per
// thread, and of those grown past a size only one, lent only to an item
// whose cost covers it, so that one huge frame does not leave every thread
// holding a huge buffer (and a run of huge frames does not fault in a fresh
// one for each).
//
// Items may come in batches, each known only once the one before has begun
// (spritekit's libraries: a library's frames are known once it is read):
// the next batch is asked for as soon as a worker reaches the first item of
// the last one, so that it is ready, read from disk, by the time the
// workers get to it, and the workers go on from one batch into the next
// without waiting for the commits of the first to end.
//
// A fatal condition (an exception from `produce`, `commit` or `more`) stops
// the run: no new item is taken, the ones in flight finish and are dropped,
// and the exception is raised to the caller once every worker is done. An
// allocation failure (std::bad_alloc) in `produce` is not fatal: it is that
// item's error, handed to its commit in its turn.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "pipeline/pipeline.h"

namespace pipeline {

// A byte buffer lent to one item; what it holds is the item's own business.
using Scratch = std::vector<uint8_t>;

// Bytes the items in flight may hold together by default. Sprites (a few
// hundred thousand pixels at most) never meet it: 1 GiB is some 80 Mpx of
// work at 12 bytes a pixel, far more than every thread of a large machine
// holds at once. Only frames of tens of megapixels are held back, so that a
// library of them needs about the same memory on 2 threads as on 32.
inline constexpr int64_t kDefaultBudget = int64_t{1} << 30;
// Scratch buffers at most this large are kept for the next items, one per
// thread; of larger ones only one is kept.
inline constexpr size_t kDefaultKeepScratch = size_t{16} << 20;

struct OrderedOptions {
  int64_t budget = kDefaultBudget;
  // Items taken and not yet committed, at most; 0: 4 per thread, at least
  // 16. Never more than the items of a run without batches.
  size_t window = 0;
  size_t keep_scratch = kDefaultKeepScratch;
  // The scratch buffer stays with its item until its commit returns (the
  // commit reads what produce left in it); otherwise it goes back to the
  // engine as soon as produce returns.
  bool scratch_to_commit = false;
  WorkerPool* pool = nullptr;  // null: WorkerPool::Shared()
};

// What an item's commit receives.
template <class R>
struct Outcome {
  std::optional<R> result;   // empty when the work ran out of memory
  std::exception_ptr error;  // then: the std::bad_alloc it raised
  Scratch* scratch = nullptr;  // the item's buffer (with scratch_to_commit)
  bool ok() const { return result.has_value(); }
};

template <class R>
struct OrderedWork {
  // Bytes item i's work needs (its decoded pixels, the encoder's buffers,
  // the scratch it fills). Called once per item, in index order, under the
  // engine's lock: a few field reads, no I/O.
  std::function<int64_t(size_t i)> cost;
  // Item i's work, on a pool thread (on the caller with one thread). Raises
  // only what ends the run, or std::bad_alloc.
  std::function<R(size_t i, Scratch& scratch)> produce;
  // Item i, in index order, on the calling thread. What it raises ends the run.
  std::function<void(size_t i, Outcome<R>& done)> commit;
  // Optional: the bytes a finished result holds while it waits for its
  // commit; without it the item keeps its cost until then.
  std::function<int64_t(const R&)> held;
  // Optional, on the worker right after produce, while the run goes on and
  // only when there are workers: what may be done before the item's turn
  // (spritedump writes files ahead). Its effects are the caller's to undo
  // in `drop`.
  std::function<void(size_t i, R& result)> ahead;
  // Optional, on the calling thread once every worker is done: each item
  // produced but never committed because the run stopped.
  std::function<void(size_t i, R& result)> drop;
  // Optional: the size of the next batch of items, numbered on from those
  // known; 0 when there are no more (it is not asked again). Called with
  // no lock held, never twice at once: first before any item is taken, then
  // each time a worker reaches the first item of the last batch (with one
  // thread: once every item known is committed). It may read files.
  std::function<size_t()> more;
};

namespace internal {

// Per-slot storage of a run, made a chunk at a time as items first reach
// it, so that a long window costs memory only as far as items are in
// flight. Elements never move; a chunk may be first reached from any
// thread.
template <class T>
class Slots {
 public:
  explicit Slots(size_t n) : chunks_((n + kChunk - 1) / kChunk) {}
  ~Slots() {
    for (std::atomic<T*>& c : chunks_) delete[] c.load(std::memory_order_relaxed);
  }
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  T& operator[](size_t i) {
    std::atomic<T*>& chunk = chunks_[i / kChunk];
    T* p = chunk.load(std::memory_order_acquire);
    if (p == nullptr) {
      T* fresh = new T[kChunk]();
      if (chunk.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) {
        p = fresh;
      } else {
        delete[] fresh;
      }
    }
    return p[i % kChunk];
  }

 private:
  static constexpr size_t kChunk = 256;
  std::vector<std::atomic<T*>> chunks_;
};

// The scheduling of one run, independent of the result type: `produce`
// stores item i's result in its slot and returns the bytes it holds (-1:
// keep its cost); `drop` is called for each item produced and never
// committed.
struct Hooks {
  std::function<int64_t(size_t)> cost;
  std::function<int64_t(size_t, Scratch&, const std::atomic<bool>& stopping)> produce;
  std::function<void(size_t, Scratch&)> commit;
  std::function<void(size_t)> drop;
  std::function<size_t()> more;
};

// The slots a run of n items needs: items in flight at most (with `batches`,
// more items may follow the n).
size_t Window(size_t n, const OrderedOptions& o, bool batches);
void Run(size_t n, const OrderedOptions& o, const Hooks& hooks);

}  // namespace internal

// Runs every item of 0..n-1, and of the batches `more` gives after them,
// through produce and commit; raises the fatal condition that stopped the
// run, after every worker is done.
template <class R>
void RunOrdered(size_t n, const OrderedWork<R>& w, const OrderedOptions& o = {}) {
  const bool batches = static_cast<bool>(w.more);
  if (n == 0 && !batches) return;
  const size_t window = internal::Window(n, o, batches);
  internal::Slots<Outcome<R>> slots(window);
  internal::Hooks h;
  h.cost = w.cost;
  h.produce = [&](size_t i, Scratch& scratch, const std::atomic<bool>& stopping) -> int64_t {
    Outcome<R>& slot = slots[i % window];
    slot = Outcome<R>{};
    try {
      slot.result.emplace(w.produce(i, scratch));
      if (w.ahead && !stopping.load(std::memory_order_relaxed)) w.ahead(i, *slot.result);
    } catch (const std::bad_alloc&) {
      slot.result.reset();
      slot.error = std::current_exception();
      return 0;
    }
    return w.held ? w.held(*slot.result) : -1;
  };
  h.commit = [&](size_t i, Scratch& scratch) {
    Outcome<R>& slot = slots[i % window];
    slot.scratch = &scratch;
    w.commit(i, slot);
    slot = Outcome<R>{};  // what the result holds goes now, not when its slot is next used
  };
  h.drop = [&](size_t i) {
    Outcome<R>& slot = slots[i % window];
    if (slot.result && w.drop) w.drop(i, *slot.result);
  };
  h.more = w.more;
  internal::Run(n, o, h);
}

}  // namespace pipeline
