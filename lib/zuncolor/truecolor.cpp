#include "zuncolor/truecolor.h"

#include <cstring>

#include "zuncolor/palette.h"

namespace zuncolor::truecolor {
namespace {

constexpr uint32_t Widen5(uint32_t v) { return v << 3 | v >> 2; }
constexpr uint32_t Widen6(uint32_t v) { return v << 2 | v >> 4; }

// Pixel 0 widens to all channels 0, so only alpha needs the test.
constexpr Pixel FromRGB565(uint32_t p) {
  return Pack(Widen5(p >> 11), Widen6(p >> 5 & 0x3F), Widen5(p & 0x1F), p != 0 ? 255 : 0);
}

// A clear alpha bit makes all four channels 0, whatever the colour bits hold.
constexpr Pixel FromARGB1555(uint32_t p) {
  const Pixel opaque = Pack(Widen5(p >> 10 & 0x1F), Widen5(p >> 5 & 0x1F), Widen5(p & 0x1F), 255);
  return opaque & (0u - (p >> 15));
}

static_assert(FromRGB565(0xFFFF) == 0xFFFFFFFFu);
static_assert(FromRGB565(0x0001) == Pack(0, 0, 8, 255));
static_assert(FromRGB565(0) == 0);
static_assert(FromARGB1555(0x7FFF) == 0);
static_assert(FromARGB1555(0xFC00) == Pack(255, 0, 0, 255));

inline void Put(uint8_t* dst, Pixel p) { std::memcpy(dst, &p, 4); }

void ConvertRow(Layout layout, const uint8_t* s, int64_t w, const PaletteTable* palette,
                uint8_t* d) {
  switch (layout) {
    case Layout::kIndex8: {
      const Pixel* t = palette->data();
      for (int64_t x = 0; x < w; ++x, d += 4) Put(d, t[s[x]]);
      break;
    }
    case Layout::kRGB565LE: {
      for (int64_t x = 0; x < w; ++x, s += 2, d += 4) Put(d, FromRGB565(s[0] | s[1] << 8));
      break;
    }
    case Layout::kARGB1555BE: {
      for (int64_t x = 0; x < w; ++x, s += 2, d += 4) Put(d, FromARGB1555(s[0] << 8 | s[1]));
      break;
    }
    case Layout::kBGR24:
      for (int64_t x = 0; x < w; ++x, s += 3, d += 4) {
        const bool clear = (s[0] | s[1] | s[2]) == 0;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = clear ? 0 : 255;
      }
      break;
    case Layout::kBGRX32:
      for (int64_t x = 0; x < w; ++x, s += 4, d += 4) {
        const bool clear = (s[0] | s[1] | s[2] | s[3]) == 0;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = clear ? 0 : 255;
      }
      break;
  }
}

}  // namespace

const PaletteTable& GamePaletteTable() {
  static const PaletteTable table = [] {
    PaletteTable t{};
    const image::Palette& p = GamePalette();
    for (size_t i = 1; i < 256 && i < p.size(); ++i) {
      const image::RGBA16 c = p.rgba(i);
      t[i] = Pack(c.r >> 8, c.g >> 8, c.b >> 8, 255);
    }
    return t;
  }();
  return table;
}

int BytesPerPixel(Layout layout) {
  switch (layout) {
    case Layout::kIndex8:
      return 1;
    case Layout::kRGB565LE:
    case Layout::kARGB1555BE:
      return 2;
    case Layout::kBGR24:
      return 3;
    case Layout::kBGRX32:
      return 4;
  }
  return 1;
}

void ConvertRows(Layout layout, const uint8_t* src, int64_t stride, int64_t width, int64_t height,
                 bool bottom_up, const PaletteTable* palette, uint8_t* dst) {
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = src + (bottom_up ? height - 1 - y : y) * stride;
    ConvertRow(layout, row, width, palette, dst + y * width * 4);
  }
}

}  // namespace zuncolor::truecolor
