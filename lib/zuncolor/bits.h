// Helpers shared by the pixel formats: widening a colour field to 16 bits,
// and the byte size of a new buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "image/image.h"

namespace zuncolor::detail {

// Repeating the field's bits from the top makes its maximum read as 0xffff.
constexpr uint16_t Repeat4(uint32_t v) { return static_cast<uint16_t>(v * 0x1111); }
constexpr uint16_t Repeat5(uint32_t v) {
  return static_cast<uint16_t>(v << 11 | v << 6 | v << 1 | v >> 4);
}
constexpr uint16_t Repeat6(uint32_t v) { return static_cast<uint16_t>(v << 10 | v << 4 | v >> 2); }

// Bytes of a new buffer covering r at `bpp` bytes a pixel (0 when r is empty).
// A size that cannot be represented is an allocation that cannot succeed, so
// it fails the way an allocation does.
inline size_t BufferBytes(const image::Rect& r, int64_t bpp) {
  if (r.Empty()) return 0;
  const uint64_t w = static_cast<uint64_t>(r.x1) - static_cast<uint64_t>(r.x0);
  const uint64_t h = static_cast<uint64_t>(r.y1) - static_cast<uint64_t>(r.y0);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (w > kMax / static_cast<uint64_t>(bpp) || h > kMax / (w * static_cast<uint64_t>(bpp)))
    throw std::bad_alloc();
  return static_cast<size_t>(w * h * static_cast<uint64_t>(bpp));
}

// Row width of r in pixels, never negative.
inline int64_t Width(const image::Rect& r) {
  if (r.x1 <= r.x0) return 0;
  const uint64_t w = static_cast<uint64_t>(r.x1) - static_cast<uint64_t>(r.x0);
  return w > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(w);
}

// Byte offset of (x, y) from r's minimum corner; wraps instead of overflowing,
// so that wild coordinates give a wild offset that a bounds test rejects.
inline int64_t Offset(const image::Rect& r, int64_t stride, int64_t x, int64_t y, int64_t bpp) {
  const uint64_t dy = static_cast<uint64_t>(y) - static_cast<uint64_t>(r.y0);
  const uint64_t dx = static_cast<uint64_t>(x) - static_cast<uint64_t>(r.x0);
  return static_cast<int64_t>(dy * static_cast<uint64_t>(stride) + dx * static_cast<uint64_t>(bpp));
}

// Number of whole pixels of row y that lie in `size` bytes, at most the row
// width; `start` receives the row's first byte. 0 for a row outside r.
inline int64_t RowAvail(const image::Rect& r, int64_t stride, size_t size, int64_t y, int64_t bpp,
                        size_t* start) {
  *start = 0;
  if (y < r.y0 || y >= r.y1) return 0;
  const int64_t off = Offset(r, stride, r.x0, y, bpp);
  if (off < 0 || static_cast<uint64_t>(off) >= size) return 0;
  *start = static_cast<size_t>(off);
  const uint64_t fit = (size - *start) / static_cast<uint64_t>(bpp);
  const int64_t w = Width(r);
  return fit < static_cast<uint64_t>(w) ? static_cast<int64_t>(fit) : w;
}

}  // namespace zuncolor::detail
