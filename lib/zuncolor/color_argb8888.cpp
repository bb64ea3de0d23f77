#include "zuncolor/color_argb8888.h"

#include <algorithm>

#include "base/arith.h"
#include "zuncolor/bits.h"

namespace zuncolor {

int64_t ImageARGB8888::PixOffset(int64_t x, int64_t y) const {
  return detail::Offset(Rect, Stride, x, y, 4);
}

image::Color ImageARGB8888::At(int64_t x, int64_t y) const {
  if (!Rect.Contains(x, y)) return image::MakeRGBA8(0, 0, 0, 0);
  const int64_t off = PixOffset(x, y);
  if (off < 0 || Pix.size() < 4 || static_cast<uint64_t>(off) > Pix.size() - 4)
    return image::MakeRGBA8(0, 0, 0, 0);
  const uint8_t* p = Pix.data() + off;
  return image::MakeRGBA8(p[2], p[1], p[0], p[3]);
}

void ImageARGB8888::Set(int64_t x, int64_t y, image::Color c) {
  if (!Rect.Contains(x, y)) return;
  const int64_t off = PixOffset(x, y);
  if (off < 0 || Pix.size() < 4 || static_cast<uint64_t>(off) > Pix.size() - 4) return;
  const image::RGBA16 v = c.RGBA();
  uint8_t* p = Pix.data() + off;
  p[0] = static_cast<uint8_t>(v.b >> 8);
  p[1] = static_cast<uint8_t>(v.g >> 8);
  p[2] = static_cast<uint8_t>(v.r >> 8);
  p[3] = static_cast<uint8_t>(v.a >> 8);
}

void ImageARGB8888::ReadRow16(int64_t y, image::RGBA16* out) const {
  size_t start;
  const int64_t n = detail::RowAvail(Rect, Stride, Pix.size(), y, 4, &start);
  const uint8_t* p = Pix.data() + start;
  for (int64_t i = 0; i < n; ++i, p += 4)
    out[i] = {static_cast<uint16_t>(p[2] * 0x101), static_cast<uint16_t>(p[1] * 0x101),
              static_cast<uint16_t>(p[0] * 0x101), static_cast<uint16_t>(p[3] * 0x101)};
  std::fill(out + n, out + detail::Width(Rect), image::RGBA16{0, 0, 0, 0});
}

void ImageARGB8888::ReadRow8(int64_t y, uint8_t* rgba) const {
  size_t start;
  const int64_t n = detail::RowAvail(Rect, Stride, Pix.size(), y, 4, &start);
  const uint8_t* p = Pix.data() + start;
  for (int64_t i = 0; i < n; ++i, p += 4, rgba += 4) {
    rgba[0] = p[2];
    rgba[1] = p[1];
    rgba[2] = p[0];
    rgba[3] = p[3];
  }
  std::fill(rgba, rgba + 4 * (detail::Width(Rect) - n), uint8_t{0});
}

bool ImageARGB8888::Opaque() const {
  const int64_t w = detail::Width(Rect);
  if (w == 0) return true;
  for (int64_t y = Rect.y0; y < Rect.y1; ++y) {
    size_t start;
    const int64_t n = detail::RowAvail(Rect, Stride, Pix.size(), y, 4, &start);
    if (n < w) return false;
    const uint8_t* p = Pix.data() + start + 3;
    for (int64_t i = 0; i < n; ++i, p += 4)
      if (*p != 0xFF) return false;
  }
  return true;
}

void ImageARGB8888::WriteRow16(int64_t x, int64_t y, const image::RGBA16* in, int64_t n) {
  uint8_t* row = Row(y);
  if (row == nullptr) return;
  const int64_t lo = std::max<int64_t>(0, base::WrapSub(Rect.x0, x));
  const int64_t hi = std::min<int64_t>(n, base::WrapSub(Rect.x1, x));
  if (lo >= hi) return;
  uint8_t* p = row + 4 * (x + lo - Rect.x0);
  for (int64_t i = lo; i < hi; ++i, p += 4) {
    p[0] = static_cast<uint8_t>(in[i].b >> 8);
    p[1] = static_cast<uint8_t>(in[i].g >> 8);
    p[2] = static_cast<uint8_t>(in[i].r >> 8);
    p[3] = static_cast<uint8_t>(in[i].a >> 8);
  }
}

const uint8_t* ImageARGB8888::Row(int64_t y) const {
  size_t start;
  const int64_t n = detail::RowAvail(Rect, Stride, Pix.size(), y, 4, &start);
  if (n < detail::Width(Rect) || n == 0) return nullptr;
  return Pix.data() + start;
}

uint8_t* ImageARGB8888::Row(int64_t y) {
  return const_cast<uint8_t*>(static_cast<const ImageARGB8888*>(this)->Row(y));
}

std::unique_ptr<ImageARGB8888> NewARGB8888(image::Rect r) {
  auto img = std::make_unique<ImageARGB8888>();
  img->Pix.assign(detail::BufferBytes(r, 4), 0);
  img->Stride = base::WrapMul(4, detail::Width(r));
  img->Rect = r;
  return img;
}

}  // namespace zuncolor
