// RGB555 pixels: the colour and its model.
#pragma once

#include <cstdint>
#include <optional>

#include "image/color.h"
#include "zuncolor/bits.h"

namespace zuncolor {

// Bit 15 unused, red 14-10, green 9-5, blue 4-0. Always opaque; the fields
// are widened by repeating their bits, so full intensity reads 0xffff.
struct ColorRGB555 {
  uint16_t Pixel;

  constexpr image::RGBA16 RGBA() const {
    return {detail::Repeat5(Pixel >> 10 & 0x1f), detail::Repeat5(Pixel >> 5 & 0x1f),
            detail::Repeat5(Pixel & 0x1f), 0xffff};
  }
  // The top bits of each premultiplied channel, truncated; alpha is ignored
  // and bit 15 is 0.
  static constexpr ColorRGB555 FromRGBA(image::RGBA16 c) {
    return {static_cast<uint16_t>((c.r >> 11) << 10 | (c.g >> 11) << 5 | c.b >> 11)};
  }
  // The type tag that marks a Color as a ColorRGB555.
  static const image::ColorType& Type();
  // c as a ColorRGB555 when it is one, else nothing.
  static std::optional<ColorRGB555> From(const image::Color& c) {
    if (c.type() != &Type()) return std::nullopt;
    return ColorRGB555{static_cast<uint16_t>(c.bits())};
  }
  operator image::Color() const { return image::Color(&Type(), Pixel); }
  bool operator==(const ColorRGB555&) const = default;
};

// Converts any colour to a ColorRGB555; a ColorRGB555 passes unchanged.
const image::ColorModel& RGB555Model();

}  // namespace zuncolor
