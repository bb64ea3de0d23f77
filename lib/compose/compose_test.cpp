// Unit tests of compositing: drawing over, layers, the common canvas and
// frames decoded in order.
#include "compose/compose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "frames.h"

namespace compose {
namespace {

// Source over in straight alpha, against the formula computed here in
// doubles: each result within rounding of the exact value.
TEST(DrawOver, ComposesStraightAlpha) {
  for (int sa : {0, 1, 90, 128, 254, 255})
    for (int da : {0, 60, 200, 255}) {
      const uint8_t src[4] = {200, 10, 77, static_cast<uint8_t>(sa)};
      uint8_t dst[4] = {30, 240, 128, static_cast<uint8_t>(da)};
      DrawOver(dst, 1, 1, src, 1, 1, 0, 0);
      const double a = sa / 255.0, b = da / 255.0, out = a + b * (1 - a);
      EXPECT_NEAR(dst[3], out * 255, 0.5) << sa << " over " << da;
      if (out == 0) continue;
      const double want[3] = {(200 * a + 30 * b * (1 - a)) / out, (10 * a + 240 * b * (1 - a)) / out,
                              (77 * a + 128 * b * (1 - a)) / out};
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(dst[c], want[c], 0.5 + 1e-9) << sa << " over " << da << " channel " << c;
    }
  // Placed at its offset in a larger picture, leaving the rest.
  std::vector<uint8_t> canvas(4 * 3 * 4, 7);
  const uint8_t two[8] = {1, 2, 3, 255, 4, 5, 6, 255};
  DrawOver(canvas.data(), 4, 3, two, 2, 1, 1, 2);
  EXPECT_EQ(canvas[(2 * 4 + 1) * 4], 1);
  EXPECT_EQ(canvas[(2 * 4 + 2) * 4 + 2], 6);
  EXPECT_EQ(canvas[(2 * 4 + 3) * 4], 7);
}

// One pixel over another: the exact bytes of the cases that matter.
TEST(DrawOver, OnePixelCases) {
  struct Case {
    const char* name;
    uint8_t src[4], dst[4], want[4];
  } cases[] = {
      {"opaque over anything", {9, 8, 7, 255}, {1, 2, 3, 128}, {9, 8, 7, 255}},
      {"transparent over anything", {9, 8, 7, 0}, {1, 2, 3, 128}, {1, 2, 3, 128}},
      {"anything over transparent", {9, 8, 7, 40}, {1, 2, 3, 0}, {9, 8, 7, 40}},
      // 128 over 255: cover 255 * 255, colour (255 * 128 + 0 * 127) / 255 = 128.
      {"half over opaque black", {255, 255, 255, 128}, {0, 0, 0, 255}, {128, 128, 128, 255}},
      // 128 over 128: cover 128 * 255 + 128 * 127 = 48896, alpha 191.74 -> 192;
      // red (255 * 128 * 255) / 48896 = 170.2 -> 170.
      {"half over half", {255, 0, 0, 128}, {0, 0, 255, 128}, {170, 0, 85, 192}},
      {"half over opaque, rounding up", {1, 0, 0, 128}, {0, 0, 0, 255}, {1, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    uint8_t d[4] = {c.dst[0], c.dst[1], c.dst[2], c.dst[3]};
    DrawOver(d, 1, 1, c.src, 1, 1, 0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], c.want[i]) << c.name << " byte " << i;
  }
}

// A 3x3 picture drawn over a 4x4 one at places cut by each edge, or outside
// it altogether: exactly the pixels inside change, nothing beyond is
// written (the buffers carry guard bytes on both sides).
TEST(DrawOver, CutsAtEveryEdge) {
  constexpr int64_t kW = 4, kH = 4, kS = 3;
  std::vector<uint8_t> src(kS * kS * 4);
  for (int64_t i = 0; i < kS * kS; ++i) src[i * 4] = static_cast<uint8_t>(10 + i), src[i * 4 + 3] = 255;
  struct Case {
    const char* name;
    int64_t x, y;
  } cases[] = {
      {"inside", 1, 1},        {"past the left", -2, 1},  {"past the right", 3, 0},
      {"past the top", 0, -1}, {"past the bottom", 1, 3}, {"past every corner", -1, -1},
      {"bottom right corner", 3, 3},
      {"left of it", -3, 0},   {"right of it", 4, 0},     {"above it", 0, -3},
      {"below it", 0, 4},      {"far left", INT64_MIN / 2, 0}, {"far down", 0, INT64_MAX / 2},
  };
  constexpr size_t kGuard = 64;
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(kGuard + kW * kH * 4 + kGuard, 0xEE);
    uint8_t* dst = buffer.data() + kGuard;
    std::fill(dst, dst + kW * kH * 4, 0);
    DrawOver(dst, kW, kH, src.data(), kS, kS, c.x, c.y);
    for (size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(buffer[i], 0xEE) << c.name << ": written before the picture";
      ASSERT_EQ(buffer[kGuard + kW * kH * 4 + i], 0xEE) << c.name << ": written after the picture";
    }
    for (int64_t y = 0; y < kH; ++y)
      for (int64_t x = 0; x < kW; ++x) {
        const int64_t sx = x - c.x, sy = y - c.y;
        const bool covered = sx >= 0 && sx < kS && sy >= 0 && sy < kS;
        const uint8_t* p = dst + (y * kW + x) * 4;
        EXPECT_EQ(p[0], covered ? 10 + sy * kS + sx : 0) << c.name << " at " << x << "," << y;
        EXPECT_EQ(p[3], covered ? 255 : 0) << c.name << " at " << x << "," << y;
      }
  }
}

// The canvas meter: the extremes and the frames that set them, earlier
// frames kept on equal values, the anchor always inside.
TEST(CanvasMeter, ExtremesAndWhoSetThem) {
  struct F {
    int64_t w, h, x, y;
  };
  struct Case {
    std::vector<F> frames;
    Canvas want;
    int64_t x0_at, x1_at, W_at, w_at;
  } cases[] = {
      {{{30, 40, -10, -20}, {10, 10, 5, -5}}, {30, 40, -10, -20}, 0, 0, 0, 0},
      {{{5, 5, 10, 10}}, {15, 15, 0, 0}, 0, 0, 0, 0},
      {{{10, 10, -20, -30}}, {20, 30, -20, -30}, 0, 0, 0, 0},
      {{{4, 4, -3, -2}, {1, 50, -9, -9}, {6, 4, -3, -2}}, {12, 50, -9, -9}, 1, 2, 2, 2},
      {{}, {0, 0, 0, 0}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CanvasMeter m;
    std::vector<DrawnFrame> drawn;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const F& f = c.frames[i];
      m.Add(static_cast<int64_t>(i), f.x, f.y, f.w, f.h);
      drawn.push_back({f.w, f.h, f.x, f.y, {}});
    }
    for (const Canvas& got : {CanvasOf(m), CanvasOf(drawn)}) {
      EXPECT_EQ(got.W, c.want.W);
      EXPECT_EQ(got.H, c.want.H);
      EXPECT_EQ(got.xf, c.want.xf);
      EXPECT_EQ(got.yf, c.want.yf);
    }
    EXPECT_EQ(m.x0.at, c.x0_at);
    EXPECT_EQ(m.x1.at, c.x1_at);
    EXPECT_EQ(m.W.at, c.W_at);
    EXPECT_EQ(m.w.at, c.w_at);
  }
  const Canvas c{12, 50, -9, -9};
  EXPECT_EQ(c.X(-9), 0);
  EXPECT_EQ(c.Y(0), 9);
  EXPECT_FALSE(Refused(c, library::Limits{}).has_value());
  EXPECT_TRUE(Refused({65537, 65537, 0, 0}, library::Limits{}).has_value());
}

// ---- Layers and decoding, on Crystal libraries the fixture writes ----------

// A real library's frames, with a count of every decode asked of them.
class Counted final : public library::LibFile {
 public:
  struct Image final : library::LibImage {
    const library::LibImage* real = nullptr;
    std::atomic<int>* asked = nullptr;
    int64_t GetWidth() const override { return real->GetWidth(); }
    int64_t GetHeight() const override { return real->GetHeight(); }
    int64_t GetOffsetX() const override { return real->GetOffsetX(); }
    int64_t GetOffsetY() const override { return real->GetOffsetY(); }
    size_t StoredBytes() const override { return real->StoredBytes(); }
    std::optional<size_t> DecodeNeeds(library::Target t, const library::Limits& l) const override {
      ++*asked;
      return real->DecodeNeeds(t, l);
    }
    library::Outcome<library::Pixels> Decode(library::Target t, std::span<uint8_t> b, const library::Limits& l,
                                             library::Reporter& r) const override {
      ++*asked;
      return real->Decode(t, b, l, r);
    }
  };
  explicit Counted(const fixture::CrystalLib& lib) {
    auto loaded = testsupport::OpenCrystal(fixture::BuildCrystal(lib));
    EXPECT_TRUE(loaded.ok());
    real_ = std::move(loaded).value();
    images_.resize(static_cast<size_t>(real_->GetTotal()));
    for (size_t i = 0; i < images_.size(); ++i) images_[i].real = real_->GetImage(static_cast<int64_t>(i)), images_[i].asked = &asked;
  }
  const library::LibImage* GetImage(int64_t i) const override {
    return i >= 0 && i < GetTotal() && images_[static_cast<size_t>(i)].real ? &images_[static_cast<size_t>(i)] : nullptr;
  }
  int64_t GetTotal() const override { return real_->GetTotal(); }
  int64_t GetVersion() const override { return real_->GetVersion(); }
  std::string Kind() const override { return real_->Kind(); }
  mutable std::atomic<int> asked{0};

