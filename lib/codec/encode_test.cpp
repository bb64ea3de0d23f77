#include "codec/encode.h"

#include <gtest/gtest.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "codec/webp.h"
#include "codec_test_support.h"

namespace codec {
namespace {

// The encoders into memory, from where these tests read the files back.
base::Status EncodePNG(const image::Image& img, std::vector<uint8_t>& out) {
  base::MemorySink sink(out);
  return codec::EncodePNG(img, sink);
}
base::Status EncodeJPEG(const image::Image& img, int quality, std::vector<uint8_t>& out) {
  base::MemorySink sink(out);
  return codec::EncodeJPEG(img, quality, sink);
}
base::Status EncodeBMP(const image::Image& img, std::vector<uint8_t>& out) {
  base::MemorySink sink(out);
  return codec::EncodeBMP(img, sink);
}


using testing::DecodeJpeg;
using testing::DecodePng;
using testing::g_at_calls;
using testing::ParseBmp;
using testing::RGBA16Image;
using testing::RGBA8Image;
using testing::SizeOnlyImage;
using testing::TestPaletteColors;

// Straight colour of an 8-bit premultiplied channel, by the 16-bit rule.
uint8_t Straight8(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  if (a == 255) return c;
  return static_cast<uint8_t>((uint32_t{c} * 0x101 * 0xffff / (uint32_t{a} * 0x101)) >> 8);
}

// Sample x of a row of `depth`-bit samples, most significant first.
unsigned Sample(const std::vector<uint8_t>& row, size_t x, int depth) {
  if (depth == 8) return row[x];
  if (depth == 16) return unsigned{row[2 * x]} << 8 | row[2 * x + 1];
  const size_t bit = x * static_cast<size_t>(depth);
  return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// A paletted image whose indexes cycle through the palette, bounds anywhere.
std::unique_ptr<image::Paletted> MakePaletted(const image::Palette* p, image::Rect r) {
  auto img = std::make_unique<image::Paletted>(r, p);
  for (int64_t y = r.y0; y < r.y1; ++y)
    for (int64_t x = r.x0; x < r.x1; ++x)
      img->SetIndex(x, y, static_cast<uint8_t>((x * 7 + y * 13) % static_cast<int64_t>(p->size())));
  return img;
}

// Premultiplied 8-bit pixels: transparent, opaque and translucent ones.
std::unique_ptr<RGBA8Image> MakeRGBA8(image::Rect r, bool opaque) {
  auto img = std::make_unique<RGBA8Image>(r);
  for (int64_t y = r.y0; y < r.y1; ++y)
    for (int64_t x = r.x0; x < r.x1; ++x) {
      uint8_t* p = img->Pix(x, y);
      const auto a = static_cast<uint8_t>(opaque ? 255 : (x * 37 + y * 11) % 256);
      p[3] = a;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(a == 0 ? 0 : (x * 5 + y * 3 + c * 50) % (a + 1));
    }
  return img;
}

// ---- PNG ----------------------------------------------------------------------

TEST(PngTest, PalettedDepthFollowsPaletteSize) {
  struct Case {
    size_t entries;
    int depth;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    image::Palette palette(TestPaletteColors(c.entries));
    // Odd widths leave partial bytes at the end of packed rows.
    for (int64_t w : {1, 7, 9, 33}) {
      SCOPED_TRACE(w);
      auto img = MakePaletted(&palette, {-2, 3, w - 2, 8});
      std::vector<uint8_t> out;
      ASSERT_TRUE((EncodePNG(*img, out)).ok());
      testing::Png png = DecodePng(out);
      ASSERT_TRUE(png.ok);
      EXPECT_EQ(png.color_type, 3);
      EXPECT_EQ(png.bit_depth, c.depth);
      EXPECT_EQ(png.width, static_cast<uint32_t>(w));
      EXPECT_EQ(png.height, 5u);
      EXPECT_EQ(png.plte.size(), 3 * c.entries);
      for (int64_t y = 0; y < 5; ++y)
        for (int64_t x = 0; x < w; ++x)
          ASSERT_EQ(Sample(png.rows[y], x, c.depth), img->IndexAt(x - 2, y + 3)) << x << "," << y;
      for (int f : png.filters) EXPECT_EQ(f, 0);
    }
  }
}

TEST(PngTest, PaletteIsUnpremultipliedAndTransparencyEndsAtLastTranslucentEntry) {
  image::Palette palette(TestPaletteColors(256));
  auto img = MakePaletted(&palette, {0, 0, 16, 16});
  std::vector<uint8_t> out;
  ASSERT_TRUE((EncodePNG(*img, out)).ok());
  testing::Png png = DecodePng(out);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.plte.size(), 768u);
  const std::vector<uint8_t> first(png.plte.begin(), png.plte.begin() + 15);
  EXPECT_EQ(first, (std::vector<uint8_t>{0, 0, 0, 127, 63, 31, 30, 143, 0, 63, 127, 191, 4, 251, 28}));
  ASSERT_TRUE(png.has_trns);
  EXPECT_EQ(png.trns, (std::vector<uint8_t>{0, 128, 154, 4}));

  // Translucent entry in the middle: the alphas run up to it, no further.
  std::vector<image::Color> colors = TestPaletteColors(40);
  colors[0] = colors[1] = colors[2] = colors[3] = image::MakeRGBA8(9, 9, 9, 255);
  colors[20] = image::MakeRGBA8(10, 20, 30, 200);
  image::Palette middle(colors);
  out.clear();
  ASSERT_TRUE((EncodePNG(*MakePaletted(&middle, {0, 0, 4, 4}), out)).ok());
  png = DecodePng(out);
  ASSERT_EQ(png.trns.size(), 21u);
  EXPECT_EQ(png.trns[20], 200);
  EXPECT_EQ(png.trns[0], 255);

  // All opaque: no tRNS at all.
  colors[20] = image::MakeRGBA8(10, 20, 30, 255);
  image::Palette opaque(colors);
  out.clear();
  ASSERT_TRUE((EncodePNG(*MakePaletted(&opaque, {0, 0, 4, 4}), out)).ok());
  png = DecodePng(out);
  ASSERT_TRUE(png.ok);
  EXPECT_FALSE(png.has_trns);
}

TEST(PngTest, ShortPalettedViewReadsMissingPixelsAsZero) {
  image::Palette palette(TestPaletteColors(256));
  uint8_t* w;
  base::ByteView pix = base::ByteView::Allocate(5, &w);
  std::memcpy(w, "\x05\x06\x07\x08\x09", 5);
  image::Paletted img(pix, 4, {0, 0, 4, 3}, &palette);
  std::vector<uint8_t> out;
  ASSERT_TRUE((EncodePNG(img, out)).ok());
  testing::Png png = DecodePng(out);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.rows[0], (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(png.rows[1], (std::vector<uint8_t>{9, 0, 0, 0}));
  EXPECT_EQ(png.rows[2], (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(PngTest, RGBA8ModelWritesEightBitChannels) {
  for (bool opaque : {true, false}) {
    SCOPED_TRACE(opaque);
    auto img = MakeRGBA8({-3, 7, 30, 27}, opaque);
    g_at_calls = 0;
    std::vector<uint8_t> out;
    ASSERT_TRUE((EncodePNG(*img, out)).ok());
    EXPECT_EQ(g_at_calls, 0);
    testing::Png png = DecodePng(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, opaque ? 2 : 6);
    const size_t ch = opaque ? 3 : 4;
    for (int64_t y = 0; y < 20; ++y)
      for (int64_t x = 0; x < 33; ++x) {
        const uint8_t* s = img->Pix(x - 3, y + 7);
        const uint8_t* d = &png.rows[y][x * ch];
        for (int c = 0; c < 3; ++c) ASSERT_EQ(d[c], Straight8(s[c], s[3])) << x << "," << y << "," << c;
        if (!opaque) {
          ASSERT_EQ(d[3], s[3]);
        }
      }
  }
}

TEST(PngTest, RGBA8UnpremultiplyKnownValues) {
  RGBA8Image img({0, 0, 4, 1});
  const uint8_t px[16] = {64, 0, 128, 128, 7, 8, 9, 0, 1, 2, 3, 255, 1, 1, 1, 3};
  std::memcpy(img.Pix(0, 0), px, 16);
  std::vector<uint8_t> out;
  ASSERT_TRUE((EncodePNG(img, out)).ok());
  testing::Png png = DecodePng(out);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.rows[0], (std::vector<uint8_t>{127, 0, 255, 128, 0, 0, 0, 0, 1, 2, 3, 255, 85, 85, 85, 3}));
}

TEST(PngTest, OtherModelsWriteSixteenBitChannels) {
  RGBA16Image img({2, 2, 11, 7});
  for (bool opaque : {true, false}) {
    SCOPED_TRACE(opaque);
    for (int64_t y = 2; y < 7; ++y)
      for (int64_t x = 2; x < 11; ++x) {
        const bool clear = !opaque && (x + y) % 3 == 0;
        img.Pix(x, y) = clear ? image::RGBA16{0, 0, 0, 0}
                              : image::RGBA16{static_cast<uint16_t>(x * 0x1111), static_cast<uint16_t>(y * 0x0f0f),
                                              static_cast<uint16_t>(0xffff - x * y), 0xffff};
      }
    if (!opaque) img.Pix(3, 3) = {0x1000, 0x2000, 0x3000, 0x8000};
    g_at_calls = 0;
    std::vector<uint8_t> out;
    ASSERT_TRUE((EncodePNG(img, out)).ok());
    EXPECT_EQ(g_at_calls, 0);
    testing::Png png = DecodePng(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.bit_depth, 16);
    EXPECT_EQ(png.color_type, opaque ? 2 : 6);
    const size_t ch = opaque ? 3 : 4;
    for (int64_t y = 0; y < 5; ++y)
      for (int64_t x = 0; x < 9; ++x) {
        image::RGBA16 c = img.Pix(x + 2, y + 2);
        if (x + 2 == 3 && y + 2 == 3 && !opaque) c = {0x1fff, 0x3fff, 0x5fff, 0x8000};
        const uint16_t want[4] = {c.r, c.g, c.b, c.a};
        for (size_t k = 0; k < ch; ++k)
          ASSERT_EQ(Sample(png.rows[y], x * ch + k, 16), want[k]) << x << "," << y << "," << k;
      }
  }
}

// Rows of different character (noise, ramps, repeats, planes), where an
// adaptive heuristic would pick every filter, are all written unfiltered:
// filtering made the sprite files larger, never smaller.
TEST(PngTest, RowsOfEveryCharacterRoundTripUnfiltered) {
  RGBA8Image img({0, 0, 64, 80});
  uint32_t seed = 1;
  auto rnd = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int64_t y = 0; y < 80; ++y)
    for (int64_t x = 0; x < 64; ++x) {
      uint8_t* p = img.Pix(x, y);
      const int kind = static_cast<int>(y / 16);
      for (int c = 0; c < 3; ++c) {
        int v;
        switch (kind) {
          case 0: v = static_cast<int>(rnd() & 7); break;             // small values: none
          case 1: v = static_cast<int>(x * 3 + c * 40); break;        // horizontal ramp: sub
          case 2: v = static_cast<int>((x * 37 + c * 11) & 255); break;  // repeated rows: up
          case 3: v = static_cast<int>(x * 2 + y * 3 + c); break;     // plane: paeth / average
          default: v = static_cast<int>((x + y) * (x - y) + c * 9); break;
        }
        p[c] = static_cast<uint8_t>(v);
      }
      p[3] = 255;
    }
  std::vector<uint8_t> out;
  ASSERT_TRUE((EncodePNG(img, out)).ok());
  testing::Png png = DecodePng(out);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.color_type, 2);
  for (int64_t y = 0; y < 80; ++y)
    for (int64_t x = 0; x < 64; ++x)
      ASSERT_EQ(0, std::memcmp(&png.rows[y][x * 3], img.Pix(x, y), 3)) << x << "," << y;
  const std::set<int> used(png.filters.begin(), png.filters.end());
  EXPECT_EQ(used, (std::set<int>{0}));
}

TEST(PngTest, AppendsAfterExistingBytes) {
  auto img = MakeRGBA8({0, 0, 5, 5}, false);
  std::vector<uint8_t> out = {'x', 'y', 'z'};
  ASSERT_TRUE((EncodePNG(*img, out)).ok());
  ASSERT_GT(out.size(), 11u);
  EXPECT_EQ(0, std::memcmp(out.data(), "xyz\x89PNG\r\n\x1a\n", 11));
  EXPECT_TRUE(DecodePng(std::vector<uint8_t>(out.begin() + 3, out.end())).ok);
}

TEST(PngTest, RejectsEmptyImagesAndPalettes) {
  image::Palette palette(TestPaletteColors(4));
  image::Paletted empty({0, 0, 0, 3}, &palette);
  std::vector<uint8_t> out;
  base::Status err = EncodePNG(empty, out);
  ASSERT_TRUE(!err.ok());
  EXPECT_EQ(err->text, "png: invalid format: invalid image size: 0x3");

  image::Palette none({});
  image::Paletted no_colors({0, 0, 2, 2}, &none);
  err = EncodePNG(no_colors, out);
  ASSERT_TRUE(!err.ok());
  EXPECT_EQ(err->text, "png: invalid format: bad palette length: 0");
  EXPECT_TRUE(out.empty());
}

TEST(PngTest, ThreadsEncodeIndependently) {
  auto img = MakeRGBA8({0, 0, 120, 90}, false);
  std::vector<uint8_t> want;
  ASSERT_TRUE((EncodePNG(*img, want)).ok());
  std::vector<std::vector<uint8_t>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&img, &g] {
      for (int i = 0; i < 5; ++i) {
        g.clear();
        (void)EncodePNG(*img, g);
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

// ---- JPEG ---------------------------------------------------------------------

TEST(JpegTest, BaselineYCbCr420AtTheGivenQuality) {
  RGBA8Image img({5, 5, 5 + 67, 5 + 45});  // odd sizes: partial chroma blocks
  for (int64_t y = 5; y < 50; ++y)
    for (int64_t x = 5; x < 72; ++x) {
      uint8_t* p = img.Pix(x, y);
      p[0] = static_cast<uint8_t>(x * 3);
      p[1] = static_cast<uint8_t>(y * 4);
      p[2] = static_cast<uint8_t>(128 + (x - y));
      p[3] = 255;
    }
  g_at_calls = 0;
  std::vector<uint8_t> out;
  ASSERT_TRUE((EncodeJPEG(img, 75, out)).ok());
  EXPECT_EQ(g_at_calls, 0);
  testing::Jpeg j = DecodeJpeg(out);
  ASSERT_TRUE(j.ok) << j.error;
  EXPECT_EQ(j.width, 67);
  EXPECT_EQ(j.height, 45);
  EXPECT_EQ(j.components, 3);
  EXPECT_EQ(j.color_space, JCS_YCbCr);
  EXPECT_FALSE(j.progressive);
  EXPECT_EQ(j.h_samp[0], 2);
  EXPECT_EQ(j.v_samp[0], 2);
  EXPECT_EQ(j.h_samp[1], 1);
  EXPECT_EQ(j.v_samp[1], 1);
  EXPECT_EQ(j.h_samp[2], 1);
  EXPECT_EQ(j.v_samp[2], 1);
  EXPECT_EQ(j.luma_q0, 8);  // 16 scaled by 200 - 2 * 75 percent
  // A baseline frame header (SOF0).
  bool sof0 = false;
  for (size_t i = 0; i + 1 < out.size(); ++i) sof0 |= out[i] == 0xff && out[i + 1] == 0xc0;
  EXPECT_TRUE(sof0);

  long total = 0;
  int worst = 0;
  for (int64_t y = 0; y < 45; ++y)
    for (int64_t x = 0; x < 67; ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int{j.rgb[(y * 67 + x) * 3 + c]} - int{img.Pix(x + 5, y + 5)[c]});
        total += d;
        worst = std::max(worst, d);
      }
  EXPECT_LT(static_cast<double>(total) / (67 * 45 * 3), 3.0);
  EXPECT_LT(worst, 40);
}

TEST(JpegTest, QualityScalesTheTables) {
  RGBA8Image img({0, 0, 16, 16});
  struct Case {
    int quality, q0;
  } cases[] = {{1, 255}, {0, 255}, {-5, 255}, {50, 16}, {75, 8}, {100, 1}, {150, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    std::vector<uint8_t> out;
    ASSERT_TRUE((EncodeJPEG(img, c.quality, out)).ok());
    testing::Jpeg j = DecodeJpeg(out);
    ASSERT_TRUE(j.ok) << j.error;
    EXPECT_EQ(j.luma_q0, c.q0);
  }
}

TEST(JpegTest, ColoursArePremultiplied) {
  // Halves of a whole chroma block each, so that subsampling does not mix them.
  RGBA16Image img({0, 0, 32, 16});
  for (int64_t y = 0; y < 16; ++y)
    for (int64_t x = 0; x < 32; ++x)
      img.Pix(x, y) = x < 16 ? image::RGBA16{0x6400, 0x3200, 0, 0x8000} : image::RGBA16{0, 0, 0, 0};
  std::vector<uint8_t> out;
  ASSERT_TRUE((EncodeJPEG(img, 75, out)).ok());
  testing::Jpeg j = DecodeJpeg(out);
  ASSERT_TRUE(j.ok) << j.error;
  const uint8_t* left = &j.rgb[(8 * 32 + 4) * 3];
  const uint8_t* right = &j.rgb[(8 * 32 + 27) * 3];
  EXPECT_NEAR(left[0], 100, 4);
  EXPECT_NEAR(left[1], 50, 4);
  EXPECT_NEAR(left[2], 0, 4);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(right[c], 0, 4);
}

TEST(JpegTest, TooLargeFailsBeforeWriting) {
  for (image::Rect r : {image::Rect{0, 0, 65536, 1}, image::Rect{0, 0, 1, 65536},
                        image::Rect{0, 0, 65501, 2}, image::Rect{0, 0, 2, 65501}}) {
    SizeOnlyImage img(r);
    std::vector<uint8_t> out = {1, 2, 3};
    base::Status err = EncodeJPEG(img, 75, out);
    ASSERT_TRUE(!err.ok());
    EXPECT_EQ(err->text, "jpeg: image is too large to encode");
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  }
}

// ---- BMP ----------------------------------------------------------------------

TEST(BmpTest, PalettedIsEightBitWithColourTable) {
  for (size_t entries : {256, 5}) {
    SCOPED_TRACE(entries);
    image::Palette palette(TestPaletteColors(entries));
    auto img = MakePaletted(&palette, {1, 2, 6, 5});  // 5 x 3: rows padded to 8
    g_at_calls = 0;
    std::vector<uint8_t> out;
    ASSERT_TRUE((EncodeBMP(*img, out)).ok());
    testing::Bmp b = ParseBmp(out);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.magic, "BM");
    EXPECT_EQ(b.file_size, out.size());
    EXPECT_EQ(b.info_size, 40u);
    EXPECT_EQ(b.width, 5);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.planes, 1);
    EXPECT_EQ(b.bpp, 8);
    EXPECT_EQ(b.compression, 0u);
    EXPECT_EQ(b.image_size, 24u);
    EXPECT_EQ(b.colors_used, entries);
    ASSERT_GE(b.table.size(), 4 * entries);
    for (size_t i = 0; i < entries; ++i) {
      const image::RGBA16& c = palette.rgba(i);
      const uint8_t want[4] = {static_cast<uint8_t>(c.b >> 8), static_cast<uint8_t>(c.g >> 8),
                               static_cast<uint8_t>(c.r >> 8), 0};
      ASSERT_EQ(0, std::memcmp(&b.table[4 * i], want, 4)) << i;
    }
    ASSERT_EQ(b.pixels.size(), 24u);
    for (int64_t row = 0; row < 3; ++row) {
      const int64_t y = 2 + (2 - row);  // bottom-up
      for (int64_t x = 0; x < 5; ++x) EXPECT_EQ(b.pixels[row * 8 + x], img->IndexAt(x + 1, y));
      for (int64_t x = 5; x < 8; ++x) EXPECT_EQ(b.pixels[row * 8 + x], 0);
    }
  }
}

TEST(BmpTest, OtherImagesAreTwentyFourBitPremultiplied) {
  auto rgba8 = MakeRGBA8({0, 0, 3, 2}, false);
  RGBA16Image rgba16({0, 0, 3, 2});
  for (int64_t y = 0; y < 2; ++y)
    for (int64_t x = 0; x < 3; ++x) {
      const uint8_t* p = rgba8->Pix(x, y);
      rgba16.Pix(x, y) = {static_cast<uint16_t>(p[0] << 8 | 0xff), static_cast<uint16_t>(p[1] << 8),
                          static_cast<uint16_t>(p[2] << 8 | 0x80), static_cast<uint16_t>(p[3] * 0x101)};
    }
  const image::Image* images[] = {rgba8.get(), &rgba16};
  for (const image::Image* img : images) {
    g_at_calls = 0;
    std::vector<uint8_t> out;
    ASSERT_TRUE((EncodeBMP(*img, out)).ok());
    EXPECT_EQ(g_at_calls, 0);
    testing::Bmp b = ParseBmp(out);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.bpp, 24);
    EXPECT_EQ(b.pixel_offset, 54u);
    EXPECT_EQ(b.image_size, 24u);  // 9 bytes a row, padded to 12
    EXPECT_EQ(b.file_size, out.size());
    ASSERT_EQ(b.pixels.size(), 24u);
    for (int64_t row = 0; row < 2; ++row) {
      for (int64_t x = 0; x < 3; ++x) {
        const uint8_t* p = rgba8->Pix(x, 1 - row);
        EXPECT_EQ(b.pixels[row * 12 + x * 3 + 0], p[2]);
        EXPECT_EQ(b.pixels[row * 12 + x * 3 + 1], p[1]);
        EXPECT_EQ(b.pixels[row * 12 + x * 3 + 2], p[0]);
      }
      for (int64_t k = 9; k < 12; ++k) EXPECT_EQ(b.pixels[row * 12 + k], 0);
    }
  }
}

TEST(BmpTest, SizesBeyondTheHeaderFieldsFail) {
  for (image::Rect r : {image::Rect{0, 0, int64_t{1} << 31, 1}, image::Rect{0, 0, 1, int64_t{1} << 31},
                        image::Rect{0, 0, 40000, 40000}}) {
    SizeOnlyImage img(r);
    std::vector<uint8_t> out;
    base::Status err = EncodeBMP(img, out);
    ASSERT_TRUE(!err.ok());
    EXPECT_EQ(err->text, "bmp: image is too large to encode");
    EXPECT_TRUE(out.empty());
  }
}

// ---- sinks ---------------------------------------------------------------------

// Records what it is given, piece by piece; with `fail`, refuses every piece.
class Recorder final : public base::Sink {
 public:
  explicit Recorder(bool fail = false) : fail_(fail) {}
  base::Status Write(const uint8_t* data, size_t n) override {
    ++pieces;
    if (fail_) return base::Error{"write x: no space left on device"};
    bytes.insert(bytes.end(), data, data + n);
    return {};
  }
  std::vector<uint8_t> bytes;
  int pieces = 0;

