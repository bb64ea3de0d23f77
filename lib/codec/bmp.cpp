#include <cstring>

#include "codec/encode.h"

namespace codec {
namespace {

constexpr size_t kHeaderSize = 14 + 40;
constexpr size_t kColorTableSize = 256 * 4;

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

// The file appended to `out`.
base::Status AppendBMP(const image::Image& img, std::vector<uint8_t>& out) {
  const image::Rect b = img.Bounds();
  const int64_t w = b.Dx(), h = b.Dy();
  if (w < 0 || h < 0) return base::Error{"bmp: negative bounds"};

  const image::Paletted* pal = img.AsPaletted();
  const uint64_t bytes_per_pixel = pal != nullptr ? 1 : 3;
  // The width and height fields are signed 32-bit, the sizes unsigned 32-bit.
  constexpr int64_t kMaxSide = 0x7fffffff;
  if (w > kMaxSide || h > kMaxSide) return base::Error{"bmp: image is too large to encode"};
  const uint64_t step = (static_cast<uint64_t>(w) * bytes_per_pixel + 3) & ~uint64_t{3};
  const uint64_t table = pal != nullptr ? kColorTableSize : 0;
  const uint64_t image_size = step * static_cast<uint64_t>(h);  // < 2^64: both below 2^34
  const uint64_t file_size = kHeaderSize + table + image_size;
  if (file_size > 0xffffffffu) return base::Error{"bmp: image is too large to encode"};

  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(file_size));
  uint8_t* p = out.data() + start;
  std::memset(p, 0, kHeaderSize + table);
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, static_cast<uint32_t>(file_size));
  PutU32(p + 10, static_cast<uint32_t>(kHeaderSize + table));  // pixel data offset
  PutU32(p + 14, 40);
  PutU32(p + 18, static_cast<uint32_t>(w));
  PutU32(p + 22, static_cast<uint32_t>(h));  // positive: rows bottom-up
  PutU16(p + 26, 1);                         // planes
  PutU16(p + 28, static_cast<uint32_t>(bytes_per_pixel * 8));
  // +30 compression 0 (none); +38, +42 resolution unspecified; +50 all colours important.
  PutU32(p + 34, static_cast<uint32_t>(image_size));

  uint8_t* pixels = p + kHeaderSize + table;
  const size_t width = static_cast<size_t>(w);
  if (pal != nullptr) {
    const image::Palette& palette = pal->palette();
    PutU32(p + 46, static_cast<uint32_t>(palette.size()));  // colours used
    uint8_t* t = p + kHeaderSize;
    for (size_t i = 0; i < palette.size(); ++i) {
      const image::RGBA16& c = palette.rgba(i);
      t[4 * i + 0] = static_cast<uint8_t>(c.b >> 8);
      t[4 * i + 1] = static_cast<uint8_t>(c.g >> 8);
      t[4 * i + 2] = static_cast<uint8_t>(c.r >> 8);
    }
    for (int64_t y = b.y0; y < b.y1; ++y) {
      uint8_t* dst = pixels + static_cast<size_t>(b.y1 - 1 - y) * step;
      pal->ReadIndexRow(y, dst);
      std::memset(dst + width, 0, static_cast<size_t>(step) - width);
    }
    return std::nullopt;
  }

  std::vector<uint8_t> rgba(width * 4);
  for (int64_t y = b.y0; y < b.y1; ++y) {
    uint8_t* dst = pixels + static_cast<size_t>(b.y1 - 1 - y) * step;
    img.ReadRow8(y, rgba.data());
    const uint8_t* s = rgba.data();
    for (size_t x = 0; x < width; ++x, s += 4, dst += 3) {
      dst[0] = s[2];
      dst[1] = s[1];
      dst[2] = s[0];
    }
    std::memset(dst, 0, static_cast<size_t>(step) - 3 * width);
  }
  return std::nullopt;
}

}  // namespace

base::Status EncodeBMP(const image::Image& img, base::Sink& sink) {
  std::vector<uint8_t> out;
  if (base::Status st = AppendBMP(img, out); !st.ok()) return st;
  return sink.Take(std::move(out));
}

}  // namespace codec
