// RGB565 pixels, the WZL 16-bit colour mode: the colour, its model and the
// little-endian pixel buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "image/color.h"
#include "image/image.h"
#include "zuncolor/pixel16.h"

namespace zuncolor {

// Red in bits 15-11, green 10-5, blue 4-0. The fields are only moved to the
// top bits (full red reads 0xf800, full green 0xfc00), and Pixel 0, pure
// black, is the sprites' transparent colour; every other value is opaque.
struct ColorRGB565 {
  uint16_t Pixel;

  constexpr image::RGBA16 RGBA() const {
    if (Pixel == 0) return {0, 0, 0, 0};
    return {static_cast<uint16_t>(Pixel & 0xf800), static_cast<uint16_t>((Pixel >> 5 & 0x3f) << 10),
            static_cast<uint16_t>((Pixel & 0x1f) << 11), 0xffff};
  }
  // The top bits of each premultiplied channel, truncated; alpha is ignored.
  static constexpr ColorRGB565 FromRGBA(image::RGBA16 c) {
    return {static_cast<uint16_t>((c.r >> 11) << 11 | (c.g >> 10) << 5 | c.b >> 11)};
  }
  // The type tag that marks a Color as a ColorRGB565.
  static const image::ColorType& Type();
  // c as a ColorRGB565 when it is one, else nothing.
  static std::optional<ColorRGB565> From(const image::Color& c) {
    if (c.type() != &Type()) return std::nullopt;
    return ColorRGB565{static_cast<uint16_t>(c.bits())};
  }
  operator image::Color() const { return image::Color(&Type(), Pixel); }
  bool operator==(const ColorRGB565&) const = default;
};

// Converts any colour to a ColorRGB565; a ColorRGB565 passes unchanged.
const image::ColorModel& RGB565Model();

// RGB565 pixels stored low byte first.
class ImageRGB565 final : public detail::Pixel16Image<ColorRGB565, false> {
 public:
  using Pixel16Image::Pixel16Image;
  // A new zero-filled buffer (every pixel transparent) that Set can write.
  static std::unique_ptr<ImageRGB565> NewWritable(image::Rect r);

  const image::ColorModel& Model() const override { return RGB565Model(); }
  const image::ColorModel& ColorModel() const { return RGB565Model(); }
};

}  // namespace zuncolor
