// ARGB1555 pixels, the WZL 1-bit-alpha mode: the colour, its model and the
// big-endian pixel buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "image/color.h"
#include "image/image.h"
#include "zuncolor/pixel16.h"

namespace zuncolor {

// Alpha in bit 15, red 14-10, green 9-5, blue 4-0. With the alpha bit clear
// the pixel is transparent black whatever its colour bits hold; with it set
// the pixel is opaque and its fields are moved to the top bits (full
// intensity reads 0xf800).
struct ColorARGB1555 {
  uint16_t Pixel;

  constexpr image::RGBA16 RGBA() const {
    if ((Pixel & 0x8000) == 0) return {0, 0, 0, 0};
    return {static_cast<uint16_t>((Pixel >> 10 & 0x1f) << 11),
            static_cast<uint16_t>((Pixel >> 5 & 0x1f) << 11),
            static_cast<uint16_t>((Pixel & 0x1f) << 11), 0xffff};
  }
  // The top bits of each premultiplied channel, truncated; the alpha bit is
  // set exactly when alpha is 0x8000 or more.
  static constexpr ColorARGB1555 FromRGBA(image::RGBA16 c) {
    return {static_cast<uint16_t>((c.a >> 15) << 15 | (c.r >> 11) << 10 | (c.g >> 11) << 5 |
                                  c.b >> 11)};
  }
  // The type tag that marks a Color as a ColorARGB1555.
  static const image::ColorType& Type();
  // c as a ColorARGB1555 when it is one, else nothing.
  static std::optional<ColorARGB1555> From(const image::Color& c) {
    if (c.type() != &Type()) return std::nullopt;
    return ColorARGB1555{static_cast<uint16_t>(c.bits())};
  }
  operator image::Color() const { return image::Color(&Type(), Pixel); }
  bool operator==(const ColorARGB1555&) const = default;
};

// Converts any colour to a ColorARGB1555; a ColorARGB1555 passes unchanged,
// colour bits of a transparent pixel included.
const image::ColorModel& ARGB1555Model();

// ARGB1555 pixels stored high byte first.
class ImageARGB1555 final : public detail::Pixel16Image<ColorARGB1555, true> {
 public:
  using Pixel16Image::Pixel16Image;
  // A new zero-filled buffer (every pixel transparent) that Set can write.
  static std::unique_ptr<ImageARGB1555> NewWritable(image::Rect r);

  const image::ColorModel& Model() const override { return ARGB1555Model(); }
  const image::ColorModel& ColorModel() const { return ARGB1555Model(); }
};

}  // namespace zuncolor
