#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "formats/crystal/crystal.h"

namespace crystal {
namespace {

// The smallest record (header without data) is 17 bytes.
constexpr int64_t kMinRecord = 17;

int64_t BytesLeft(stream::Stream& s) {
  auto* bs = dynamic_cast<stream::CrystalBufferStream*>(&s);
  return bs != nullptr ? bs->Remaining() : INT64_MAX;
}

int64_t StreamLength(stream::Stream& s) {
  auto* bs = dynamic_cast<stream::CrystalBufferStream*>(&s);
  return bs != nullptr ? bs->Size() : INT64_MAX;
}

}  // namespace

const LibImage* LibV2::GetImage(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= Images.size()) return nullptr;
  return Images[static_cast<size_t>(index)].get();
}

// The index table: Total entries. A count the file cannot hold fails here,
// before anything is allocated, with the same bounds failure that reading
// the entries one by one would end in.
void LibV2::ReadHeaderTail(stream::Stream& s) {
  const int64_t left = BytesLeft(s);
  if (static_cast<int64_t>(Total) * 4 > left) {
    const int64_t fail_at = s.Offset() + (left / 4) * 4;
    base::RaiseBounds(fail_at, fail_at + 4, StreamLength(s));
  }
  Index.resize(Total);
  for (uint32_t i = 0; i < Total; ++i) Index[i] = s.ReadUInt32();
}

base::Status LibV2::ReadImages(stream::Stream& s) {
  Images.clear();
  Images.reserve(static_cast<size_t>(std::min<int64_t>(Total, BytesLeft(s) / kMinRecord + 1)));
  for (uint32_t i = 0; i < Total; ++i) {
    const int64_t p = s.Offset();
    const int64_t o = Index[i];
    if (p > o)
      return base::Error{base::Format("image[%u].offset %lld < fs.Offset %lld", i,
                                      static_cast<long long>(o), static_cast<long long>(p))};
    s.Skip(o - p);
    auto img = std::make_unique<MImage>();
    img->Read(s);
    Images.push_back(std::move(img));
  }
  return std::nullopt;
}

base::Status LibV2::Read(stream::Stream& s) {
  Version = s.ReadUInt32();
  Total = s.ReadUInt32();
  ReadHeaderTail(s);
  return ReadImages(s);
}

}  // namespace crystal
