// Where encoded files go. Encoders hand a sink whole pieces (a PNG file, a
// GIF's 64 KiB blocks), never single bytes or rows, so that one small
// interface serves memory and files (fs::OutputFile) at no cost per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"

namespace base {

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes all n bytes, or fails with the reason ("write PATH: no space left
  // on device").
  virtual Status Write(const uint8_t* data, size_t n) = 0;
  // Writes `bytes`, which the sink may take over instead of copying them;
  // `bytes` is left valid but unspecified.
  virtual Status Take(std::vector<uint8_t>&& bytes) { return Write(bytes.data(), bytes.size()); }
};

// Appends to a vector the caller owns; never fails.
class MemorySink final : public Sink {
 public:
  explicit MemorySink(std::vector<uint8_t>& out) : out_(out) {}
  Status Write(const uint8_t* data, size_t n) override {
    out_.insert(out_.end(), data, data + n);
    return {};
  }
  // Bytes handed to an empty vector become its contents without a copy.
  Status Take(std::vector<uint8_t>&& bytes) override {
    if (out_.empty()) {
      out_.swap(bytes);
      return {};
    }
    return Write(bytes.data(), bytes.size());
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace base
