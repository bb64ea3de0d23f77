#include "formats/crystal/crystal_writer.h"

#include <limits>

#include "base/format.h"
#include "codec/compress.h"

namespace crystal {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32At(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

template <class T>
bool Fits(int64_t v) {
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

}  // namespace

void AppendRecordHeader(std::vector<uint8_t>& out, const RecordHeader& h) {
  PutU16(out, h.width);
  PutU16(out, h.height);
  PutU16(out, static_cast<uint16_t>(h.offset_x));
  PutU16(out, static_cast<uint16_t>(h.offset_y));
  PutU16(out, static_cast<uint16_t>(h.shadow_x));
  PutU16(out, static_cast<uint16_t>(h.shadow_y));
  out.push_back(h.shadow);
  out.resize(out.size() + 4);
  PutU32At(out.data() + out.size() - 4, h.length);
}

std::vector<uint8_t> CompressPixels(const uint8_t* bgra, size_t n) {
  return codec::GzipCompress(bgra, n, 6);
}

LibV2Writer::LibV2Writer(uint32_t total) : total_(total) {
  out_.resize(8 + size_t{4} * total);
  PutU32At(out_.data(), 2);
  PutU32At(out_.data() + 4, total);
}

base::Status LibV2Writer::Add(int64_t width, int64_t height, int64_t offset_x, int64_t offset_y,
                              const uint8_t* bgra) {
  std::vector<uint8_t> stored;
  if (width > 0 && height > 0 && Fits<uint16_t>(width) && Fits<uint16_t>(height))
    stored = CompressPixels(bgra, static_cast<size_t>(width * height) * 4);
  return AddStored(width, height, offset_x, offset_y, stored);
}

base::Status LibV2Writer::AddStored(int64_t width, int64_t height, int64_t offset_x,
                                    int64_t offset_y, const std::vector<uint8_t>& stored) {
  if (added_ == total_)
    return base::Error{base::Format("record %u is beyond the %u of the library", added_, total_)};
  if (!Fits<uint16_t>(width) || !Fits<uint16_t>(height) || !Fits<int16_t>(offset_x) ||
      !Fits<int16_t>(offset_y))
    return base::Error{base::Format(
        "record %u: a size of %lldx%lld or an offset of (%lld, %lld) does not fit a Crystal record",
        added_, static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(offset_x), static_cast<long long>(offset_y))};
  if (out_.size() + 17 + stored.size() > std::numeric_limits<uint32_t>::max())
    return base::Error{"the library would exceed 4 GiB, more than its index can address"};
  PutU32At(out_.data() + 8 + size_t{4} * added_, static_cast<uint32_t>(out_.size()));
  RecordHeader h;
  h.width = static_cast<uint16_t>(width);
  h.height = static_cast<uint16_t>(height);
  h.offset_x = static_cast<int16_t>(offset_x);
  h.offset_y = static_cast<int16_t>(offset_y);
  h.length = static_cast<uint32_t>(stored.size());
  AppendRecordHeader(out_, h);
  out_.insert(out_.end(), stored.begin(), stored.end());
  ++added_;
  return std::nullopt;
}

base::Result<std::vector<uint8_t>> LibV2Writer::Finish() {
  if (added_ != total_)
    return base::Error{base::Format("only %u of %u records were added", added_, total_)};
  return std::move(out_);
}

}  // namespace crystal
