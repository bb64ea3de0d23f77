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
void LibV2::ReadHeaderTail(stream::Stream& s, Place& place) {
  index_at_ = s.Offset();
  place.Enter(Place::Part::kIndex, index_at_, int64_t{Total} * 4);
  place.count = Total;
  const int64_t left = BytesLeft(s);
  if (static_cast<int64_t>(Total) * 4 > left) {
    const int64_t fail_at = s.Offset() + (left / 4) * 4;
    base::RaiseBounds(fail_at, fail_at + 4, StreamLength(s));
  }
  Index.resize(Total);
  for (uint32_t i = 0; i < Total; ++i) Index[i] = s.ReadUInt32();
}

std::optional<library::Failure> LibV2::ReadImages(stream::Stream& s, Place& place) {
  Images.clear();
  Images.reserve(static_cast<size_t>(std::min<int64_t>(Total, BytesLeft(s) / kMinRecord + 1)));
  for (uint32_t i = 0; i < Total; ++i) {
    const int64_t p = s.Offset();
    const int64_t o = Index[i];
    const long long entry_at = static_cast<long long>(index_at_ + int64_t{i} * 4);
    if (p > o) {
      // Records lie in index order, each after the one before.
      const std::string before =
          i == 0 ? base::Format("inside the header and index (which end at byte %lld)", static_cast<long long>(p))
                 : base::Format("before the end of record %u (at byte %lld)", i - 1, static_cast<long long>(p));
      return library::Failure::Worded(
          base::Format("image[%u].offset %lld < fs.Offset %lld", i, static_cast<long long>(o),
                       static_cast<long long>(p)),
          base::Format("index entry %u (at byte %lld) puts record %u at byte %lld, %s", i, entry_at, i,
                       static_cast<long long>(o), before.c_str()));
    }
    s.Skip(o - p);
    place.number = i, place.entry_at = entry_at;
    auto img = std::make_unique<MImage>();
    img->Read(s, place);
    Images.push_back(std::move(img));
  }
  return std::nullopt;
}

std::optional<library::Failure> LibV2::Read(stream::Stream& s, Place& place) {
  Version = s.ReadUInt32();
  Total = s.ReadUInt32();
  ReadHeaderTail(s, place);
  return ReadImages(s, place);
}

std::string PastTheEnd(const Place& place, int64_t size) {
  const long long at = place.at, n = place.number, length = place.length, end = size;
  switch (place.part) {
    case Place::Part::kHeader:
      return base::Format("the header (%lld bytes at byte %lld) runs past the end of the file (%lld bytes)", length,
                          at, end);
    case Place::Part::kIndex:
      return base::Format("the header counts %lld records, but their index (4 bytes each from byte %lld) runs "
                          "past the end of the file (%lld bytes), which holds %lld of them",
                          static_cast<long long>(place.count), at, end,
                          static_cast<long long>(std::max<int64_t>(0, (size - place.at) / 4)));
    case Place::Part::kRecordHeader:
      if (place.at >= size)
        return base::Format("index entry %lld (at byte %lld) puts record %lld at byte %lld, %s the end of the file "
                            "(%lld bytes)",
                            n, static_cast<long long>(place.entry_at), n, at, place.at == size ? "at" : "past", end);
      return base::Format("record %lld's header (%lld bytes at byte %lld) runs past the end of the file (%lld bytes)",
                          n, length, at, end);
    case Place::Part::kRecordData:
      return base::Format("record %lld's pixel data (%lld bytes at byte %lld) run past the end of the file "
                          "(%lld bytes)",
                          n, length, at, end);
    case Place::Part::kMaskHeader:
      return base::Format("record %lld's mask header (%lld bytes at byte %lld) runs past the end of the file "
                          "(%lld bytes)",
                          n, length, at, end);
    case Place::Part::kMaskData:
      return base::Format("record %lld's mask data (%lld bytes at byte %lld) run past the end of the file "
                          "(%lld bytes)",
                          n, length, at, end);
    case Place::Part::kTableCount:
      return base::Format("the frame table's count (%lld bytes at byte %lld, after the last record) runs past the "
                          "end of the file (%lld bytes)",
                          length, at, end);
    case Place::Part::kTableEntry:
      return base::Format("the frame table counts %lld action%s, but entry %lld (%lld bytes at byte %lld) runs "
                          "past the end of the file (%lld bytes)",
                          static_cast<long long>(place.count), place.count == 1 ? "" : "s", n, length, at, end);
  }
  return {};
}

}  // namespace crystal
