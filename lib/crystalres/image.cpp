// Crystal image records: reading, and decoding of their gzip-compressed
// 32-bit pixels onto the game palette.
#include <cstring>

#include "base/fatal.h"
#include "base/format.h"
#include "codec/decompress.h"
#include "crystalres/crystal.h"
#include "resource/limits.h"
#include "zuncolor/palette.h"

namespace crystalres {

void MImage::Read(stream::Stream& s) {
  Width = s.ReadUInt16();
  Height = s.ReadUInt16();
  OffsetX = s.ReadInt16();
  OffsetY = s.ReadInt16();
  ShadowX = s.ReadInt16();
  ShadowY = s.ReadInt16();
  Shadow = s.ReadUInt8();
  RawDataLength = s.ReadUInt32();
  RawDataOffset = s.Offset();
  // An image record's data are present when either dimension is non-zero.
  if (Width != 0 || Height != 0) RawData = s.ReadBytes(RawDataLength);
  if (Shadow & 0x80) MaskRecord = Mask::Read(s, this);
}

std::unique_ptr<image::Paletted> MImage::AsPaletteImage() const {
  // One decompression buffer per thread, reused from frame to frame.
  thread_local std::vector<uint8_t> raw;
  resource::CheckFrameSize(Width, Height);
  const size_t pixels = size_t{Width} * Height;
  // Bytes past the frame's pixels are ignored, so decompression stops there.
  if (auto got = codec::Decompress(codec::Packing::kGzip, RawData.data(), RawData.size(),
                                   codec::Output::Growing(raw, pixels * 4, pixels * 4));
      !got.ok())
    base::Raise(got.error().detail);
  if (raw.size() < pixels * 4) {
    const long long missing = static_cast<long long>(raw.size() / 4 * 4);
    base::RaiseBounds(missing, missing + 4, static_cast<long long>(raw.size()));
  }

  const image::Palette& palette = zuncolor::GamePalette();
  // Every index is written below.
  auto img = std::make_unique<image::Paletted>(image::Rect{0, 0, Width, Height}, &palette,
                                               image::Paletted::Unset{});
  uint8_t* out = img->MutableRow(0);
  const uint8_t* p = raw.data();
  // Neighbouring pixels often repeat; remember the last match. Pixel 0 (all
  // bytes zero) is the transparent entry 0.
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
  return img;
}

base::Status MImage::DecodeRGBA(std::vector<uint8_t>& out) const {
  const size_t need = size_t{Width} * Height * 4;
  if (need == 0) {
    out.clear();
    return std::nullopt;
  }
  const size_t n = RawData.size();
  if (need > codec::MaxOutput(codec::Packing::kGzip, n)) {
    out.clear();
    return base::Error{base::Format("%zu bytes of gzip data cannot hold %ux%u pixels", n,
                                    unsigned{Width}, unsigned{Height})};
  }
  // Data that could fill it: now the frame's size must be one to allocate.
  if (base::Status st = resource::FrameSizeStatus(Width, Height); !st.ok()) {
    out.clear();
    return st;
  }
  // Inflated straight into the caller's buffer; bytes a stream holds past the
  // frame's pixels are not needed and not inflated.
  out.resize(need);
  auto got = codec::Decompress(codec::Packing::kGzip, RawData.data(), n, codec::Output::Into(out.data(), need),
                               codec::Overflow::kKeepPrefix);
  if (!got.ok() || got.size() < need) {
    out.clear();
    if (!got.ok()) return got.error().Short();
    return base::Error{base::Format("pixel data end after %zu of %zu bytes", got.size(), need)};
  }
  // Stored B, G, R, A (straight alpha) become R, G, B, A; nothing else changes.
  uint8_t* p = out.data();
  for (size_t i = 0; i < need; i += 4) {
    uint32_t v;
    std::memcpy(&v, p + i, 4);
    v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
    std::memcpy(p + i, &v, 4);
  }
  return std::nullopt;
}

}  // namespace crystalres
