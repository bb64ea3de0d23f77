// Animated PNG and WebP: what the encoders write decodes, with independent
// readers (a chunk reader plus libpng; libwebp's demuxer), to the very
// frames and delays given.
#include <gtest/gtest.h>

#include "codec/encode.h"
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
  EXPECT_EQ(a.color_type, 6);
  EXPECT_EQ(a.bit_depth, 8);
  EXPECT_EQ(a.num_frames, 3u);
  EXPECT_EQ(a.num_plays, 0u);
  ASSERT_EQ(a.frames.size(), 3u);
  const int want_delay[3][2] = {{100, 1000}, {0, 1000}, {70, 1}};
  for (int k = 0; k < 3; ++k) {
    const fixture::ApngFrame& f = a.frames[k];
    EXPECT_EQ(f.rgba, frames[k]) << "frame " << k;
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.dispose, 0);
    EXPECT_EQ(f.blend, 0);
    EXPECT_EQ(f.delay_num, want_delay[k][0]);
    EXPECT_EQ(f.delay_den, want_delay[k][1]);
  }
  // libpng alone shows the first frame.
  const fixture::Picture still = fixture::DecodePNGBytes(out);
  EXPECT_EQ(std::vector<uint8_t>(still.samples.begin(), still.samples.end()), frames[0]);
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
  WebpAnimEncoder none;
  ASSERT_TRUE(none.Begin(2, 2).ok());
  EXPECT_FALSE(none.End(sink).ok());
  EXPECT_FALSE(none.Begin(16384, 2).ok());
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

}  // namespace
}  // namespace codec
