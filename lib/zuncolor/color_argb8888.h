// 32-bit pixels with 8 bits a channel: the buffer of the export canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/color.h"
#include "image/image.h"

namespace zuncolor {

// Pixels of 4 bytes, blue, green, red, alpha (the little-endian word
// 0xAARRGGBB), premultiplied. The buffer owns its bytes. It reports the
// imaging library's standard 8-bit RGBA model, by which the encoders know to
// write 8 bits a channel.
class ImageARGB8888 final : public image::DrawableImage {
 public:
  std::vector<uint8_t> Pix;  // pixel bytes, row after row
  int64_t Stride = 0;        // bytes from one row to the next
  image::Rect Rect;          // area covered, relative to which pixels are addressed

  image::Rect Bounds() const override { return Rect; }
  const image::ColorModel& Model() const override { return image::RGBA8Model(); }
  const image::ColorModel& ColorModel() const { return image::RGBA8Model(); }

  // Byte offset of (x, y)'s first byte; no bounds test.
  int64_t PixOffset(int64_t x, int64_t y) const;
  // The 8-bit colour at (x, y), taken as premultiplied; transparent black
  // outside Rect or beyond the end of Pix.
  image::Color At(int64_t x, int64_t y) const override;
  // Stores the high byte of each channel of c; nothing outside Rect.
  void Set(int64_t x, int64_t y, image::Color c) override;

  void ReadRow16(int64_t y, image::RGBA16* out) const override;
  void ReadRow8(int64_t y, uint8_t* rgba) const override;
  bool Opaque() const override;
  void WriteRow16(int64_t x, int64_t y, const image::RGBA16* in, int64_t n) override;

  // The bytes of row y (4 * width of them), or null when y lies outside Rect
  // or the row does not fit in Pix.
  uint8_t* Row(int64_t y);
  const uint8_t* Row(int64_t y) const;
};

// A new zero-filled (transparent black) buffer covering r, Stride 4 * width.
// Throws std::bad_alloc when the bytes cannot be had.
std::unique_ptr<ImageARGB8888> NewARGB8888(image::Rect r);

}  // namespace zuncolor
