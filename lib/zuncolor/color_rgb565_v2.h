// The alternative expansion of the RGB565 layout: the colour and its model.
#pragma once

#include <cstdint>
#include <optional>

#include "image/color.h"
#include "zuncolor/bits.h"

namespace zuncolor {

// The layout of ColorRGB565 (red 15-11, green 10-5, blue 4-0), but always
// opaque, black included, and widened by repeating the bits so that full
// intensity reads 0xffff.
struct ColorRGB565v2 {
  uint16_t Pixel;

  constexpr image::RGBA16 RGBA() const {
    return {detail::Repeat5(Pixel >> 11), detail::Repeat6(Pixel >> 5 & 0x3f),
            detail::Repeat5(Pixel & 0x1f), 0xffff};
  }
  // The top bits of each premultiplied channel, truncated; alpha is ignored.
  static constexpr ColorRGB565v2 FromRGBA(image::RGBA16 c) {
    return {static_cast<uint16_t>((c.r >> 11) << 11 | (c.g >> 10) << 5 | c.b >> 11)};
  }
  // The type tag that marks a Color as a ColorRGB565v2.
  static const image::ColorType& Type();
  // c as a ColorRGB565v2 when it is one, else nothing.
  static std::optional<ColorRGB565v2> From(const image::Color& c) {
    if (c.type() != &Type()) return std::nullopt;
    return ColorRGB565v2{static_cast<uint16_t>(c.bits())};
  }
  operator image::Color() const { return image::Color(&Type(), Pixel); }
  bool operator==(const ColorRGB565v2&) const = default;
};

// Converts any colour to a ColorRGB565v2; a ColorRGB565v2 passes unchanged.
const image::ColorModel& RGB565Modelv2();

}  // namespace zuncolor
