// The raw straight-RGBA PNG entry: samples come back exactly under every
// compression setting (as 8-bit RGBA, or with kSmall in whatever fewer
// bytes a pixel lose nothing), and rows are filtered where that pays.
#include <libdeflate.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "codec_test_support.h"
#include "testing.h"

namespace codec {
namespace {

// The encoder into memory, from where these tests read the files back.
base::Status EncodePNGRGBA(const uint8_t* rgba, size_t w, size_t h, std::vector<uint8_t>& out,
                           Compression c = Compression::kDefault) {
  base::MemorySink sink(out);
  return codec::EncodePNGRGBA(rgba, w, h, sink, c);
}

struct Picture {
  std::string name;
  size_t w, h;
  std::function<void(size_t x, size_t y, uint8_t* px)> fill;
};

std::vector<uint8_t> Pixels(const Picture& p) {
  std::vector<uint8_t> px(p.w * p.h * 4);
  for (size_t y = 0; y < p.h; ++y)
    for (size_t x = 0; x < p.w; ++x) p.fill(x, y, &px[(y * p.w + x) * 4]);
  return px;
}

// Straight alpha with colour above alpha (as Crystal stores glows), clear
// margins, hard-edged flat areas, smooth ramps and noise: the kinds of
// frames that favour different filters.
const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> kPictures = {
      {"one_pixel", 1, 1, [](size_t, size_t, uint8_t* p) { p[0] = 9, p[1] = 200, p[2] = 3, p[3] = 77; }},
      {"glow", 37, 23,
       [](size_t x, size_t y, uint8_t* p) {
         p[0] = 250, p[1] = static_cast<uint8_t>(x * 7), p[2] = 40;
         p[3] = static_cast<uint8_t>((x * y) % 230);
       }},
      {"clear_margins", 64, 48,
       [](size_t x, size_t y, uint8_t* p) {
         const bool inside = x > 10 && x < 50 && y > 8 && y < 40;
         const uint8_t v = inside ? 0xff : 0;
         p[0] = v, p[1] = inside ? 0x80 : 0, p[2] = 0, p[3] = v;
       }},
      {"checker", 50, 50,
       [](size_t x, size_t y, uint8_t* p) {
         const bool on = ((x / 3) + (y / 5)) % 2 != 0;
         p[0] = on ? 0xf8 : 0x08, p[1] = on ? 0x10 : 0xe0, p[2] = 0x55, p[3] = 0xff;
       }},
      {"ramp", 120, 30,
       [](size_t x, size_t y, uint8_t* p) {
         p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 8),
         p[2] = static_cast<uint8_t>(x + y), p[3] = 0xff;
       }},
      {"noise", 33, 17,
       [](size_t x, size_t y, uint8_t* p) {
         uint32_t s = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
         for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 16);
       }},
  };
  return kPictures;
}

// The zlib size of the rows stored unfiltered at the level the writer uses
// for raw RGBA (4).
size_t UnfilteredSize(const std::vector<uint8_t>& px, size_t w, size_t h) {
  std::vector<uint8_t> raw;
  for (size_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), px.begin() + static_cast<ptrdiff_t>(y * w * 4),
               px.begin() + static_cast<ptrdiff_t>((y + 1) * w * 4));
  }
  libdeflate_compressor* c = libdeflate_alloc_compressor(4);
  std::vector<uint8_t> z(libdeflate_zlib_compress_bound(c, raw.size()));
  const size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), z.data(), z.size());
  libdeflate_free_compressor(c);
  return n;
}

// Bytes of the IDAT chunks' data.
size_t ImageDataSize(const std::vector<uint8_t>& png) {
  size_t n = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t len = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) n += len;
    at += 12 + len;
  }
  return n;
}

