#include "pipeline/ordered_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pipeline {
namespace {

TEST(OrderedFor, ConsumesEveryResultOnceInOrderWithinTheLookahead) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{500}}) {
    SCOPED_TRACE(n);
    // At least what 500 items call for on any pool (at most 32 threads).
    constexpr size_t kAhead = 64;
    std::atomic<size_t> consumed{0};
    std::atomic<bool> too_far{false};
    std::vector<size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool off_thread = false;
    OrderedFor<std::string>(
        n, kAhead,
        [&](size_t i) {
          // One more than the lookahead: the consumer counts an item as
          // taken just before it is handed over.
          if (i >= consumed.load() + kAhead + 1) too_far = true;
          // Later items often finish first.
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
          return std::to_string(i * 3);
        },
        [&](size_t i, std::string&& r) {
          ++consumed;
          off_thread |= std::this_thread::get_id() != caller;
          EXPECT_EQ(r, std::to_string(i * 3));
          order.push_back(i);
        });
    ASSERT_EQ(order.size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
    EXPECT_FALSE(too_far.load());
    EXPECT_FALSE(off_thread) << "consume runs on the calling thread";
  }
}

TEST(OrderedFor, AThrowingConsumerLeavesNoProducerBehind) {
  std::atomic<size_t> produced{0};
  EXPECT_THROW(OrderedFor<int>(
                   10000, 4,
                   [&](size_t i) {
                     ++produced;
                     return static_cast<int>(i);
                   },
                   [](size_t i, int&&) {
                     if (i == 20) throw std::runtime_error("stop");
                   }),
               std::runtime_error);
  // Everything the producers touch lives on the stack of OrderedFor: they
  // have all returned, and stopped early.
  EXPECT_LT(produced.load(), 10000u);
}

}  // namespace
}  // namespace pipeline
