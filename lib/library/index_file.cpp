#include "library/index_file.h"

#include <algorithm>
#include <cstring>

namespace library {
namespace {

int32_t I32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

void PutI32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16), p[3] = static_cast<uint8_t>(u >> 24);
}

}  // namespace

std::optional<IndexFault> CheckIndex(const base::ByteView& bytes, Negative negative) {
  IndexFault f;
  f.size = bytes.size();
  if (bytes.size() < kIndexEntriesAt) {
    f.short_header = true;
    return f;
  }
  f.count = I32(bytes.data() + kIndexHeaderBytes);
  f.room = static_cast<int64_t>((bytes.size() - kIndexEntriesAt) / 4);
  if (f.count < 0 && negative == Negative::kMeansNone) return std::nullopt;
  if (f.count < 0 || f.count > f.room) return f;
  return std::nullopt;
}

IndexFile ReadIndex(const base::ByteView& bytes) {
  IndexFile index;
  index.header = bytes.Sub(0, kIndexHeaderBytes);
  index.count = I32(bytes.data() + kIndexHeaderBytes);
  const size_t n = static_cast<size_t>(std::max<int32_t>(index.count, 0));
  index.positions.resize(n);
  for (size_t i = 0; i < n; ++i) index.positions[i] = I32(bytes.data() + kIndexEntriesAt + 4 * i);
  return index;
}

std::vector<uint8_t> WriteIndex(const base::ByteView& header, const std::vector<int32_t>& positions) {
  std::vector<uint8_t> out(kIndexEntriesAt + 4 * positions.size(), 0);
  std::memcpy(out.data(), header.data(), std::min(header.size(), kIndexHeaderBytes));
  PutI32(out.data() + kIndexHeaderBytes, static_cast<int32_t>(positions.size()));
  for (size_t i = 0; i < positions.size(); ++i) PutI32(out.data() + kIndexEntriesAt + 4 * i, positions[i]);
  return out;
}

}  // namespace library
