#include "synthetic.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "fixture.h"

namespace bench {
namespace {

// Frames shaped like sprites: a figure in the middle covering about a third
// of the rectangle, with a soft edge of partly transparent pixels, shaded
// colours and a little noise; the rest fully transparent. 3,000 frames of
// 70..130 x 90..150 pixels, about 36 Mpx, anchored at the bottom centre.
struct Sprite {
  uint16_t w, h;
  int16_t ox, oy;
  std::vector<uint8_t> bgra;  // premultiplied
};

Sprite MakeSprite(int i, uint32_t& seed) {
  Sprite s;
  s.w = static_cast<uint16_t>(70 + (i * 37) % 61);
  s.h = static_cast<uint16_t>(90 + (i * 53) % 61);
  s.ox = static_cast<int16_t>(-s.w / 2 + (i % 9) - 4);
  s.oy = static_cast<int16_t>(-s.h + (i % 5));
  s.bgra.assign(size_t{s.w} * s.h * 4, 0);
  const double cx = s.w / 2.0, cy = s.h / 2.0;
  // An ellipse of area pi * ax * by = w * h / 3.
  const double k = 0.3257, ax = s.w * k, by = s.h * k;
  const uint8_t base_r = static_cast<uint8_t>(40 + (i * 29) % 180), base_g = static_cast<uint8_t>(30 + (i * 17) % 160),
                base_b = static_cast<uint8_t>(20 + (i * 11) % 140);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const double dx = (x + 0.5 - cx) / ax, dy = (y + 0.5 - cy) / by;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= 1.0) continue;
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 29);  // 0..7
      int r = base_r + x / 2 + noise, g = base_g + y / 3 + noise, b = base_b + (x + y) / 4;
      int a = 255;
      if (d > 0.9) a = static_cast<int>((1.0 - d) * 10 * 255);  // the soft edge
      r = std::min(r, 255) * a / 255, g = std::min(g, 255) * a / 255, b = std::min(b, 255) * a / 255;
      uint8_t* p = &s.bgra[(size_t(y) * s.w + x) * 4];
      p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r),
      p[3] = static_cast<uint8_t>(a);
    }
  return s;
}


}  // namespace

void WriteSprites(const std::string& lib_path, const std::string& wzl_path, double* mpx, double* clear) {
  fixture::CrystalLib lib;
  lib.version = 2;
  fixture::WzlLibrary wzl;
  uint32_t seed = 12345;
  size_t pixels = 0, transparent = 0;
  for (int i = 0; i < kSpriteFrames; ++i) {
    Sprite s = MakeSprite(i, seed);
    pixels += size_t{s.w} * s.h;
    std::vector<uint8_t> rgb565(size_t{s.w} * s.h * 2);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const uint8_t* p = &s.bgra[(size_t(y) * s.w + x) * 4];
        if (p[3] == 0) ++transparent;
        uint16_t v = 0;
        if (p[3] == 255) v = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
        if (p[3] == 255 && v == 0) v = 1 << 11;  // black would read as transparent
        // WZL stores the bottom row first.
        uint8_t* o = &rgb565[(size_t(s.h - 1 - y) * s.w + x) * 2];
        o[0] = static_cast<uint8_t>(v), o[1] = static_cast<uint8_t>(v >> 8);
      }
    fixture::CrystalFrame f;
    f.width = s.w, f.height = s.h, f.offset_x = s.ox, f.offset_y = s.oy;
    f.bgra = std::move(s.bgra);
    lib.frames.push_back(std::move(f));
    fixture::WzlFrame wf;
    wf.mode = 0x105;
    wf.width = static_cast<int16_t>(s.w), wf.height = static_cast<int16_t>(s.h);
    wf.offset_x = s.ox, wf.offset_y = s.oy;
    wf.store = fixture::WzlStore::kZlib;
    wf.data = std::move(rgb565);
    wzl.frames.push_back(std::move(wf));
  }
  fixture::WriteFile(lib_path, fixture::BuildCrystal(lib));
  const fixture::WzlFiles files = fixture::BuildWzl(wzl);
  fixture::WriteFile(wzl_path, files.wzl);
  fixture::WriteFile(wzl_path.substr(0, wzl_path.size() - 1) + "x", files.wzx);
  *mpx = static_cast<double>(pixels) / 1e6;
  *clear = static_cast<double>(transparent) / static_cast<double>(pixels);
}

void WriteNoise(const std::string& lib_path) {
  fixture::CrystalLib lib;
  uint32_t seed = 12345;
  for (int i = 0; i < 600; ++i) {
    const uint16_t w = static_cast<uint16_t>(48 + (i % 7) * 16), h = static_cast<uint16_t>(64 + (i % 5) * 16);
    fixture::CrystalFrame f;
    f.width = w, f.height = h;
    f.bgra.resize(size_t(w) * h * 4);
    for (size_t p = 0; p < size_t(w) * h; ++p) {
      seed = seed * 1664525u + 1013904223u;
      if (((p % w) < w / 6) || ((seed >> 28) == 0)) continue;
      uint8_t* px = &f.bgra[p * 4];
      px[0] = static_cast<uint8_t>((p * 3 + i) & 0xF8);
      px[1] = static_cast<uint8_t>((seed >> 8) & 0xF0);
      px[2] = static_cast<uint8_t>((p / w * 5) & 0xFC);
      px[3] = 0xFF;
    }
    lib.frames.push_back(std::move(f));
  }
  fixture::WriteFile(lib_path, fixture::BuildCrystal(lib));
}

}  // namespace bench