TEST(PngRGBATest, SamplesComeBackExactlyAndNeverLargerThanUnfiltered) {
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    const std::vector<uint8_t> px = Pixels(p);
    std::vector<uint8_t> out = {'x'};  // appends after what is there
    ASSERT_TRUE(EncodePNGRGBA(px.data(), p.w, p.h, out).ok());
    ASSERT_EQ(out[0], 'x');
    out.erase(out.begin());
    testing::Png png = testing::DecodePng(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.color_type, 6);
    EXPECT_EQ(png.bit_depth, 8);
    ASSERT_EQ(png.width, p.w);
    ASSERT_EQ(png.height, p.h);
    for (size_t y = 0; y < p.h; ++y)
      ASSERT_EQ(0, std::memcmp(png.rows[y].data(), &px[y * p.w * 4], p.w * 4)) << "row " << y;
    EXPECT_LE(ImageDataSize(out), UnfilteredSize(px, p.w, p.h));
  }
}

TEST(PngRGBATest, SmoothPicturesAreFiltered) {
  const Picture& ramp = Pictures()[4];
  const std::vector<uint8_t> px = Pixels(ramp);
  std::vector<uint8_t> out;
  ASSERT_TRUE(EncodePNGRGBA(px.data(), ramp.w, ramp.h, out).ok());
  EXPECT_LT(ImageDataSize(out), UnfilteredSize(px, ramp.w, ramp.h));
}

// Pictures for the settings and the filter choice, beside those above:
// palettes of every depth, colours hidden under full transparency, more
// colours than a palette holds, and pictures large enough to be sampled.
uint8_t Noise(size_t x, size_t y, int c) {
  uint32_t s = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u ^ static_cast<uint32_t>(c) * 97u);
  s = s * 1103515245 + 12345;
  return static_cast<uint8_t>(s >> 16);
}
const std::vector<Picture>& MorePictures() {
  static const std::vector<Picture> kPictures = {
      {"two_colours", 64, 64,
       [](size_t x, size_t y, uint8_t* p) {
         const bool on = (x ^ y) & 8;
         p[0] = on ? 200 : 10, p[1] = 30, p[2] = on ? 0 : 90, p[3] = 255;
       }},
      {"four_colours_one_translucent", 40, 40,
       [](size_t x, size_t y, uint8_t* p) {
         const size_t k = Noise(x, y, 0) % 4;
         p[0] = static_cast<uint8_t>(k * 60), p[1] = 7, p[2] = 9, p[3] = k == 3 ? 128 : 255;
       }},
      {"sixteen_colours_three_translucent", 48, 33,
       [](size_t x, size_t y, uint8_t* p) {
         const size_t k = (x * 3 + y) % 16;
         p[0] = static_cast<uint8_t>(k * 16), p[1] = static_cast<uint8_t>(255 - k * 8), p[2] = 1;
         p[3] = k < 3 ? static_cast<uint8_t>(20 + k) : 255;
       }},
      // Transparent pixels of two colours: both come back.
      {"hidden_colours", 64, 48,
       [](size_t x, size_t y, uint8_t* p) {
         const bool clear = x < 32;
         p[0] = clear ? (y % 2 ? 5 : 0) : 90, p[1] = clear ? (y % 2 ? 6 : 0) : 91, p[2] = clear ? 7 : 92;
         p[3] = clear ? 0 : 255;
       }},
      {"two_hundred_colours", 100, 50,
       [](size_t x, size_t y, uint8_t* p) {
         const size_t k = Noise(x, y, 0) % 200;
         p[0] = static_cast<uint8_t>(k), p[1] = static_cast<uint8_t>(k / 2), p[2] = 3, p[3] = 255;
       }},
      // 200 colours in two rows that repeat: the rows compress to next to
      // nothing, less than the palette itself would take.
      {"repeating_two_hundred", 100, 50,
       [](size_t x, size_t y, uint8_t* p) {
         const size_t k = (x + y * 100) % 200;
         p[0] = static_cast<uint8_t>(k), p[1] = static_cast<uint8_t>(k / 2), p[2] = 3, p[3] = 255;
       }},
      {"opaque_shades", 90, 70,
       [](size_t x, size_t y, uint8_t* p) {
         p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 3), p[2] = static_cast<uint8_t>(x ^ y);
         p[3] = 255;
       }},
      {"shades_one_translucent", 90, 70,
       [](size_t x, size_t y, uint8_t* p) {
         p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 3), p[2] = static_cast<uint8_t>(x ^ y);
         p[3] = x == 5 && y == 5 ? 254 : 255;
       }},
      {"wide_ramp", 256, 64,
       [](size_t x, size_t y, uint8_t* p) {
         p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(x / 2 + y), p[2] = static_cast<uint8_t>(y * 4);
         p[3] = 255;
       }},
      // As smooth, but drawn with 64 colours, as a palette sprite is.
      {"few_colour_ramp", 256, 64,
       [](size_t x, size_t, uint8_t* p) {
         p[0] = p[1] = p[2] = static_cast<uint8_t>(x / 4 * 4), p[3] = 255;
       }},
      {"large_noise", 128, 96, [](size_t x, size_t y, uint8_t* p) {
         for (int c = 0; c < 4; ++c) p[c] = Noise(x, y, c);
       }},
      // A figure with a shaded body and a soft edge on a clear ground, in
      // true colour, and as a palette game draws it (16 shades, one edge alpha).
      {"sprite", 160, 160,
       [](size_t x, size_t y, uint8_t* p) {
         const double dx = (double(x) - 80) / 60, dy = (double(y) - 80) / 70, d = dx * dx + dy * dy;
         if (d >= 1) {
           p[0] = p[1] = p[2] = p[3] = 0;
           return;
         }
         p[0] = static_cast<uint8_t>(60 + x / 2), p[1] = static_cast<uint8_t>(40 + y / 3), p[2] = 90;
         p[3] = d > 0.8 ? static_cast<uint8_t>((1 - d) * 5 * 255) : 255;
       }},
      {"palette_sprite", 160, 160,
       [](size_t x, size_t y, uint8_t* p) {
         const double dx = (double(x) - 80) / 60, dy = (double(y) - 80) / 70, d = dx * dx + dy * dy;
         if (d >= 1) {
           p[0] = p[1] = p[2] = p[3] = 0;
           return;
         }
         const uint8_t shade = static_cast<uint8_t>((x + y) / 20 * 16);
         p[0] = shade, p[1] = static_cast<uint8_t>(shade / 2), p[2] = 90, p[3] = d > 0.9 ? 128 : 255;
       }},
  };
  return kPictures;
}

