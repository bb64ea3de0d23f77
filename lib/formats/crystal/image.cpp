// Crystal image records: reading, what they tell about themselves, and the
// decoding of their gzip-compressed 32-bit pixels, onto the game palette
// (spritedump's stored target) or as they are (RGBA).
#include <algorithm>
#include <cstring>

#include "base/fatal.h"
#include "base/format.h"
#include "codec/decompress.h"
#include "formats/crystal/crystal.h"
#include "zuncolor/palette.h"

namespace crystal {
namespace {

using library::Failure;
using library::Pixels;
using library::PixelKind;
using library::Target;

// Inflates the gzip data into `dst`, at most `cap` bytes (bytes past them
// are not needed and not inflated), with the decompressor's own words for
// data that do not inflate.
library::Outcome<size_t> GunzipInto(const base::ByteView& data, uint8_t* dst, size_t cap) {
  auto got = codec::Decompress(codec::Packing::kGzip, data.data(), data.size(), codec::Output::Into(dst, cap));
  if (!got.ok()) return Failure::Of(got.error().detail, /*fatal=*/true);
  return got.size();
}

// The runtime's bounds failure for pixel data that end `got` bytes in.
Failure PixelsEnd(size_t got) {
  const long long missing = static_cast<long long>(got / 4 * 4);
  return Failure::Of(base::BoundsText(missing, missing + 4, static_cast<long long>(got)), /*fatal=*/true);
}

}  // namespace

void MImage::Read(stream::Stream& s, Place& place) {
  place.Enter(Place::Part::kRecordHeader, s.Offset(), 17);
  Width = s.ReadUInt16();
  Height = s.ReadUInt16();
  OffsetX = s.ReadInt16();
  OffsetY = s.ReadInt16();
  ShadowX = s.ReadInt16();
  ShadowY = s.ReadInt16();
  Shadow = s.ReadUInt8();
  RawDataLength = s.ReadUInt32();
  RawDataOffset = s.Offset();
  place.Enter(Place::Part::kRecordData, RawDataOffset, RawDataLength);
  // An image record's data are present when either dimension is non-zero.
  if (Width != 0 || Height != 0) RawData = s.ReadBytes(RawDataLength);
  if (Shadow & 0x80) MaskRecord = Mask::Read(s, this, place);
}

library::Details MImage::FrameDetails() const {
  library::Details d = {{"shadow", int64_t{Shadow}},
                        {"shadow_x", int64_t{ShadowX}},
                        {"shadow_y", int64_t{ShadowY}},
                        {"mask", nullptr}};
  if (MaskRecord) {
    const Mask& m = *MaskRecord;
    d.back().value = library::Details{{"width", int64_t{m.Width}},
                                      {"height", int64_t{m.Height}},
                                      {"x", int64_t{m.X}},
                                      {"y", int64_t{m.Y}},
                                      {"stored_bytes", static_cast<int64_t>(m.RawData.size())}};
  }
  return d;
}

std::string MImage::Summary() const {
  std::string s = base::Format("shadow %d (%d, %d)", int{Shadow}, int{ShadowX}, int{ShadowY});
  if (!MaskRecord) return s + ", no mask";
  const Mask& m = *MaskRecord;
  return s + base::Format(", mask %dx%d at (%d, %d), %lld bytes", int{m.Width}, int{m.Height}, int{m.X},
                          int{m.Y}, static_cast<long long>(m.RawData.size()));
}

std::optional<size_t> MImage::DecodeNeeds(Target target, const library::Limits& limits) const {
  const size_t need = size_t{Width} * Height * 4;
  if (need == 0) return 0;
  if (library::CheckFrame(Width, Height, limits)) return std::nullopt;
  const size_t most = codec::MaxOutput(codec::Packing::kGzip, RawData.size());
  // The stored target inflates what the data hold, however short, to tell
  // how far they reach; RGBA refuses data that cannot fill the frame.
  if (target == Target::kStored) return std::min(need, most);
  if (need > most) return std::nullopt;
  return need;
}

library::Outcome<Pixels> MImage::Decode(Target target, std::span<uint8_t> buffer,
                                        const library::Limits& limits, library::Reporter&) const {
  const size_t pixels = size_t{Width} * Height;
  const size_t need = pixels * 4;
  Pixels px;
  px.width = Width, px.height = Height;
  if (target == Target::kStored) {
    if (auto f = library::CheckFrame(Width, Height, limits)) return *f;
    // Inflated into the buffer, then mapped in place: index i lands before
    // the four bytes it is made from.
    const size_t cap = std::min(need, buffer.size());
    auto got = GunzipInto(RawData, buffer.data(), cap);
    if (!got.ok()) return std::move(got).error();
    if (got.value() < need) return PixelsEnd(got.value());
    const image::Palette& palette = zuncolor::GamePalette();
    uint8_t* out = buffer.data();
    const uint8_t* p = buffer.data();
    // Neighbouring pixels often repeat; remember the last match. Pixel 0
    // (all bytes zero) is the transparent entry 0.
    uint32_t last = 0;
    uint8_t last_index = 0;
    for (size_t i = 0; i < pixels; ++i, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      if (v != last) {
        last = v;
        last_index = palette.Index8(p[2], p[1], p[0], p[3]);
      }
      out[i] = last_index;
    }
    px.kind = PixelKind::kIndex8;
    px.data = out;
    px.size = pixels;
    px.stride = Width;
    px.palette = &palette;
    return px;
  }

  px.kind = PixelKind::kRGBA8;
  px.stride = int64_t{Width} * 4;
  if (need == 0) return px;
  const size_t n = RawData.size();
  if (need > codec::MaxOutput(codec::Packing::kGzip, n))
    return Failure::Of(base::Format("%zu bytes of gzip data cannot hold %ux%u pixels", n, unsigned{Width},
                                    unsigned{Height}));
  // Data that could fill it: now the frame's size must be one to allocate.
  if (auto f = library::CheckFrame(Width, Height, limits)) return *f;
  // Inflated straight into the caller's buffer; bytes a stream holds past the
  // frame's pixels are not needed and not inflated.
  if (buffer.size() < need) return Failure::Of("decode buffer too small");
  auto got = codec::Decompress(codec::Packing::kGzip, RawData.data(), n, codec::Output::Into(buffer.data(), need),
                               codec::Overflow::kKeepPrefix);
  if (!got.ok()) return Failure::Of(got.error().Short().text);
  if (got.size() < need)
    return Failure::Of(base::Format("pixel data end after %zu of %zu bytes", got.size(), need));
  // Stored B, G, R, A (straight alpha) become R, G, B, A; nothing else changes.
  uint8_t* p = buffer.data();
  for (size_t i = 0; i < need; i += 4) {
    uint32_t v;
    std::memcpy(&v, p + i, 4);
    v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
    std::memcpy(p + i, &v, 4);
  }
  px.data = p;
  px.size = need;
  return px;
}

}  // namespace crystal
