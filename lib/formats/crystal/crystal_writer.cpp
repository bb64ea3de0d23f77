#include "formats/crystal/crystal_writer.h"

#include <limits>

#include "base/format.h"
#include "codec/compress.h"
#include "formats/crystal/crystal.h"

namespace crystal {
namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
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
  PutU32(out, h.length);
}

void AppendRecord(std::vector<uint8_t>& out, const MImage& m,
                  const std::optional<std::pair<int16_t, int16_t>>& offsets) {
  // Every field as read, the length as stored: the reader took the data only
  // for a record with a size, and that is what is copied.
  RecordHeader h{m.Width, m.Height, m.OffsetX, m.OffsetY, m.ShadowX, m.ShadowY, m.Shadow, m.RawDataLength};
  if (offsets) h.offset_x = offsets->first, h.offset_y = offsets->second;
  AppendRecordHeader(out, h);
  out.insert(out.end(), m.RawData.data(), m.RawData.data() + m.RawData.size());
  if (m.MaskRecord) {
    const Mask& k = *m.MaskRecord;
    PutU16(out, k.Width);
    PutU16(out, k.Height);
    PutU16(out, k.X);
    PutU16(out, k.Y);
    PutU32(out, k.RawDataLength);
    out.insert(out.end(), k.RawData.data(), k.RawData.data() + k.RawData.size());
  }
}

std::vector<uint8_t> CompressPixels(const uint8_t* bgra, size_t n) {
  return codec::GzipCompress(bgra, n, 6);
}

LibFileWriter::LibFileWriter(uint32_t total, uint32_t version,
                             std::optional<std::vector<library::Action>> frame_table)
    : total_(total), version_(version), frame_table_(std::move(frame_table)) {
  index_at_ = version == 3 ? 12 : 8;
  out_.resize(index_at_ + size_t{4} * total);
  PutU32At(out_.data(), version);
  PutU32At(out_.data() + 4, total);
}

base::Status LibFileWriter::Add(int64_t width, int64_t height, int64_t offset_x, int64_t offset_y,
                                const uint8_t* bgra) {
  std::vector<uint8_t> stored;
  if (width > 0 && height > 0 && Fits<uint16_t>(width) && Fits<uint16_t>(height))
    stored = CompressPixels(bgra, static_cast<size_t>(width * height) * 4);
  return AddStored(width, height, offset_x, offset_y, stored);
}

// Room for the next record of `bytes`: its index entry points where it starts.
base::Status LibFileWriter::Next(size_t bytes) {
  if (added_ == total_)
    return base::Error{base::Format("record %u is beyond the %u of the library", added_, total_)};
  if (out_.size() + bytes > std::numeric_limits<uint32_t>::max())
    return base::Error{"the library would exceed 4 GiB, more than its index can address"};
  PutU32At(out_.data() + index_at_ + size_t{4} * added_, static_cast<uint32_t>(out_.size()));
  ++added_;
  return std::nullopt;
}

base::Status LibFileWriter::AddStored(int64_t width, int64_t height, int64_t offset_x,
                                      int64_t offset_y, const std::vector<uint8_t>& stored) {
  if (added_ < total_ && (!Fits<uint16_t>(width) || !Fits<uint16_t>(height) || !Fits<int16_t>(offset_x) ||
                          !Fits<int16_t>(offset_y)))
    return base::Error{base::Format(
        "record %u: a size of %lldx%lld or an offset of (%lld, %lld) does not fit a Crystal record",
        added_, static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(offset_x), static_cast<long long>(offset_y))};
  if (base::Status st = Next(17 + stored.size()); !st.ok()) return st;
  RecordHeader h;
  h.width = static_cast<uint16_t>(width);
  h.height = static_cast<uint16_t>(height);
  h.offset_x = static_cast<int16_t>(offset_x);
  h.offset_y = static_cast<int16_t>(offset_y);
  h.length = static_cast<uint32_t>(stored.size());
  AppendRecordHeader(out_, h);
  out_.insert(out_.end(), stored.begin(), stored.end());
  return std::nullopt;
}

base::Status LibFileWriter::AddRecord(const MImage& image,
                                      const std::optional<std::pair<int16_t, int16_t>>& offsets) {
  const size_t mask = image.MaskRecord ? 12 + image.MaskRecord->RawData.size() : 0;
  if (base::Status st = Next(17 + image.RawData.size() + mask); !st.ok()) return st;
  AppendRecord(out_, image, offsets);
  return std::nullopt;
}

base::Result<std::vector<uint8_t>> LibFileWriter::Finish() {
  if (added_ != total_)
    return base::Error{base::Format("only %u of %u records were added", added_, total_)};
  if (version_ == 3) {
    // The reader takes the table from where the last record ends; the
    // offset says the same.
    if (out_.size() > std::numeric_limits<uint32_t>::max())
      return base::Error{"the library would exceed 4 GiB, more than its index can address"};
    PutU32At(out_.data() + 8, static_cast<uint32_t>(out_.size()));
    const std::vector<library::Action> none;
    const std::vector<library::Action>& table = frame_table_ ? *frame_table_ : none;
    PutU32(out_, static_cast<uint32_t>(table.size()));
    for (const library::Action& a : table) {
      out_.push_back(a.number);
      for (int32_t v : {a.start, a.count, a.skip, a.interval, a.effect_start, a.effect_count, a.effect_skip,
                        a.effect_interval})
        PutU32(out_, static_cast<uint32_t>(v));
      out_.push_back(a.reverse ? 1 : 0);
      out_.push_back(a.blend ? 1 : 0);
    }
  }
  return std::move(out_);
}

}  // namespace crystal
