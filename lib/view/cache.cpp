#include "view/cache.h"

namespace view {

size_t ByteCache::Cost(const std::string& key, const std::string& value) {
  return 2 * key.size() + value.size() + 128;
}

Blob ByteCache::Get(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = where_.find(key);
  if (it == where_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->second;
}

void ByteCache::Put(const std::string& key, Blob value) {
  if (value == nullptr) return;
  const size_t cost = Cost(key, *value);
  if (cost > budget_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = where_.find(key); it != where_.end()) {
    bytes_ -= Cost(key, *it->second->second);
    order_.erase(it->second);
    where_.erase(it);
  }
  while (!order_.empty() && bytes_ + cost > budget_) {
    const Item& last = order_.back();
    bytes_ -= Cost(last.first, *last.second);
    where_.erase(last.first);
    order_.pop_back();
  }
  order_.emplace_front(key, std::move(value));
  where_[key] = order_.begin();
  bytes_ += cost;
}

size_t ByteCache::bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

size_t ByteCache::count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return order_.size();
}

}  // namespace view