 private:
  std::unique_ptr<library::LibFile> real_;
  std::vector<Image> images_;
};

class Problems final : public Reporter {
 public:
  void LeftOut(size_t k, const Piece& piece, const std::string& reason) override {
    lines.push_back(std::to_string(k) + " " + *piece.lib_name + ":" + std::to_string(piece.index) + " " + reason);
  }
  std::vector<std::string> lines;
};

bool Any(const library::LibImage&) { return true; }

// Frames drawn from two libraries, the second shifted by one index: each
// frame spans its pieces at their offsets, a missing piece is no piece, and
// a piece `takes_part` refuses is left out.
TEST(Layered, SpansThePiecesAtTheirOffsets) {
  fixture::CrystalLib a, b;
  a.frames = {fixture::SolidFrame(4, 3, -2, -1, 0, 0, 255, 255), fixture::SolidFrame(2, 2, 5, 5, 0, 0, 255, 255)};
  b.frames = {fixture::SolidFrame(1, 1, 0, 0, 0, 0, 0, 255), fixture::SolidFrame(3, 5, 1, -4, 255, 0, 0, 255)};
  const Counted la(a), lb(b);
  const std::string na = "a.lib", nb = "b.lib";
  const std::vector<Source> sources{{&la, &na, 0}, {&lb, &nb, 1}};
  const DrawnFrame d = Layered(sources, 0, Any);
  ASSERT_EQ(d.pieces.size(), 2u);
  EXPECT_EQ(d.offset_x, -2);
  EXPECT_EQ(d.offset_y, -4);
  EXPECT_EQ(d.width, 6);   // from -2 to 4
  EXPECT_EQ(d.height, 6);  // from -4 to 2
  EXPECT_EQ(d.pieces[0].x, 0);
  EXPECT_EQ(d.pieces[0].y, 3);
  EXPECT_EQ(d.pieces[1].lib_name, &nb);
  EXPECT_EQ(d.pieces[1].index, 1);
  EXPECT_EQ(d.pieces[1].x, 3);
  EXPECT_EQ(d.pieces[1].y, 0);
  // Frame 1: the layer's index 2 does not exist.
  const DrawnFrame one = Layered(sources, 1, Any);
  ASSERT_EQ(one.pieces.size(), 1u);
  EXPECT_EQ(one.width, 2);
  EXPECT_EQ(one.offset_x, 5);
  EXPECT_EQ(one.pieces[0].x, 0);
  // Refused pieces are none; none left is an empty frame.
  const DrawnFrame small = Layered(sources, 0, [](const library::LibImage& f) { return f.GetWidth() < 4; });
  ASSERT_EQ(small.pieces.size(), 1u);
  EXPECT_EQ(small.pieces[0].lib, &lb);
  EXPECT_TRUE(Layered(sources, 0, [](const library::LibImage&) { return false; }).pieces.empty());
  EXPECT_TRUE(Layered(sources, -5, Any).pieces.empty());
}

// Frames decoded in order: a layered frame is its pieces drawn over each
// other, a frame whose piece does not decode is reported with that piece
// and left out, and the rest come in the order given.
TEST(DecodeInOrder, DrawsLayersAndReportsWhatDoesNotDecode) {
  fixture::CrystalLib a, b;
  a.frames = {fixture::SolidFrame(2, 1, 0, 0, 0, 0, 200, 255), fixture::SolidFrame(1, 1, 0, 0, 0, 0, 9, 255),
              fixture::SolidFrame(1, 1, 0, 0, 0, 0, 7, 255)};
  b.frames = {fixture::SolidFrame(1, 1, 1, 0, 0, 100, 0, 255), fixture::SolidFrame(1, 1, 0, 0, 0, 0, 0, 255)};
  b.frames[1].stored = std::vector<uint8_t>{1, 2, 3};  // not gzip: does not decode
  const Counted la(a), lb(b);
  const std::string na = "a.lib", nb = "b.lib";
  const std::vector<Source> sources{{&la, &na, 0}, {&lb, &nb, 0}};
  std::vector<DrawnFrame> frames;
  for (int64_t i : {2, 0, 1}) frames.push_back(Layered(sources, i, Any));
  Problems problems;
  std::vector<size_t> order;
  std::vector<std::vector<uint8_t>> pixels;
  const int64_t lost = DecodeInOrder(frames, problems, [&](size_t k, const DrawnFrame& d, const uint8_t* rgba) {
    order.push_back(k);
    pixels.emplace_back(rgba, rgba + d.width * d.height * 4);
  });
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1}));
  ASSERT_EQ(problems.lines.size(), 1u);
  EXPECT_EQ(problems.lines[0].rfind("2 b.lib:1 ", 0), 0u) << problems.lines[0];
  ASSERT_EQ(pixels.size(), 2u);
  EXPECT_EQ(pixels[0], (std::vector<uint8_t>{7, 0, 0, 255}));
  // Frame 0: a's red pair with b's green pixel over its right half.
  EXPECT_EQ(pixels[1], (std::vector<uint8_t>{200, 0, 0, 255, 0, 100, 0, 255}));
}

