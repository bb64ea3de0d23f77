// The raw straight-RGBA PNG entry: samples come back exactly, always as
// 8-bit RGBA, and the filter choice never makes the data larger than
// storing the rows unfiltered would.
#include <libdeflate.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "codec_test_support.h"

namespace codec {
namespace {

// The encoder into memory, from where these tests read the files back.
base::Status EncodePNGRGBA(const uint8_t* rgba, size_t w, size_t h, std::vector<uint8_t>& out) {
  base::MemorySink sink(out);
  return codec::EncodePNGRGBA(rgba, w, h, sink);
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
    std::vector<uint8_t> out;
    base::Status st = EncodePNGRGBA(px, c.w, c.h, out);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, c.error);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace codec
