// What the formats without an alpha channel (WZL, WIL) make of straight
// RGBA pixels, shared by their writers so that both say the same of a
// picture: a pixel is opaque or transparent (alpha 128 and up is opaque),
// 16-bit pixels keep 5/6/5 bits (the nearest value as the readers widen it
// back), 8-bit pixels the nearest palette entry; an opaque colour is never
// stored as the transparent value (0x0000, all-zero, index 0) but as the
// nearest visible one. Each function fits one row and counts what it
// changed (format.h, Changes); a colour that comes out of a reader of the
// same format comes back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "library/format.h"

namespace library {

// Alpha from which a pixel is stored opaque.
inline constexpr uint8_t kOpaqueFrom = 128;

// `n` pixels as RGB565, low byte first (0x0000 transparent).
void FitRGB565(const uint8_t* rgba, size_t n, uint8_t* out, Changes& changes);

// `n` pixels as B, G, R (`bpp` 3) or B, G, R, 0 (`bpp` 4); all-zero transparent.
void FitBGR(const uint8_t* rgba, size_t n, int bpp, uint8_t* out, Changes& changes);

// Pixels as indexes into a palette whose entry 0 is transparent and every
// other entry opaque (a WIL file's, or the game's), by the palette's own
// nearest-entry rule; safe to use from several threads at once.
class PaletteFit {
 public:
  explicit PaletteFit(const image::Palette& palette);
  void Fit(const uint8_t* rgba, size_t n, uint8_t* out, Changes& changes) const;

 private:
  const image::Palette& palette_;
  uint8_t rgb_[256][3];  // each entry's colour as the readers give it
};

}  // namespace library
