// A frame placed on a canvas, drawn and read.
#include "compose/placed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/sink.h"
#include "codec/encode.h"
#include "zuncolor/zuncolor.h"

namespace compose {
namespace {

// The placed frame reads, and encodes, exactly like a canvas made and drawn
// on: for paletted and 16-bit frames, opaque or not, whole or cut by the
// canvas's edges, and for a frame that covers the canvas exactly.
TEST(Canvas, PlacedFrameReadsLikeTheDrawnCanvas) {
  std::vector<std::unique_ptr<image::Image>> frames;
  {
    auto pal = std::make_unique<image::Paletted>(image::Rect{0, 0, 7, 5}, &zuncolor::GamePalette());
    for (int64_t y = 0; y < 5; ++y)
      for (int64_t x = 0; x < 7; ++x) pal->SetIndex(x, y, static_cast<uint8_t>((x * 37 + y * 11) % 4 == 0 ? 0 : x + 40 * y));
    frames.push_back(std::move(pal));
    auto solid = std::make_unique<image::Paletted>(image::Rect{0, 0, 6, 4}, &zuncolor::GamePalette());
    for (int64_t y = 0; y < 4; ++y)
      for (int64_t x = 0; x < 6; ++x) solid->SetIndex(x, y, 200);
    frames.push_back(std::move(solid));
    auto rgb = zuncolor::ImageRGB565::NewWritable({0, 0, 5, 6});
    auto argb = zuncolor::ImageARGB1555::NewWritable({0, 0, 5, 6});
    for (int64_t y = 0; y < 6; ++y)
      for (int64_t x = 0; x < 5; ++x) {
        rgb->Set(x, y, zuncolor::ColorRGB565{static_cast<uint16_t>(x == y ? 0 : 0x1234 * (x + 1) + y)});
        argb->Set(x, y, zuncolor::ColorARGB1555{static_cast<uint16_t>(0x8000 * ((x + y) % 2) | (0x0421 * x + y))});
      }
    frames.push_back(std::move(rgb));
    frames.push_back(std::move(argb));
  }
  struct Placement {
    int64_t ox, oy;
    Canvas canvas;
  } placements[] = {
      {0, 0, {12, 9, -3, -2}},   // inside, margins all round
      {-3, -2, {5, 4, -3, -2}},  // cut on the right and at the bottom
      {2, 1, {7, 5, 4, 3}},      // cut on the left and at the top
      {0, 0, {7, 5, 0, 0}},      // exactly the canvas for the first frame
      {0, 0, {6, 4, 0, 0}},      // exactly the canvas for the second
      {40, 40, {6, 4, 0, 0}},    // off the canvas altogether
  };
  for (size_t f = 0; f < frames.size(); ++f)
    for (const Placement& p : placements) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " at " << p.ox << "," << p.oy << " on "
                                      << p.canvas.W << "x" << p.canvas.H);
      auto drawn = zuncolor::NewARGB8888({0, 0, p.canvas.W, p.canvas.H});
      PlaceFrame(*drawn, *frames[f], p.ox, p.oy, p.canvas);
      const PlacedFrame placed(*frames[f], p.ox, p.oy, p.canvas);
      ASSERT_EQ(placed.Bounds(), drawn->Bounds());
      EXPECT_EQ(&placed.Model(), &drawn->Model());
      EXPECT_EQ(placed.Opaque(), drawn->Opaque());
      const size_t w = static_cast<size_t>(p.canvas.W);
      std::vector<uint8_t> a(4 * w), b(4 * w);
      std::vector<image::RGBA16> a16(w), b16(w);
      for (int64_t y = 0; y < p.canvas.H; ++y) {
        placed.ReadRow8(y, a.data());
        drawn->ReadRow8(y, b.data());
        ASSERT_EQ(a, b) << "row " << y;
        placed.ReadRow16(y, a16.data());
        drawn->ReadRow16(y, b16.data());
        ASSERT_TRUE(a16 == b16) << "row " << y;
        int64_t lo = 0, hi = p.canvas.W;
        placed.RowSpan(y, &lo, &hi);
        for (int64_t x = 0; x < p.canvas.W; ++x) {
          ASSERT_EQ(placed.At(x, y), drawn->At(x, y)) << x << "," << y;
          if (x < lo || x >= hi) {
            ASSERT_EQ(drawn->At(x, y).RGBA(), (image::RGBA16{0, 0, 0, 0})) << x << "," << y;
          }
        }
      }
      std::vector<uint8_t> ea, eb;
      base::MemorySink sa(ea), sb(eb);
      ASSERT_TRUE(codec::EncodePNG(placed, sa).ok());
      ASSERT_TRUE(codec::EncodePNG(*drawn, sb).ok());
      EXPECT_EQ(ea, eb) << "png";
      ea.clear(), eb.clear();
      ASSERT_TRUE(codec::EncodeBMP(placed, sa).ok());
      ASSERT_TRUE(codec::EncodeBMP(*drawn, sb).ok());
      EXPECT_EQ(ea, eb) << "bmp";
      ea.clear(), eb.clear();
      ASSERT_TRUE(codec::EncodeJPEG(placed, 75, sa).ok());
      ASSERT_TRUE(codec::EncodeJPEG(*drawn, 75, sb).ok());
      EXPECT_EQ(ea, eb) << "jpeg";
    }
}

}  // namespace
}  // namespace compose
