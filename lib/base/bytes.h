// ByteView: a read-only window onto shared bytes. Copying a view shares the
// storage; the storage lives as long as any view of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace base {

class ByteView {
 public:
  ByteView() = default;
  // A view of all of `storage`.
  ByteView(std::shared_ptr<const uint8_t> storage, size_t size)
      : data_(std::move(storage)), size_(size) {}

  // A new zero-filled or uninitialised owned buffer of `size` bytes, and a
  // writable pointer to it for whoever fills it.
  static ByteView Allocate(size_t size, uint8_t** writable);
  // Takes over `bytes` without copying them.
  static ByteView Adopt(std::vector<uint8_t>&& bytes);

  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t& operator[](size_t i) const { return data_.get()[i]; }
  std::string_view str() const {
    return {reinterpret_cast<const char*>(data_.get()), size_};
  }

  // A view of [p, p + length) that keeps this view's storage alive. `p` may
  // lie elsewhere, in bytes the caller knows to outlive the view.
  ByteView Alias(const uint8_t* p, size_t length) const {
    return ByteView(std::shared_ptr<const uint8_t>(data_, p), length);
  }

  // The bytes [offset, offset+length); the caller guarantees the range lies inside.
  ByteView Sub(size_t offset, size_t length) const {
    return ByteView(std::shared_ptr<const uint8_t>(data_, data_.get() + offset), length);
  }

 private:
  std::shared_ptr<const uint8_t> data_;
  size_t size_ = 0;
};

inline ByteView ByteView::Allocate(size_t size, uint8_t** writable) {
  std::shared_ptr<uint8_t[]> buf = std::make_shared_for_overwrite<uint8_t[]>(size == 0 ? 1 : size);
  *writable = buf.get();
  return ByteView(std::shared_ptr<const uint8_t>(buf, buf.get()), size);
}

inline ByteView ByteView::Adopt(std::vector<uint8_t>&& bytes) {
  auto holder = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  const size_t n = holder->size();
  const uint8_t* p = holder->data();
  return ByteView(std::shared_ptr<const uint8_t>(std::move(holder), p), n);
}

}  // namespace base
