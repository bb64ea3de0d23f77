#include "image/image.h"

#include <gtest/gtest.h>

namespace image {
namespace {

// A palette with a transparent entry, a duplicate-distance pair and white.
Palette& TestPalette() {
  static Palette p({MakeRGBA8(0, 0, 0, 0), MakeRGBA8(0xFF, 0, 0, 0xFF), MakeRGBA8(0, 0xFF, 0, 0xFF),
                    MakeRGBA8(0xFF, 0xFF, 0xFF, 0xFF)});
  return p;
}

TEST(Rect, IntersectClipsAndEmptiesToZero) {
  EXPECT_EQ((Rect{0, 0, 10, 10}.Intersect({5, -5, 20, 5})), (Rect{5, 0, 10, 5}));
  EXPECT_EQ((Rect{0, 0, 10, 10}.Intersect({10, 0, 20, 5})), Rect{});
  EXPECT_TRUE((Rect{3, 3, 3, 9}).Empty());
}

TEST(Palette, NearestEntryRule) {
  const Palette& p = TestPalette();
  EXPECT_EQ(p.Search({0, 0, 0, 0}), 0);
  EXPECT_EQ(p.Search({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}), 3);
  // Full red with alpha 0 is as far from entry 0 as from entry 1: the lower index wins.
  EXPECT_EQ(p.Search({0xFFFF, 0, 0, 0}), 0);
  // Red and green at equal distance: the lower index wins.
  EXPECT_EQ(p.Search({0x8000, 0x8000, 0, 0xFFFF}), 1);
  // Memoised answers agree with the rule, for opaque 8-bit colours and others.
  for (uint32_t i = 0; i < 5000; ++i) {
    uint32_t v = i * 2654435761u;
    RGBA16 c{static_cast<uint16_t>((v & 0xFF) * 0x101), static_cast<uint16_t>(((v >> 8) & 0xFF) * 0x101),
             static_cast<uint16_t>(((v >> 16) & 0xFF) * 0x101),
             static_cast<uint16_t>(i % 3 == 0 ? 0xFFFF : (v >> 24) * 0x101)};
    ASSERT_EQ(p.Index(c), p.Search(c));
    ASSERT_EQ(p.Index8(c.r >> 8, c.g >> 8, c.b >> 8, c.a >> 8), p.Search(c));
    RGBA16 odd{static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16), 7, 0xF000};
    ASSERT_EQ(p.Index(odd), p.Search(odd));
  }
}

TEST(Paletted, ShortViewReadsMissingPixelsAsIndexZero) {
  uint8_t* w;
  base::ByteView pix = base::ByteView::Allocate(5, &w);
  for (int i = 0; i < 5; ++i) w[i] = 3;
  Paletted img(pix, 3, {0, 0, 3, 3}, &TestPalette());
  uint8_t row[3];
  img.ReadIndexRow(1, row);
  EXPECT_EQ(row[0], 3);
  EXPECT_EQ(row[1], 3);
  EXPECT_EQ(row[2], 0);
  img.ReadIndexRow(2, row);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(img.IndexAt(2, 2), 0);
  EXPECT_EQ(img.At(0, 0).RGBA(), (RGBA16{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_FALSE(img.Opaque());
  // A view is read-only.
  img.SetIndex(0, 0, 1);
  EXPECT_EQ(img.IndexAt(0, 0), 3);
}

TEST(Draw, SourceReplacesDestinationAndClips) {
  Paletted src({0, 0, 2, 2}, &TestPalette());
  src.SetIndex(0, 0, 1);
  src.SetIndex(1, 0, 0);  // transparent: must replace, not blend
  src.SetIndex(0, 1, 2);
  src.SetIndex(1, 1, 3);
  // Same palette: indexes copied.
  Paletted dst({0, 0, 3, 3}, &TestPalette());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) dst.SetIndex(x, y, 3);
  DrawSrc(dst, dst.Bounds().Add({2, 1}), src, {0, 0});
  EXPECT_EQ(dst.IndexAt(1, 1), 3);
  EXPECT_EQ(dst.IndexAt(2, 1), 1);
  EXPECT_EQ(dst.IndexAt(2, 2), 2);
  // A different palette object with the same colours goes through matching.
  Palette other({MakeRGBA8(0, 0, 0, 0), MakeRGBA8(0xFF, 0, 0, 0xFF), MakeRGBA8(0, 0xFF, 0, 0xFF),
                 MakeRGBA8(0xFF, 0xFF, 0xFF, 0xFF)});
  Paletted dst2({0, 0, 2, 2}, &other);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) dst2.SetIndex(x, y, 3);
  DrawSrc(dst2, dst2.Bounds(), src, {0, 0});
  EXPECT_EQ(dst2.IndexAt(0, 0), 1);
  EXPECT_EQ(dst2.IndexAt(1, 0), 0);
  EXPECT_EQ(dst2.IndexAt(0, 1), 2);
  EXPECT_EQ(dst2.IndexAt(1, 1), 3);
}

}  // namespace
}  // namespace image
