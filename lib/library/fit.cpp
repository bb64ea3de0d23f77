#include "library/fit.h"

#include <array>

namespace library {
namespace {

// How the readers widen 5- and 6-bit channels: the top bits repeated.
constexpr int Widen5(int v) { return v << 3 | v >> 2; }
constexpr int Widen6(int v) { return v << 2 | v >> 4; }

// For each 8-bit value, the 5- or 6-bit value that widens nearest to it
// (the lower one on a tie), so that a widened value maps back to itself.
struct Narrow {
  std::array<uint8_t, 256> to5{}, to6{};
  constexpr Narrow() {
    for (int x = 0; x < 256; ++x) {
      int best5 = 0, best6 = 0;
      for (int v = 1; v < 32; ++v) {
        const int d = Widen5(v) - x, e = Widen5(best5) - x;
        if (d * d < e * e) best5 = v;
      }
      for (int v = 1; v < 64; ++v) {
        const int d = Widen6(v) - x, e = Widen6(best6) - x;
        if (d * d < e * e) best6 = v;
      }
      to5[static_cast<size_t>(x)] = static_cast<uint8_t>(best5);
      to6[static_cast<size_t>(x)] = static_cast<uint8_t>(best6);
    }
  }
};
constexpr Narrow kNarrow;

int Square(int v) { return v * v; }

// The visible 16-bit value nearest to a colour whose nearest value is the
// transparent 0x0000: one step of green, blue or red (in that order on a tie).
uint16_t Visible565(int r, int g, int b) {
  const int dg = Square(r) + Square(g - Widen6(1)) + Square(b);
  const int db = Square(r) + Square(g) + Square(b - Widen5(1));
  const int dr = Square(r - Widen5(1)) + Square(g) + Square(b);
  if (dg <= db && dg <= dr) return 0x0020;
  return db <= dr ? 0x0001 : 0x0800;
}

// Sorts a pixel whose alpha keeps it from being stored as it is: true when
// it is stored transparent (the count taken), false when it is stored opaque.
bool Transparent(const uint8_t* p, Changes& changes) {
  if (p[3] >= kOpaqueFrom) return false;
  if (p[3] != 0) ++changes.partial_alpha;
  else if ((p[0] | p[1] | p[2]) != 0) ++changes.hidden_colour;
  return true;
}

}  // namespace

void FitRGB565(const uint8_t* rgba, size_t n, uint8_t* out, Changes& changes) {
  for (size_t i = 0; i < n; ++i, rgba += 4, out += 2) {
    if (rgba[3] != 0xFF && Transparent(rgba, changes)) {
      out[0] = out[1] = 0;
      continue;
    }
    const int r = rgba[0], g = rgba[1], b = rgba[2];
    const int r5 = kNarrow.to5[static_cast<size_t>(r)], g6 = kNarrow.to6[static_cast<size_t>(g)],
              b5 = kNarrow.to5[static_cast<size_t>(b)];
    auto v = static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5);
    const bool partial = rgba[3] != 0xFF;
    if (v == 0) {
      v = Visible565(r, g, b);
      if (!partial) ++changes.on_transparent;
    } else if (!partial && (Widen5(r5) != r || Widen6(g6) != g || Widen5(b5) != b)) {
      ++changes.rounded_565;
    }
    if (partial) ++changes.partial_alpha;
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
  }
}

void FitBGR(const uint8_t* rgba, size_t n, int bpp, uint8_t* out, Changes& changes) {
  const size_t step = static_cast<size_t>(bpp);
  for (size_t i = 0; i < n; ++i, rgba += 4, out += step) {
    if (bpp == 4) out[3] = 0;
    if (rgba[3] != 0xFF && Transparent(rgba, changes)) {
      out[0] = out[1] = out[2] = 0;
      continue;
    }
    out[0] = rgba[2], out[1] = rgba[1], out[2] = rgba[0];
    const bool partial = rgba[3] != 0xFF;
    if ((rgba[0] | rgba[1] | rgba[2]) == 0) {
      out[1] = 1;  // the nearest visible colour to black: one step of green
      if (!partial) ++changes.on_transparent;
    }
    if (partial) ++changes.partial_alpha;
  }
}

PaletteFit::PaletteFit(const image::Palette& palette) : palette_(palette) {
  for (size_t i = 0; i < 256; ++i) {
    const image::RGBA16 c = i < palette.size() ? palette.rgba(i) : image::RGBA16{0, 0, 0, 0};
    rgb_[i][0] = static_cast<uint8_t>(c.r >> 8);
    rgb_[i][1] = static_cast<uint8_t>(c.g >> 8);
    rgb_[i][2] = static_cast<uint8_t>(c.b >> 8);
  }
}

void PaletteFit::Fit(const uint8_t* rgba, size_t n, uint8_t* out, Changes& changes) const {
  // Neighbouring pixels often repeat: the last answer is kept.
  uint32_t last = 0xFFFFFFFFu;
  uint8_t last_index = 0;
  for (size_t i = 0; i < n; ++i, rgba += 4, ++out) {
    if (rgba[3] != 0xFF && Transparent(rgba, changes)) {
      *out = 0;
      continue;
    }
    const uint32_t key = uint32_t{rgba[0]} | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]} << 16;
    if (key != last) {
      last = key;
      // Entry 0 is transparent (alpha 0): an opaque colour never lands on it.
      last_index = palette_.Index8(rgba[0], rgba[1], rgba[2], 0xFF);
    }
    *out = last_index;
    if (rgba[3] != 0xFF) {
      ++changes.partial_alpha;
      continue;
    }
    const uint8_t* e = rgb_[last_index];
    if (e[0] == rgba[0] && e[1] == rgba[1] && e[2] == rgba[2]) continue;
    // Nearer to the transparent entry's colour than to the one it got: it
    // would have been made transparent.
    const uint8_t* z = rgb_[0];
    const int to_entry = Square(e[0] - rgba[0]) + Square(e[1] - rgba[1]) + Square(e[2] - rgba[2]);
    const int to_zero = Square(z[0] - rgba[0]) + Square(z[1] - rgba[1]) + Square(z[2] - rgba[2]);
    if (to_zero < to_entry) ++changes.on_transparent;
    else ++changes.nearest_entry;
  }
}

}  // namespace library
