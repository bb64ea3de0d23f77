// The common body of the 16-bit pixel buffers: two bytes a pixel in a fixed
// byte order. The bytes are normally a view of a reader's frame data and
// then read-only; only a buffer made by NewWritable stores pixels.
//
// A builder may hand over fewer bytes than the rectangle needs (stored data
// shorter than its frame): every pixel whose two bytes are missing reads as
// Pixel 0, and nothing is ever read or written outside Pix.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/arith.h"
#include "base/bytes.h"
#include "image/color.h"
#include "image/image.h"
#include "zuncolor/bits.h"

namespace zuncolor::detail {

// C: the colour struct (Pixel, RGBA(), FromRGBA(), From()).
template <class C, bool kBigEndian>
class Pixel16Image : public image::DrawableImage {
 public:
  base::ByteView Pix;   // pixel bytes, row after row
  int64_t Stride = 0;   // bytes from one row to the next
  image::Rect Rect;     // area covered, relative to which pixels are addressed

  Pixel16Image() = default;
  // A read-only buffer over `pix`.
  Pixel16Image(base::ByteView pix, int64_t stride, image::Rect rect)
      : Pix(std::move(pix)), Stride(stride), Rect(rect) {}

  image::Rect Bounds() const override { return Rect; }

  // Byte offset of (x, y)'s first byte; no bounds test.
  int64_t PixOffset(int64_t x, int64_t y) const { return Offset(Rect, Stride, x, y, 2); }

  // The pixel at (x, y); Pixel 0 outside Rect or beyond the end of Pix.
  C PixelAt(int64_t x, int64_t y) const {
    if (!Rect.Contains(x, y)) return C{0};
    const int64_t off = PixOffset(x, y);
    if (off < 0 || Pix.size() < 2 || static_cast<uint64_t>(off) > Pix.size() - 2) return C{0};
    return C{Load(Pix.data() + off)};
  }

  image::Color At(int64_t x, int64_t y) const override { return PixelAt(x, y); }

  // Stores c converted by the buffer's model; nothing outside Rect or on a
  // read-only buffer.
  void Set(int64_t x, int64_t y, image::Color c) override {
    if (!Rect.Contains(x, y)) return;
    uint8_t* p = WritableAt(PixOffset(x, y), 1);
    if (p == nullptr) return;
    const std::optional<C> same = C::From(c);
    Store(p, same ? same->Pixel : C::FromRGBA(c.RGBA()).Pixel);
  }

  void ReadRow16(int64_t y, image::RGBA16* out) const override {
    size_t start;
    const int64_t n = RowAvail(Rect, Stride, Pix.size(), y, 2, &start);
    const uint8_t* p = Pix.data() + start;
    for (int64_t i = 0; i < n; ++i, p += 2) out[i] = C{Load(p)}.RGBA();
    std::fill(out + n, out + Width(Rect), C{0}.RGBA());
  }

  void ReadRow8(int64_t y, uint8_t* rgba) const override {
    size_t start;
    const int64_t n = RowAvail(Rect, Stride, Pix.size(), y, 2, &start);
    const uint8_t* p = Pix.data() + start;
    for (int64_t i = 0; i < n; ++i, p += 2, rgba += 4) Put8(C{Load(p)}.RGBA(), rgba);
    for (int64_t i = n; i < Width(Rect); ++i, rgba += 4) Put8(C{0}.RGBA(), rgba);
  }

  bool Opaque() const override {
    const int64_t w = Width(Rect);
    if (w == 0) return true;
    for (int64_t y = Rect.y0; y < Rect.y1; ++y) {
      size_t start;
      const int64_t n = RowAvail(Rect, Stride, Pix.size(), y, 2, &start);
      if (n < w && C{0}.RGBA().a != 0xffff) return false;
      const uint8_t* p = Pix.data() + start;
      for (int64_t i = 0; i < n; ++i, p += 2)
        if (C{Load(p)}.RGBA().a != 0xffff) return false;
    }
    return true;
  }

  void WriteRow16(int64_t x, int64_t y, const image::RGBA16* in, int64_t n) override {
    if (y < Rect.y0 || y >= Rect.y1) return;
    const int64_t lo = std::max<int64_t>(0, base::WrapSub(Rect.x0, x));
    const int64_t hi = std::min<int64_t>(n, base::WrapSub(Rect.x1, x));
    if (lo >= hi) return;
    uint8_t* p = WritableAt(PixOffset(x + lo, y), hi - lo);
    if (p == nullptr) return;
    for (int64_t i = lo; i < hi; ++i, p += 2) Store(p, C::FromRGBA(in[i]).Pixel);
  }

 protected:
  // Makes the buffer own zero-filled bytes for r, Stride 2 * width.
  void AllocateOwned(image::Rect r) {
    const size_t bytes = BufferBytes(r, 2);
    Pix = base::ByteView::Allocate(bytes, &writable_);
    std::fill(writable_, writable_ + bytes, uint8_t{0});
    owned_ = Pix;
    Stride = base::WrapMul(2, Width(r));
    Rect = r;
  }

 private:
  static uint16_t Load(const uint8_t* p) {
    if constexpr (kBigEndian) {
      return static_cast<uint16_t>(p[0] << 8 | p[1]);
    } else {
      return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
  }

  static void Store(uint8_t* p, uint16_t v) {
    if constexpr (kBigEndian) {
      p[0] = static_cast<uint8_t>(v >> 8);
      p[1] = static_cast<uint8_t>(v);
    } else {
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
    }
  }

  static void Put8(image::RGBA16 c, uint8_t* out) {
    out[0] = static_cast<uint8_t>(c.r >> 8);
    out[1] = static_cast<uint8_t>(c.g >> 8);
    out[2] = static_cast<uint8_t>(c.b >> 8);
    out[3] = static_cast<uint8_t>(c.a >> 8);
  }

  // Where `pixels` pixels starting at byte `off` may be written, or null when
  // the buffer is a view (also after Pix was replaced) or the span leaves Pix.
  uint8_t* WritableAt(int64_t off, int64_t pixels) const {
    if (writable_ == nullptr || Pix.data() != writable_ || off < 0) return nullptr;
    const uint64_t limit = std::min(Pix.size(), owned_.size());
    const uint64_t need = static_cast<uint64_t>(pixels) * 2;
    if (static_cast<uint64_t>(off) > limit || limit - static_cast<uint64_t>(off) < need)
      return nullptr;
    return writable_ + off;
  }

  base::ByteView owned_;          // keeps the owned bytes alive whatever Pix becomes
  uint8_t* writable_ = nullptr;   // the owned bytes, null for a view
};

}  // namespace zuncolor::detail