std::vector<Picture> AllPictures() {
  std::vector<Picture> all = Pictures();
  all.insert(all.end(), MorePictures().begin(), MorePictures().end());
  return all;
}

const Picture& Named(const std::string& name) {
  for (const Picture& p : MorePictures())
    if (p.name == name) return p;
  throw std::runtime_error("no picture " + name);
}

constexpr Compression kSettings[] = {Compression::kFast, Compression::kDefault, Compression::kSmall};

const char* Name(Compression c) {
  return c == Compression::kFast ? "fast" : c == Compression::kDefault ? "default" : "small";
}

TEST(PngRGBATest, EverySettingGivesBackTheSamples) {
  for (const Picture& p : AllPictures()) {
    const std::vector<uint8_t> px = Pixels(p);
    for (Compression c : kSettings) {
      SCOPED_TRACE(p.name + " " + Name(c));
      std::vector<uint8_t> out;
      ASSERT_TRUE(EncodePNGRGBA(px.data(), p.w, p.h, out, c).ok());
      const fixture::Picture got = fixture::DecodePNGBytes(out);
      ASSERT_EQ(got.width, static_cast<int>(p.w));
      ASSERT_EQ(got.height, static_cast<int>(p.h));
      EXPECT_EQ(fixture::StraightRGBA(got), px);
      if (c != Compression::kSmall) {
        EXPECT_EQ(got.png_color_type, 6);
        EXPECT_EQ(got.bit_depth, 8);
      }
    }
  }
}

