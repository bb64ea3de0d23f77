// Animated PNG and WebP: what the encoders write decodes, with independent
// readers (a chunk reader plus libpng; libwebp's demuxer), to the very
// frames and delays given.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <set>

#include "codec/encode.h"
#include "base/format.h"
#include "codec/png_read.h"
#include "codec/webp.h"
#include "testing.h"

namespace codec {
namespace {

// Frames with every kind of pixel a sprite has: opaque, partly transparent
// (with colour channels above alpha, as straight alpha allows), and fully
// transparent with colour left in it.
std::vector<std::vector<uint8_t>> Frames(int w, int h, int n) {
  std::vector<std::vector<uint8_t>> frames;
  for (int k = 0; k < n; ++k) {
    std::vector<uint8_t> f(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &f[(size_t(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(40 * x + k);
        p[1] = static_cast<uint8_t>(60 * y);
        p[2] = static_cast<uint8_t>(200 - 30 * k);
        p[3] = static_cast<uint8_t>((x + y + k) % 3 == 0 ? 255 : (x + y + k) % 3 == 1 ? 77 : 0);
      }
    frames.push_back(std::move(f));
  }
  return frames;
}

TEST(Apng, FramesAndDelaysDecodeAsGiven) {
  const int w = 7, h = 5;
  const auto frames = Frames(w, h, 3);
  const uint32_t delays[] = {100, 0, 70000};
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  ApngEncoder enc;
  ASSERT_TRUE(enc.Begin(w, h, 3, sink).ok());
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(enc.Add(frames[k].data(), delays[k]).ok());
  EXPECT_FALSE(enc.Add(frames[0].data(), 1).ok());  // more than announced
  ASSERT_TRUE(enc.End().ok());

  fixture::TempDir dir;
  dir.Write("a.png", out);
  const fixture::Apng a = fixture::DecodeAPNG(dir / "a.png");
  EXPECT_TRUE(a.complete);
  EXPECT_TRUE(a.sequence_ok);
  EXPECT_TRUE(a.default_is_frame);
  EXPECT_EQ(a.width, w);
  EXPECT_EQ(a.color_type, 3);  // 105 pixels: fewer than 256 colours
  EXPECT_EQ(a.bit_depth, 8);
  EXPECT_EQ(a.num_frames, 3u);
  EXPECT_EQ(a.num_plays, 0u);
  ASSERT_EQ(a.frames.size(), 3u);
  const int want_delay[3][2] = {{100, 1000}, {0, 1000}, {70, 1}};
  for (int k = 0; k < 3; ++k) {
    const fixture::ApngFrame& f = a.frames[k];
    EXPECT_EQ(f.rgba, frames[k]) << "frame " << k;
    if (k == 0) {
      // The default image covers the canvas.
      EXPECT_EQ(f.width, w);
      EXPECT_EQ(f.height, h);
      EXPECT_EQ(f.x, 0);
      EXPECT_EQ(f.blend, 0);
    }
    EXPECT_EQ(f.delay_num, want_delay[k][0]);
    EXPECT_EQ(f.delay_den, want_delay[k][1]);
  }
  // libpng alone shows the first frame.
  const fixture::Picture still = fixture::DecodePNGBytes(out);
  EXPECT_EQ(fixture::StraightRGBA(still), frames[0]);
}

TEST(Apng, RefusesWhatItCannotWrite) {
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  ApngEncoder enc;
  EXPECT_FALSE(enc.Begin(0, 5, 1, sink).ok());
  EXPECT_FALSE(enc.Begin(5, 5, 0, sink).ok());
  ASSERT_TRUE(enc.Begin(1, 1, 2, sink).ok());
  EXPECT_FALSE(enc.End().ok());  // no frame at all
}

// Frames left out (damaged ones) lower the announced count.
TEST(Apng, FewerFramesThanAnnouncedCorrectTheCount) {
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  ApngEncoder enc;
  ASSERT_TRUE(enc.Begin(1, 1, 5, sink).ok());
  const uint8_t px[4] = {1, 2, 3, 4};
  ASSERT_TRUE(enc.Add(px, 10).ok());
  ASSERT_TRUE(enc.Add(px, 10).ok());
  ASSERT_TRUE(enc.End().ok());
  fixture::TempDir dir;
  dir.Write("a.png", out);
  const fixture::Apng a = fixture::DecodeAPNG(dir / "a.png");  // checks every CRC
  EXPECT_EQ(a.num_frames, 2u);
  EXPECT_EQ(a.frames.size(), 2u);
}

TEST(WebpAnim, FramesAndDelaysDecodeAsGiven) {
  const int w = 9, h = 6;
  const auto frames = Frames(w, h, 4);
  WebpAnimEncoder enc;
  ASSERT_TRUE(enc.Begin(w, h).ok());
  for (const auto& f : frames) ASSERT_TRUE(enc.Add(f.data(), 120).ok());
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  ASSERT_TRUE(enc.End(sink).ok());

  fixture::TempDir dir;
  dir.Write("a.webp", out);
  const fixture::WebpAnim a = fixture::DecodeWebPAnim(dir / "a.webp");
  EXPECT_EQ(a.width, w);
  EXPECT_EQ(a.height, h);
  EXPECT_EQ(a.loop_count, 0);
  ASSERT_EQ(a.frames.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(a.frames[k], frames[k]) << "frame " << k;
    EXPECT_EQ(a.end_times[k], 120 * static_cast<int>(k + 1));
  }
  EXPECT_EQ(a.background, 0u);  // transparent, not libwebp's opaque white
  EXPECT_EQ(enc.frames_stored(), 4);
  WebpAnimEncoder none;
  ASSERT_TRUE(none.Begin(2, 2).ok());
  EXPECT_FALSE(none.End(sink).ok());
  EXPECT_FALSE(none.Begin(16384, 2).ok());
}

// A frame equal to the one before is merged into it by libwebp: the file
// holds fewer frames, each as long as those it stands for, and the encoder
// says how many.
TEST(WebpAnim, RepeatedFramesAreMergedAndCounted) {
  const auto frames = Frames(5, 4, 3);
  WebpAnimEncoder enc;
  ASSERT_TRUE(enc.Begin(5, 4).ok());
  for (int k : {0, 1, 1, 1, 2}) ASSERT_TRUE(enc.Add(frames[static_cast<size_t>(k)].data(), 100).ok());
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  ASSERT_TRUE(enc.End(sink).ok());
  EXPECT_EQ(enc.frames_stored(), 3);
  fixture::TempDir dir;
  dir.Write("a.webp", out);
  const fixture::WebpAnim a = fixture::DecodeWebPAnim(dir / "a.webp");
  EXPECT_EQ(a.frame_count, 3);
  EXPECT_EQ(a.end_times, (std::vector<int>{100, 400, 500}));
  EXPECT_EQ(a.frames.at(1), frames[1]);
}

// Animations whose frames change in each way a sprite's do, each written
// at every compression setting: every frame read back (composed from the
// stored rectangles with their dispose and blend operations, by the test
// support and by Pillow where installed) is the canvas given; the later
// frames are stored as less than the canvas where little changes; and over
// the set every dispose and blend operation is chosen somewhere.
TEST(Apng, ChangedRectanglesDecodeToTheCanvasesGiven) {
  using Canvas = std::vector<uint8_t>;
  const int w = 24, h = 16;
  auto blank = [&] { return Canvas(size_t(w) * h * 4, 0); };
  auto rect = [&](Canvas& c, int x0, int y0, int rw, int rh, std::array<uint8_t, 4> px) {
    for (int y = y0; y < y0 + rh; ++y)
      for (int x = x0; x < x0 + rw; ++x) std::copy(px.begin(), px.end(), &c[(size_t(y) * w + x) * 4]);
  };
  struct Case {
    const char* name;
    std::vector<Canvas> frames;
    bool smaller;  // the frames after the first are stored as less than the canvas
    int color_type;
  };
  std::vector<Case> cases;
  {  // an opaque block walking over a clear canvas
    Case c{"walk", {}, true, 3};
    for (int k = 0; k < 5; ++k) {
      Canvas f = blank();
      rect(f, 2 + 3 * k, 4, 5, 6, {200, 30, 40, 255});
      rect(f, 3 + 3 * k, 5, 2, 2, {10, 220, 40, 255});
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // a backdrop that stays, with a spark that comes and goes
    Case c{"blink", {}, true, 3};
    Canvas back = blank();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rect(back, x, y, 1, 1, {uint8_t(x % 8 * 30), uint8_t(y % 4 * 60), 90, 255});
    for (int k = 0; k < 6; ++k) {
      Canvas f = back;
      if (k % 2 == 1) rect(f, 4 + k, 3, 3, 3, {255, 255, 255, 255});
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // a busy backdrop with changes far apart: the rectangle spans it, the rest left clear over it
    Case c{"sparks", {}, false, 3};
    Canvas back = blank();
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1103515245 + 12345;
        rect(back, x, y, 1, 1, {uint8_t((seed >> 16) % 6 * 40), uint8_t((seed >> 20) % 5 * 50), 7, 255});
      }
    for (int k = 0; k < 4; ++k) {
      Canvas f = back;
      rect(f, k, k, 1, 1, {255, 255, 255, 255});
      rect(f, w - 1 - k, h - 1 - k, 1, 1, {0, 0, 0, 255});
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // soft edges that fade (partial alpha: drawn only by replacing), and frames that repeat
    Case c{"fade", {}, true, 3};
    for (int k = 0; k < 4; ++k) {
      Canvas f = blank();
      rect(f, 6, 6, 8, 4, {120, 60, 200, uint8_t(250 - 60 * k)});
      rect(f, 0, 0, 2, 2, {1, 2, 3, 255});
      c.frames.push_back(f);
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // shrinking: what was drawn has to go (cleared, or the canvas before it)
    Case c{"shrink", {}, true, 3};
    for (int k = 0; k < 5; ++k) {
      Canvas f = blank();
      rect(f, 1, 1, 20 - 4 * k, 12 - 2 * k, {30, 90, 150, 255});
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // more than 256 colours (with straight colour under alpha 0): RGBA
    Case c{"many colours", {}, false, 6};
    for (int k = 0; k < 3; ++k) {
      Canvas f = blank();
      for (int i = 0; i < w * h; ++i) {
        f[4 * i] = uint8_t(i * 7 + k), f[4 * i + 1] = uint8_t(i), f[4 * i + 2] = uint8_t(i >> 2);
        f[4 * i + 3] = uint8_t(i % 5 == 0 ? 0 : i % 5 == 1 ? 128 : 255);
      }
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  const bool pillow = fixture::Run("/usr/bin/python3", {"-c", "import PIL"}, ".").status == 0;
  std::set<int> disposes, blends;
  fixture::TempDir dir;
  for (const Case& c : cases)
    for (Compression compression : {Compression::kFast, Compression::kDefault, Compression::kSmall}) {
      SCOPED_TRACE(std::string(c.name) + " at setting " + std::to_string(int(compression)));
      std::vector<uint8_t> out;
      base::MemorySink sink(out);
      ApngEncoder enc;
      ASSERT_TRUE(enc.Begin(w, h, uint32_t(c.frames.size()), sink, compression).ok());
      for (const Canvas& f : c.frames) ASSERT_TRUE(enc.Add(f.data(), 1, 10).ok());
      ASSERT_TRUE(enc.End().ok());
      dir.Write("a.png", out);
      const fixture::Apng a = fixture::DecodeAPNG(dir / "a.png");
      EXPECT_TRUE(a.complete);
      EXPECT_TRUE(a.sequence_ok);
      EXPECT_TRUE(a.default_is_frame);
      EXPECT_EQ(a.color_type, c.color_type);
      EXPECT_EQ(a.num_frames, c.frames.size());
      ASSERT_EQ(a.frames.size(), c.frames.size());
      EXPECT_EQ(a.frames[0].width, w);
      EXPECT_EQ(a.frames[0].height, h);
      for (size_t k = 0; k < c.frames.size(); ++k) {
        const fixture::ApngFrame& f = a.frames[k];
        EXPECT_EQ(f.rgba, c.frames[k]) << "frame " << k;
        if (k > 0 && c.smaller) {
          EXPECT_LT(f.width * f.height, w * h) << "frame " << k;
        }
        if (k + 1 < c.frames.size()) disposes.insert(f.dispose);
        if (k > 0) blends.insert(f.blend);
      }
      if (!pillow) continue;
      const char* script = R"(
import sys
from PIL import Image
im = Image.open('a.png')
for i in range(im.n_frames):
    im.seek(i)
    sys.stdout.write(im.convert('RGBA').tobytes().hex() + '\n')
)";
      const fixture::RunResult r = fixture::Run("/usr/bin/python3", {"-c", script}, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      std::string want;
      for (const Canvas& f : c.frames) {
        for (uint8_t b : f) want += base::Format("%02x", b);
        want += '\n';
      }
      EXPECT_EQ(r.out, want) << "Pillow's frames";
    }
  EXPECT_EQ(disposes, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(blends, (std::set<int>{0, 1}));
}

// Delays as fractions of a second: in lowest terms, and when a term does
// not fit in 16 bits, the nearest fraction whose terms do.
TEST(Apng, DelaysAreStoredAsExactFractions) {
  const struct {
    uint32_t num, den;
    int want_num, want_den;
  } cases[] = {
      {1, 12, 1, 12},           // 83.33 ms, not 83/1000
      {50, 1000, 1, 20},        // reduced
      {2, 13, 2, 13},           // 6.5 frames a second
      {0, 5, 0, 5},             // no delay stays none
      {100000, 1, 65535, 1},    // longer than a frame holds: the longest
      {1, 100003, 1, 65535},    // shorter than 1/65535: the shortest
      {1000, 120001, 1, 120},   // the nearest with 16-bit terms
  };
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  ApngEncoder enc;
  ASSERT_TRUE(enc.Begin(1, 1, std::size(cases), sink).ok());
  const uint8_t px[4] = {9, 8, 7, 255};
  for (const auto& c : cases) ASSERT_TRUE(enc.Add(px, c.num, c.den).ok());
  ASSERT_TRUE(enc.End().ok());
  fixture::TempDir dir;
  dir.Write("a.png", out);
  const fixture::Apng a = fixture::DecodeAPNG(dir / "a.png");
  ASSERT_EQ(a.frames.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(a.frames[k].delay_num, cases[k].want_num) << k;
    EXPECT_EQ(a.frames[k].delay_den, cases[k].want_den) << k;
  }
}

// Reading PNG back gives the samples written, straight alpha untouched.
TEST(PngRead, GivesBackWhatWasWritten) {
  const auto frames = Frames(6, 4, 1);
  std::vector<uint8_t> png;
  base::MemorySink sink(png);
  ASSERT_TRUE(EncodePNGRGBA(frames[0].data(), 6, 4, sink).ok());
  int64_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(DecodePNGRGBA(png.data(), png.size(), 100, w, h, rgba).ok());
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(rgba, frames[0]);
  EXPECT_FALSE(DecodePNGRGBA(png.data(), png.size(), 5, w, h, rgba).ok());  // wider than allowed
  png.resize(png.size() / 2);
  EXPECT_FALSE(DecodePNGRGBA(png.data(), png.size(), 100, w, h, rgba).ok());
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_FALSE(DecodePNGRGBA(junk, sizeof junk, 100, w, h, rgba).ok());
}

// A PNG written by libpng itself from rows of samples (8 or 16 bits, any
// colour type), for what our writer never makes.
std::vector<uint8_t> LibpngFile(int w, int h, int depth, int type, const std::vector<uint8_t>& rows,
                                const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& trns = {}) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  png_write_info(png, info);
  const size_t row = rows.size() / static_cast<size_t>(h);
  for (int y = 0; y < h; ++y) png_write_row(png, rows.data() + row * static_cast<size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Whatever its kind, a picture reads back as its samples: 16-bit ones scaled
// to 8 bits as they are (not taken for linear light and made lighter),
// palettes and grey expanded, tRNS as alpha, no alpha as opaque.
TEST(PngRead, EveryKindReadsAsItsSamples) {
  const auto be = [](uint16_t v) { return std::vector<uint8_t>{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
  std::vector<uint8_t> rows16;
  for (uint16_t v : {7000, 65535, 0, 65535, 2570, 0, 514, 0})
    for (uint8_t b : be(v)) rows16.push_back(b);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> want;
  } cases[] = {
      {"16-bit RGBA", LibpngFile(2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, rows16), {27, 255, 0, 255, 10, 0, 2, 0}},
      {"8-bit RGB", LibpngFile(1, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3}), {1, 2, 3, 255}},
      {"grey with alpha", LibpngFile(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {9, 100}), {9, 9, 9, 100}},
      {"2-bit grey", LibpngFile(2, 1, 2, PNG_COLOR_TYPE_GRAY, {0x70}), {85, 85, 85, 255, 255, 255, 255, 255}},
      {"palette with tRNS", LibpngFile(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {0}),
       {1, 2, 3, 0, 4, 5, 6, 255}},
  };
  for (const auto& c : cases) {
    int64_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const base::Status st = DecodePNGRGBA(c.file.data(), c.file.size(), 100, w, h, rgba);
    ASSERT_TRUE(st.ok()) << c.name << ": " << st->text;
    EXPECT_EQ(rgba, c.want) << c.name;
  }
}

// The pixel limit, like the side limit, is met from the header alone.
TEST(PngRead, PastThePixelLimitFromTheHeader) {
  // 60000 x 60000 declared over the data of 4 x 4: refused before any buffer.
  std::vector<uint8_t> file = LibpngFile(4, 4, 8, PNG_COLOR_TYPE_RGB_ALPHA, std::vector<uint8_t>(64, 7));
  for (size_t at : {size_t{16}, size_t{20}}) {
    file[at] = 0, file[at + 1] = 0, file[at + 2] = 0xEA, file[at + 3] = 0x60;
  }
  const uLong crc = crc32(0, file.data() + 12, 17);  // "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) file[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  int64_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  const base::Status st = DecodePNGRGBA(file.data(), file.size(), 65535, w, h, rgba, int64_t{1} << 28);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->text, "png: 60000x60000 = 3600000000 pixels, past the limit of 268435456 pixels a frame");
  EXPECT_TRUE(rgba.empty());
  // Within the limit, but far more than the file's data can hold: 16384 x
  // 16384 over the data of 4 x 4 (a few dozen bytes) is refused as well.
  for (size_t at : {size_t{16}, size_t{20}}) {
    file[at] = 0, file[at + 1] = 0, file[at + 2] = 0x40, file[at + 3] = 0x00;
  }
  const uLong crc2 = crc32(0, file.data() + 12, 17);
  for (int i = 0; i < 4; ++i) file[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc2 >> (24 - 8 * i));
  const base::Status small = DecodePNGRGBA(file.data(), file.size(), 65535, w, h, rgba, int64_t{1} << 28);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small->text, base::Format("png: %zu bytes cannot hold 16384x16384 pixels", file.size()));
}

}  // namespace
}  // namespace codec