 private:
  bool fail_;
};

// Each encoder hands its sink the file in one piece (no call per row or
// byte), the same bytes whatever the sink, and passes the sink's failure on.
TEST(SinkTest, EveryEncoderWritesOneWholePieceAndPassesFailuresOn) {
  image::Palette palette(testing::TestPaletteColors(256));
  const auto pal = MakePaletted(&palette, {0, 0, 40, 30});
  const auto rgba = MakeRGBA8({0, 0, 40, 30}, false);
  std::vector<uint8_t> raw(40 * 30 * 4);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + i / 160);
  struct Case {
    const char* name;
    std::function<base::Status(base::Sink&)> encode;
  } cases[] = {
      {"png paletted", [&](base::Sink& s) { return codec::EncodePNG(*pal, s); }},
      {"png rgba", [&](base::Sink& s) { return codec::EncodePNG(*rgba, s); }},
      {"png of raw rgba", [&](base::Sink& s) { return codec::EncodePNGRGBA(raw.data(), 40, 30, s); }},
      {"png of raw rgba, small",
       [&](base::Sink& s) { return codec::EncodePNGRGBA(raw.data(), 40, 30, s, Compression::kSmall); }},
      {"jpeg", [&](base::Sink& s) { return codec::EncodeJPEG(*rgba, 75, s); }},
      {"bmp", [&](base::Sink& s) { return codec::EncodeBMP(*pal, s); }},
      {"apng",
       [&](base::Sink& s) {
         ApngEncoder e;
         if (base::Status st = e.Begin(40, 30, 3, s); !st.ok()) return st;
         for (int i = 0; i < 2; ++i)
           if (base::Status st = e.Add(raw.data(), 100); !st.ok()) return st;
         return e.End();
       }},
      {"webp",
       [&](base::Sink& s) {
         WebpAnimEncoder e;
         if (base::Status st = e.Begin(40, 30); !st.ok()) return st;
         if (base::Status st = e.Add(raw.data(), 100); !st.ok()) return st;
         return e.End(s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> memory;
    base::MemorySink into_memory(memory);
    ASSERT_TRUE(c.encode(into_memory).ok());
    ASSERT_FALSE(memory.empty());
    Recorder recorder;
    ASSERT_TRUE(c.encode(recorder).ok());
    EXPECT_EQ(recorder.pieces, 1);
    EXPECT_EQ(recorder.bytes, memory);
    std::vector<uint8_t> after = {1, 2, 3};
    base::MemorySink appending(after);
    ASSERT_TRUE(c.encode(appending).ok());
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 3, after.end()), memory);
    Recorder full(/*fail=*/true);
    const base::Status st = c.encode(full);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st->text, "write x: no space left on device");
  }
}

}  // namespace
}  // namespace codec
