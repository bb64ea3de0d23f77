#include "library/index_file.h"

#include <algorithm>
#include <cstring>

#include "base/le.h"

namespace library {
std::optional<IndexFault> CheckIndex(const base::ByteView& bytes, Negative negative) {
  IndexFault f;
  f.size = bytes.size();
  if (bytes.size() < kIndexEntriesAt) {
    f.short_header = true;
    return f;
  }
  f.count = base::LoadLE32s(bytes.data() + kIndexHeaderBytes);
  f.room = static_cast<int64_t>((bytes.size() - kIndexEntriesAt) / 4);
  if (f.count < 0 && negative == Negative::kMeansNone) return std::nullopt;
  if (f.count < 0 || f.count > f.room) return f;
  return std::nullopt;
}

IndexFile ReadIndex(const base::ByteView& bytes) {
  IndexFile index;
  index.header = bytes.Sub(0, kIndexHeaderBytes);
  index.count = base::LoadLE32s(bytes.data() + kIndexHeaderBytes);
  const size_t n = static_cast<size_t>(std::max<int32_t>(index.count, 0));
  index.positions.resize(n);
  for (size_t i = 0; i < n; ++i) index.positions[i] = base::LoadLE32s(bytes.data() + kIndexEntriesAt + 4 * i);
  return index;
}

std::vector<uint8_t> WriteIndex(const base::ByteView& header, const std::vector<int32_t>& positions) {
  std::vector<uint8_t> out(kIndexEntriesAt + 4 * positions.size(), 0);
  std::memcpy(out.data(), header.data(), std::min(header.size(), kIndexHeaderBytes));
  base::StoreLE32(out.data() + kIndexHeaderBytes, static_cast<uint32_t>(positions.size()));
  for (size_t i = 0; i < positions.size(); ++i)
    base::StoreLE32(out.data() + kIndexEntriesAt + 4 * i, static_cast<uint32_t>(positions[i]));
  return out;
}

WrittenFiles FinishPair(std::vector<uint8_t> data, std::optional<size_t> base_size, size_t frames,
                        const std::vector<uint8_t>& index_header, const std::vector<int32_t>& positions) {
  // Both formats' data files begin with a header longer than 48 bytes.
  const int64_t stored = base::LoadLE32s(data.data() + kIndexHeaderBytes);
  const int64_t count = std::max<int64_t>(static_cast<int64_t>(frames), base_size ? stored : 0);
  WrittenFiles files;
  files.data_unchanged = base_size && data.size() == *base_size && count == stored;
  base::StoreLE32(data.data() + kIndexHeaderBytes, static_cast<uint32_t>(count));
  files.index = WriteIndex(base::ByteView::Adopt(std::vector<uint8_t>(index_header)), positions);
  files.data = std::move(data);
  return files;
}

}  // namespace library
