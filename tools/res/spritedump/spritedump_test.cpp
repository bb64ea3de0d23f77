// Unit tests of the entry's and the driver's pure parts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "base/fatal.h"
#include "canvas.h"
#include "codec/encode.h"
#include "zuncolor/zuncolor.h"
#include "cli.h"
#include "naming.h"

namespace spritedump {
namespace {

TEST(Naming, ParsesRules) {
  struct Case {
    std::string naming;
    int64_t count;
    std::string action;
    int64_t directions, per_direction;
    std::string out;  // what is printed on standard output
  } cases[] = {
      {"", 7, "", 1, 7, ""},
      {"走动:8:6", 48, "走动", 8, 6, ""},
      {" 走动 : 8 :\t6 ", 48, "走动", 8, 6, ""},
      {"走动:0x8:06", 48, "走动", 8, 6, ""},
      {"走动:8:6:extra", 48, "走动", 8, 6, "参数错误: 走动:8:6:extra\n"},
      {"走动:8", 48, "走动", 8, 48, "参数错误: 走动:8\nwarning: 8 x 48 != 48\n"},
      {"走动:8:6", 0, "走动", 8, 6, "warning: 8 x 6 != 0\n"},
      {"走动:1_0:1", 10, "走动", 10, 1, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    auto r = parseFrameNaming(c.naming, c.count);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.naming;
    ASSERT_TRUE(r.ok()) << c.naming;
    EXPECT_EQ(r.value().Action, c.action);
    EXPECT_EQ(r.value().Directions, c.directions);
    EXPECT_EQ(r.value().Count, c.per_direction);
  }
}

TEST(Naming, RefusesWhatCannotNumberFrames) {
  struct Case {
    std::string naming;
    int64_t count;
  } cases[] = {{"走动:eight:6", 48}, {"走动:8:six", 48}, {"走动:8:0", 0}, {"走动", 0}, {"走动:8:", 8}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    auto r = parseFrameNaming(c.naming, c.count);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.ok()) << c.naming;
    EXPECT_EQ(r.error().text, "参数错误: " + c.naming);
  }
}

TEST(Naming, FileNames) {
  FrameSet rule{"走动", 8, 6};
  EXPECT_EQ(FrameFileName(0, 0, "png", nullptr), "00000.png");
  EXPECT_EQ(FrameFileName(-3, 0, "PNG ", nullptr), "-0003.PNG ");
  EXPECT_EQ(FrameFileName(123456, 0, "bmp", nullptr), "123456.bmp");
  EXPECT_EQ(FrameFileName(0, 0, "png", &rule), "00000.走动.方向0.00.png");
  EXPECT_EQ(FrameFileName(5, 5, "png", &rule), "00005.走动.方向0.05.png");
  EXPECT_EQ(FrameFileName(38, 6, "png", &rule), "00038.走动.方向1.00.png");
  EXPECT_EQ(FrameFileName(79, 47, "png", &rule), "00079.走动.方向7.05.png");
  FrameSet one{"a", 1, 200};
  EXPECT_EQ(FrameFileName(100, 100, "png", &one), "00100.a.方向0.100.png");
}

TEST(Entry, VersionLine) {
  setenv("TZ", "CST-8", 1);
  tzset();
  struct Case {
    BuildInfo info;
    std::string line;
  } cases[] = {
      {{"abc123", "false", "2024-01-02T15:04:05Z"}, "abc123 2024-01-02 23:04:05\n"},
      {{"abc123", "true", "2024-01-02T15:04:05+02:00"}, "abc123 (dirty) 2024-01-02 21:04:05\n"},
      {{"abc123", "True", "2024-12-31T20:00:00.5Z"}, "abc123 2025-01-01 04:00:00\n"},
      {{"r", std::nullopt, "garbage"}, "r 0001-01-01 08:00:00\n"},
      {{std::nullopt, std::nullopt, std::nullopt}, " \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionLine(c.info), c.line);
  unsetenv("TZ");
  tzset();
}

// A library of frames given by size and offset only.
class FakeLib : public library::LibFile {
 public:
  struct F : library::LibImage {
    int64_t w, h, x, y;
    F(int64_t w, int64_t h, int64_t x, int64_t y) : w(w), h(h), x(x), y(y) {}
    int64_t GetHeight() const override { return h; }
    int64_t GetOffsetX() const override { return x; }
    int64_t GetOffsetY() const override { return y; }
    int64_t GetWidth() const override { return w; }
    size_t StoredBytes() const override { return 0; }
    std::optional<size_t> DecodeNeeds(library::Target, const library::Limits&) const override {
      return std::nullopt;
    }
    library::Outcome<library::Pixels> Decode(library::Target, std::span<uint8_t>, const library::Limits&,
                                             library::Reporter&) const override {
      return library::Failure::Of("no pixels");
    }
  };
  std::vector<std::shared_ptr<F>> frames;
  FakeLib& Add(int64_t w, int64_t h, int64_t x, int64_t y) {
    frames.push_back(std::make_shared<F>(w, h, x, y));
    return *this;
  }
  FakeLib& Gap() {
    frames.push_back(nullptr);
    return *this;
  }
  const library::LibImage* GetImage(int64_t i) const override {
    return i >= 0 && i < static_cast<int64_t>(frames.size()) ? frames[i].get() : nullptr;
  }
  int64_t GetTotal() const override { return static_cast<int64_t>(frames.size()); }
  int64_t GetVersion() const override { return 0; }
  std::string Kind() const override { return "fake"; }
};

TEST(Canvas, CalcsizeExtremes) {
  struct Case {
    FakeLib lib;
    int64_t start, count;
    CanvasSize want;
    std::string debug;
  };
  std::vector<Case> cases;
  cases.push_back({FakeLib().Add(30, 40, -10, -20).Add(10, 10, 5, -5), 0, 2, {30, 40, -10, -20},
                   "坐标极值:x0=-10@0, y0=-20@0, x1=20@0, y1=20@0\n"
                   "修正后图片大小为: W=30@0, H=40@0, 极值: w=30@0, h=40@0, xf=-10@0, yf=-20@0\n"});
  cases.push_back({FakeLib().Add(5, 5, 10, 10), 0, 1, {15, 15, 0, 0},
                   "坐标极值:x0=0@0, y0=0@0, x1=15@0, y1=15@0\n"
                   "修正后图片大小为: W=15@0, H=15@0, 极值: w=5@0, h=5@0, xf=0@0, yf=0@0\n"});
  cases.push_back({FakeLib().Add(10, 10, -20, -30), 0, 1, {20, 30, -20, -30},
                   "坐标极值:x0=-20@0, y0=-30@0, x1=0@0, y1=0@0\n"
                   "修正后图片大小为: W=20@0, H=30@0, 极值: w=10@0, h=10@0, xf=-20@0, yf=-30@0\n"});
  // Equal least offsets: the earlier index is kept. Empty and absent frames are not examined.
  cases.push_back({FakeLib().Gap().Add(4, 4, -3, -2).Add(1, 50, -9, -9).Add(6, 4, -3, -2), 0, 4, {6, 4, -3, -2},
                   "坐标极值:x0=-3@1, y0=-2@1, x1=3@3, y1=2@1\n"
                   "修正后图片大小为: W=6@3, H=4@1, 极值: w=6@3, h=4@1, xf=-3@1, yf=-2@1\n"});
  // Nothing to examine; a range past the end.
  cases.push_back({FakeLib().Gap().Add(1, 1, 5, 5), 0, 2, {0, 0, 0, 0},
                   "坐标极值:x0=0@0, y0=0@0, x1=0@0, y1=0@0\n"
                   "修正后图片大小为: W=0@0, H=0@0, 极值: w=0@0, h=0@0, xf=0@0, yf=0@0\n"});
  cases.push_back({FakeLib().Add(4, 4, 0, 0), 1, 100, {0, 0, 0, 0},
                   "坐标极值:x0=0@0, y0=0@0, x1=0@0, y1=0@0\n"
                   "修正后图片大小为: W=0@0, H=0@0, 极值: w=0@0, h=0@0, xf=0@0, yf=0@0\n"});
  for (const Case& c : cases) {
    CanvasSize got = calcsize(c.lib, c.start, c.count, false);
    EXPECT_EQ(got.W, c.want.W);
    EXPECT_EQ(got.H, c.want.H);
    EXPECT_EQ(got.xf, c.want.xf);
    EXPECT_EQ(got.yf, c.want.yf);
    testing::internal::CaptureStderr();
    calcsize(c.lib, c.start, c.count, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debug);
  }
}

}  // namespace
}  // namespace spritedump