// Two 2x2 frames of 128-byte libraries at +32767 and -32768: drawn together
// they would span 65537 x 65537 pixels. The frame is refused by its size
// alone (no piece asked to decode or to say what decoding it needs), the
// frames around it are drawn.
TEST(DecodeInOrder, RefusesLayersSpanningPastTheCanvasLimitBeforeDecoding) {
  fixture::CrystalLib near, far_a, far_b;
  near.frames = {fixture::SolidFrame(1, 1, 0, 0, 0, 0, 1, 255)};
  far_a.frames = {fixture::SolidFrame(2, 2, 32767, 32767, 10, 20, 30, 255)};
  far_b.frames = {fixture::SolidFrame(2, 2, -32768, -32768, 10, 20, 30, 255)};
  const Counted ln(near), la(far_a), lb(far_b);
  const std::string nn = "near.lib", na = "a.lib", nb = "b.lib";
  std::vector<DrawnFrame> frames{Layered({{&ln, &nn, 0}}, 0, Any), Layered({{&la, &na, 0}, {&lb, &nb, 0}}, 0, Any),
                                 Layered({{&ln, &nn, 0}}, 0, Any)};
  ASSERT_EQ(frames[1].width, 65537);
  Problems problems;
  std::vector<size_t> order;
  const int64_t lost =
      DecodeInOrder(frames, problems, [&](size_t k, const DrawnFrame&, const uint8_t*) { order.push_back(k); });
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(order, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(problems.lines, (std::vector<std::string>{
                                "1 a.lib:0 drawn with its layers: the common canvas of 65537x65537 is too large (at "
                                "most 268435456 pixels)"}));
  EXPECT_EQ(la.asked.load(), 0);
  EXPECT_EQ(lb.asked.load(), 0);
  EXPECT_GT(ln.asked.load(), 0);
}

}  // namespace
}  // namespace compose
