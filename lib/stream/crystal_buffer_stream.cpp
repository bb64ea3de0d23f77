#include <cstring>

#include "base/fatal.h"
#include "stream/stream.h"

namespace stream {

CrystalBufferStream::CrystalBufferStream(base::ByteView buffer, StreamMode mode)
    : buffer_(std::move(buffer)), size_(static_cast<int64_t>(buffer_.size())), mode_(mode) {}

const uint8_t* CrystalBufferStream::Take(int64_t k) {
  if ((mode_ & kReadable) == 0) base::Raise("trying to read a non-readable stream!");
  const int64_t len = static_cast<int64_t>(buffer_.size());
  // Written to avoid overflow for any offset and k.
  if (offset_ < 0 || k < 0 || offset_ > len || k > len - offset_) {
    long long end = (k >= 0 && offset_ <= INT64_MAX - k) ? offset_ + k : INT64_MAX;
    base::RaiseBounds(offset_, end, len);
  }
  const uint8_t* p = buffer_.data() + offset_;
  offset_ += k;
  return p;
}

int64_t CrystalBufferStream::Remaining() const {
  const int64_t len = static_cast<int64_t>(buffer_.size());
  if (offset_ < 0 || offset_ >= len) return 0;
  return len - offset_;
}

base::ByteView CrystalBufferStream::ReadBytes(int64_t count) {
  const uint8_t* p = Take(count);
  return buffer_.Sub(static_cast<size_t>(p - buffer_.data()), static_cast<size_t>(count));
}

uint8_t CrystalBufferStream::ReadUInt8() { return *Take(1); }

uint16_t CrystalBufferStream::ReadUInt16() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t CrystalBufferStream::ReadUInt32() {
  const uint8_t* p = Take(4);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t CrystalBufferStream::ReadUInt64() {
  const uint8_t* p = Take(8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

float CrystalBufferStream::ReadFloat32() {
  uint32_t bits = ReadUInt32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double CrystalBufferStream::ReadFloat64() {
  uint64_t bits = ReadUInt64();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string CrystalBufferStream::ReadString() {
  uint32_t n = ReadUInt32();
  return std::string(ReadBytes(n).str());
}

void CrystalBufferStream::Seek(int origin, int64_t position) {
  switch (origin) {
    case 1:
      offset_ += position;
      break;
    case 2:
      offset_ = size_ + position;
      break;
    default:
      offset_ = position;
      break;
  }
}

}  // namespace stream
