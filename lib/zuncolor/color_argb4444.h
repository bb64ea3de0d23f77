// ARGB4444 pixels: the colour and its model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "image/color.h"
#include "zuncolor/bits.h"

namespace zuncolor {

// Alpha in bits 15-12, red 11-8, green 7-4, blue 3-0.
//
// Every field is widened by repeating its bits (v * 0x1111), so alpha 0xf
// reads as fully opaque 0xffff and alpha 0 as fully transparent; anything
// else would make the encoders treat every pixel as translucent. The colour
// fields are taken as already premultiplied, which is what ARGB4444Model
// writes, so a pixel the model made reads back as the colour it came from
// (to 4 bits) instead of being darkened a second time. A colour field above
// its alpha field is not a valid premultiplied value and is capped at alpha.
struct ColorARGB4444 {
  uint16_t Pixel;

  constexpr image::RGBA16 RGBA() const {
    const uint16_t a = detail::Repeat4(Pixel >> 12);
    return {std::min(detail::Repeat4(Pixel >> 8 & 0xf), a),
            std::min(detail::Repeat4(Pixel >> 4 & 0xf), a), std::min(detail::Repeat4(Pixel & 0xf), a),
            a};
  }
  // The top four bits of each premultiplied channel and of alpha, truncated.
  static constexpr ColorARGB4444 FromRGBA(image::RGBA16 c) {
    return {static_cast<uint16_t>((c.a >> 12) << 12 | (c.r >> 12) << 8 | (c.g >> 12) << 4 |
                                  c.b >> 12)};
  }
  // The type tag that marks a Color as a ColorARGB4444.
  static const image::ColorType& Type();
  // c as a ColorARGB4444 when it is one, else nothing.
  static std::optional<ColorARGB4444> From(const image::Color& c) {
    if (c.type() != &Type()) return std::nullopt;
    return ColorARGB4444{static_cast<uint16_t>(c.bits())};
  }
  operator image::Color() const { return image::Color(&Type(), Pixel); }
  bool operator==(const ColorARGB4444&) const = default;
};

// Converts any colour to a ColorARGB4444; a ColorARGB4444 passes unchanged.
const image::ColorModel& ARGB4444Model();

}  // namespace zuncolor