TEST(PngRGBATest, SmallStoresFewerBytesAPixelWhereNothingIsLost) {
  struct Case {
    const char* picture;
    int color_type, bit_depth;
    size_t trns;  // tRNS entries: the palette's entries that are not opaque come first
  } cases[] = {
      {"two_colours", 3, 1, 0},
      {"four_colours_one_translucent", 3, 2, 1},
      {"sixteen_colours_three_translucent", 3, 4, 3},
      {"hidden_colours", 3, 2, 2},
      {"two_hundred_colours", 3, 8, 0},
      {"repeating_two_hundred", 6, 8, 0},
      {"opaque_shades", 2, 8, 0},
      {"shades_one_translucent", 6, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const Picture& p = Named(c.picture);
    const std::vector<uint8_t> px = Pixels(p);
    std::vector<uint8_t> small, plain;
    ASSERT_TRUE(EncodePNGRGBA(px.data(), p.w, p.h, small, Compression::kSmall).ok());
    ASSERT_TRUE(EncodePNGRGBA(px.data(), p.w, p.h, plain).ok());
    const fixture::Picture got = fixture::DecodePNGBytes(small);
    EXPECT_EQ(got.png_color_type, c.color_type);
    EXPECT_EQ(got.bit_depth, c.bit_depth);
    EXPECT_EQ(got.trns_size, c.trns);
    EXPECT_LE(small.size(), plain.size());
  }
  // One pixel: a palette's chunks would cost more than they save.
  const Picture& one = Pictures()[0];
  const std::vector<uint8_t> px = Pixels(one);
  std::vector<uint8_t> small;
  ASSERT_TRUE(EncodePNGRGBA(px.data(), 1, 1, small, Compression::kSmall).ok());
  EXPECT_EQ(fixture::DecodePNGBytes(small).png_color_type, 6);
}

// Rows are filtered only for a picture whose middle rows hold more than
// 256 colours and compress smaller filtered; sprites drawn with fewer
// colours, and pictures too small to sample, keep every row unfiltered.
TEST(PngRGBATest, RowsAreFilteredWhereABandOfManyColoursCompressesSmallerSo) {
  struct Case {
    const char* picture;
    bool filtered;
  } cases[] = {
      {"wide_ramp", true},
      {"sprite", true},
      {"few_colour_ramp", false},
      {"two_hundred_colours", false},
      {"palette_sprite", false},
  };
  for (const Case& c : cases) {
    const Picture& p = Named(c.picture);
    const std::vector<uint8_t> px = Pixels(p);
    for (Compression setting : {Compression::kFast, Compression::kDefault}) {
      SCOPED_TRACE(std::string(c.picture) + " " + Name(setting));
      std::vector<uint8_t> out;
      ASSERT_TRUE(EncodePNGRGBA(px.data(), p.w, p.h, out, setting).ok());
      const testing::Png png = testing::DecodePng(out);
      ASSERT_TRUE(png.ok);
      const bool any = std::any_of(png.filters.begin(), png.filters.end(), [](int f) { return f != 0; });
      EXPECT_EQ(any, c.filtered);
    }
  }
  const Picture& noise = Pictures()[5];  // many colours, but 2 KiB of rows
  const std::vector<uint8_t> px = Pixels(noise);
  std::vector<uint8_t> out;
  ASSERT_TRUE(EncodePNGRGBA(px.data(), noise.w, noise.h, out).ok());
  const testing::Png png = testing::DecodePng(out);
  EXPECT_TRUE(std::all_of(png.filters.begin(), png.filters.end(), [](int f) { return f == 0; }));
}

// Each setting compresses harder than the one before: on sprites, fast
// writes the most bytes and small the fewest.
TEST(PngRGBATest, TheSettingsTradeTimeForSize) {
  for (const char* name : {"sprite", "palette_sprite"}) {
    SCOPED_TRACE(name);
    const Picture& p = Named(name);
    const std::vector<uint8_t> px = Pixels(p);
    size_t sizes[3];
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> out;
      ASSERT_TRUE(EncodePNGRGBA(px.data(), p.w, p.h, out, kSettings[i]).ok());
      sizes[i] = out.size();
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
  }
}

TEST(PngRGBATest, RefusesSizesPngCannotHold) {
  const uint8_t px[4] = {};
  struct Case {
    size_t w, h;
    const char* error;
  } cases[] = {
      {0, 1, "png: invalid format: invalid image size: 0x1"},
      {1, 0, "png: invalid format: invalid image size: 1x0"},
      {size_t{1} << 31, 1, "png: invalid format: invalid image size: 2147483648x1"},
  };
  for (const Case& c : cases) {
    for (Compression setting : kSettings) {
      std::vector<uint8_t> out;
      base::Status st = EncodePNGRGBA(px, c.w, c.h, out, setting);
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text, c.error);
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
}  // namespace codec
