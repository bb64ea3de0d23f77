// OrderedFor: produce(i) for every index on all of the pool's threads, each
// thread taking the next index itself, and consume(i, result) on the calling
// thread in index order. Compared with one queued job per index there is no
// hand-off per item: a thread sleeps only when it is `ahead` items before the
// consumer, or the consumer when the next result is not ready, and only a
// sleeper is woken. Suits many small items (small frames), where per-item
// wake-ups would cost more than the work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "pipeline/pipeline.h"

namespace pipeline {

// `produce` runs on pool threads, concurrently, and must not throw;
// `consume` runs on the calling thread. About `ahead` results wait to be
// consumed at the most (more when there are many items: each thread takes
// a few consecutive ones at a time, so that it sleeps and wakes once for
// them all).
template <class Result, class Produce, class Consume>
void OrderedFor(size_t n, size_t ahead, Produce produce, Consume consume) {
  WorkerPool& pool = WorkerPool::Shared();
  const size_t threads = std::min(pool.threads(), n);
  if (threads <= 1 || pool.threads() <= 1) {
    for (size_t i = 0; i < n; ++i) consume(i, produce(i));
    return;
  }
  const size_t chunk = std::clamp<size_t>(n / (threads * 16), 1, 8);
  ahead = std::max(ahead, 2 * threads * chunk);

  struct Shared {
    std::mutex mu;
    std::condition_variable room, ready, finished;
    std::vector<std::optional<Result>> slots;
    std::atomic<size_t> next{0};
    size_t consumed = 0;       // items taken by the consumer
    size_t waiting_room = 0;   // producers asleep for room
    size_t wanted = SIZE_MAX;  // the item the consumer sleeps for
    size_t running = 0;        // producer loops not yet returned
    bool stop = false;         // the consumer gave up (it threw)
  } s;
  s.slots.resize(ahead);
  // Producers held back for room are let go a batch at a time, and always
  // before the consumer itself sleeps, so that both sides sleep and wake
  // seldom when the consumer is the slower one.
  const size_t batch = std::max<size_t>(1, ahead / 4);
  s.running = threads;

  auto loop = [&s, &produce, n, ahead, chunk] {
    for (;;) {
      const size_t first = s.next.fetch_add(chunk);
      if (first >= n) break;
      const size_t end = std::min(first + chunk, n);
      {
        // Room for the whole run of items.
        std::unique_lock<std::mutex> lock(s.mu);
        if (end > s.consumed + ahead) {
          ++s.waiting_room;
          s.room.wait(lock, [&] { return s.stop || end <= s.consumed + ahead; });
          --s.waiting_room;
        }
        if (s.stop) break;
      }
      for (size_t i = first; i < end; ++i) {
        Result r = produce(i);
        std::lock_guard<std::mutex> lock(s.mu);
        s.slots[i % ahead].emplace(std::move(r));
        if (s.wanted == i) s.ready.notify_one();
      }
    }
    std::lock_guard<std::mutex> lock(s.mu);
    if (--s.running == 0) s.finished.notify_one();
  };
  for (size_t t = 0; t < threads; ++t) pool.Submit(loop);

  // Producers refer to `s` and to `produce`: they must be done before either
  // goes away, also when `consume` throws.
  auto drain = [&s] {
    std::unique_lock<std::mutex> lock(s.mu);
    s.room.notify_all();
    s.finished.wait(lock, [&] { return s.running == 0; });
  };
  try {
    for (size_t i = 0; i < n; ++i) {
      std::optional<Result> r;
      {
        std::unique_lock<std::mutex> lock(s.mu);
        std::optional<Result>& slot = s.slots[i % ahead];
        if (!slot) {
          if (s.waiting_room > 0) s.room.notify_all();
          s.wanted = i;
          s.ready.wait(lock, [&] { return slot.has_value(); });
          s.wanted = SIZE_MAX;
        }
        r.swap(slot);
        ++s.consumed;
        if (s.waiting_room > 0 && s.consumed % batch == 0) s.room.notify_all();
      }
      consume(i, std::move(*r));
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(s.mu);
      s.stop = true;
    }
    drain();
    throw;
  }
  drain();
}

}  // namespace pipeline
