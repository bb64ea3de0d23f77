// Stored pixels to straight 8-bit R, G, B, A, for readers that hand out
// frames in true colour. Narrow channels are widened by repeating their top
// bits, so that full intensity is 255 (5-bit v -> v<<3 | v>>2, 6-bit v ->
// v<<2 | v>>4).
#pragma once

#include <array>
#include <cstdint>

namespace zuncolor::truecolor {

// A pixel as its four bytes R, G, B, A lie in memory.
using Pixel = uint32_t;
constexpr Pixel Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// 256 colours, each as a Pixel.
using PaletteTable = std::array<Pixel, 256>;

// GamePalette as a table: entry 0 transparent, every other entry opaque.
const PaletteTable& GamePaletteTable();

// How the stored bytes of a pixel read.
enum class Layout {
  kIndex8,      // 1 byte: an index into a palette table
  kRGB565LE,    // 2 bytes, low byte first; 0x0000 transparent, else opaque
  kARGB1555BE,  // 2 bytes, high byte first; alpha bit 0 transparent (all zero), else opaque
  kBGR24,       // B, G, R; 00 00 00 transparent, else opaque
  kBGRX32,      // B, G, R, X: X is not alpha; all four 0 transparent, else opaque
};

int BytesPerPixel(Layout layout);

// Converts `height` rows of `width` pixels, `stride` bytes apart in `src`,
// into `dst` (4 * width bytes a row, top row first). With `bottom_up` the
// first stored row is the picture's bottom row. `palette` is read for
// kIndex8 only. The caller guarantees that src holds every row.
void ConvertRows(Layout layout, const uint8_t* src, int64_t stride, int64_t width, int64_t height,
                 bool bottom_up, const PaletteTable* palette, uint8_t* dst);

}  // namespace zuncolor::truecolor
