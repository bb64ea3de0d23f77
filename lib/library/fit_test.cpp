// What the formats without alpha make of RGBA pixels: each kind of change
// counted once, opaque colours never stored as the transparent value, and
// every colour a reader gives back stored as itself.
#include "library/fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace library {
namespace {

int64_t Kinds(const Changes& c, int64_t Changes::*kind) { return c.*kind; }

struct Case {
  const char* name;
  uint8_t rgba[4];
  uint16_t rgb565;           // what FitRGB565 stores
  int64_t Changes::*kind16;  // the one count it adds to, or null
  uint8_t bgr[3];            // what FitBGR stores
  int64_t Changes::*kind24;
};

TEST(Fit, EachPixelIsStoredAndCountedOnce) {
  using C = Changes;
  const Case cases[] = {
      {"opaque, exact in 5/6/5", {0xFF, 0x00, 0x84, 0xFF}, 0xF810, nullptr, {0x84, 0x00, 0xFF}, nullptr},
      {"opaque, between 5/6/5 values", {0x07, 0x82, 0x13, 0xFF}, 0x0C02, &C::rounded_565, {0x13, 0x82, 0x07}, nullptr},
      {"opaque black", {0, 0, 0, 0xFF}, 0x0020, &C::on_transparent, {0, 1, 0}, &C::on_transparent},
      {"opaque, nearest 5/6/5 value 0", {2, 1, 3, 0xFF}, 0x0020, &C::on_transparent, {3, 1, 2}, nullptr},
      {"nearly black, blue first", {0, 0, 6, 0xFF}, 0x0001, &C::rounded_565, {6, 0, 0}, nullptr},
      {"alpha 128: opaque", {0xFF, 0xFF, 0xFF, 128}, 0xFFFF, &C::partial_alpha, {0xFF, 0xFF, 0xFF}, &C::partial_alpha},
      {"alpha 127: transparent", {0xFF, 0xFF, 0xFF, 127}, 0x0000, &C::partial_alpha, {0, 0, 0}, &C::partial_alpha},
      {"partial black made opaque", {0, 0, 0, 200}, 0x0020, &C::partial_alpha, {0, 1, 0}, &C::partial_alpha},
      {"transparent over a colour", {9, 9, 9, 0}, 0x0000, &C::hidden_colour, {0, 0, 0}, &C::hidden_colour},
      {"transparent", {0, 0, 0, 0}, 0x0000, nullptr, {0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Changes a, b;
    uint8_t out565[2], out24[3];
    FitRGB565(c.rgba, 1, out565, a);
    EXPECT_EQ(out565[0] | out565[1] << 8, c.rgb565);
    EXPECT_EQ(a.Total(), c.kind16 ? 1 : 0);
    if (c.kind16) {
      EXPECT_EQ(Kinds(a, c.kind16), 1);
    }
    FitBGR(c.rgba, 1, 3, out24, b);
    EXPECT_EQ(std::vector<uint8_t>(out24, out24 + 3), std::vector<uint8_t>(c.bgr, c.bgr + 3));
    EXPECT_EQ(b.Total(), c.kind24 ? 1 : 0);
    if (c.kind24) {
      EXPECT_EQ(Kinds(b, c.kind24), 1);
    }
  }
  // Four bytes a pixel: the fourth is 0, never alpha.
  const uint8_t px[8] = {1, 2, 3, 255, 0, 0, 0, 0};
  uint8_t out[8];
  Changes c;
  FitBGR(px, 2, 4, out, c);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{3, 2, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(c.Total(), 0);
}

// What the readers make of every 16-bit value is stored as that value again.
TEST(Fit, EveryRGB565ColourComesBackAsItself) {
  std::vector<uint8_t> rgba;
  for (uint32_t v = 1; v < 65536; ++v) {
    const uint32_t r = v >> 11, g = v >> 5 & 63, b = v & 31;
    rgba.insert(rgba.end(), {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
                             static_cast<uint8_t>(b << 3 | b >> 2), 255});
  }
  std::vector<uint8_t> out(65535 * 2);
  Changes c;
  FitRGB565(rgba.data(), 65535, out.data(), c);
  EXPECT_EQ(c.Total(), 0);
  for (uint32_t v = 1; v < 65536; ++v) ASSERT_EQ(out[2 * (v - 1)] | out[2 * (v - 1) + 1] << 8, static_cast<int>(v));
}

TEST(Fit, PaletteColoursComeBackAndOthersGoToTheNearestVisibleEntry) {
  // Entry 0 transparent black; 1 dark grey, 2 red, 3 red again, 4 white.
  std::vector<image::Color> colors(5, image::MakeRGBA8(0, 0, 0, 0));
  colors[1] = image::MakeRGBA8(40, 40, 40, 255);
  colors[2] = image::MakeRGBA8(200, 0, 0, 255);
  colors[3] = image::MakeRGBA8(200, 0, 0, 255);
  colors[4] = image::MakeRGBA8(255, 255, 255, 255);
  const image::Palette palette(colors);
  const PaletteFit fit(palette);
  const struct {
    const char* name;
    uint8_t rgba[4];
    uint8_t index;
    int64_t Changes::*kind;
  } cases[] = {
      {"an entry", {40, 40, 40, 255}, 1, nullptr},
      {"an entry held twice: the first", {200, 0, 0, 255}, 2, nullptr},
      {"near white", {250, 250, 240, 255}, 4, &Changes::nearest_entry},
      {"black: nearer entry 0 than any visible one", {0, 0, 0, 255}, 1, &Changes::on_transparent},
      {"dark red: nearer red", {150, 0, 0, 255}, 2, &Changes::nearest_entry},
      {"partial", {200, 0, 0, 130}, 2, &Changes::partial_alpha},
      {"clear", {200, 0, 0, 0}, 0, &Changes::hidden_colour},
      {"transparent", {0, 0, 0, 0}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Changes ch;
    uint8_t out = 99;
    fit.Fit(c.rgba, 1, &out, ch);
    EXPECT_EQ(out, c.index);
    EXPECT_EQ(ch.Total(), c.kind ? 1 : 0);
    if (c.kind) {
      EXPECT_EQ(Kinds(ch, c.kind), 1);
    }
  }
  // A run of one colour is answered once and counted for every pixel.
  std::vector<uint8_t> row(24);
  for (size_t i = 0; i < row.size(); i += 4) row[i] = 250, row[i + 1] = 250, row[i + 2] = 240, row[i + 3] = 255;
  std::vector<uint8_t> out(6);
  Changes ch;
  fit.Fit(row.data(), 6, out.data(), ch);
  EXPECT_EQ(out, std::vector<uint8_t>(6, 4));
  EXPECT_EQ(ch.nearest_entry, 6);
}

}  // namespace
}  // namespace library
