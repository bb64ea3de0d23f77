// Encoded pictures kept between requests: least recently used first out,
// counted by their bytes against a fixed budget. Safe from several threads.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace view {

using Blob = std::shared_ptr<const std::string>;

class ByteCache {
 public:
  explicit ByteCache(size_t budget) : budget_(budget) {}

  // The value kept under `key`, now the most recently used; null when none.
  Blob Get(const std::string& key);
  // Keeps `value` under `key`, dropping the least recently used values
  // until everything fits the budget. A value larger than the budget is
  // not kept.
  void Put(const std::string& key, Blob value);

  size_t bytes() const;
  size_t budget() const { return budget_; }
  size_t count() const;

  // What one entry counts: its key, its value and the bookkeeping.
  static size_t Cost(const std::string& key, const std::string& value);

 private:
  using Item = std::pair<std::string, Blob>;
  const size_t budget_;
  mutable std::mutex mu_;
  std::list<Item> order_;  // most recent first
  std::unordered_map<std::string, std::list<Item>::iterator> where_;
  size_t bytes_ = 0;
};

}  // namespace view
