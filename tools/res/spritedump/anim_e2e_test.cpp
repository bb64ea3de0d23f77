// End-to-end tests of animations: file naming by rule, the common canvas,
// and the animated GIF, on fixture libraries; the files are decoded back.
#include <gtest/gtest.h>

#include <filesystem>

#include "dump_test.h"

namespace {

using namespace e2e;  // NOLINT: the shared test vocabulary

class Anim : public e2e::ProgramTest {
 protected:
  // RGBA of an 8-bit canvas PNG pixel (RGB files read as opaque).
  static std::array<uint32_t, 4> Px(const fixture::Picture& p, int x, int y) {
    if (p.channels == 3) return {p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2), 255};
    return {p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2), p.at(x, y, 3)};
  }
};

constexpr std::array<uint32_t, 4> kClear{0, 0, 0, 0};
constexpr std::array<uint32_t, 4> kRedPx{255, 0, 0, 255};
constexpr std::array<uint32_t, 4> kGreenPx{0, 255, 0, 255};

TEST_F(Anim, CommonCanvasLinesFramesUp) {
  CrystalLib lib;
  lib.frames = {Solid(30, 40, kRed, -10, -20), Solid(10, 10, kGreen, 5, -5)};
  WriteLib("a.lib", lib);
  dir_.WriteText(".debug", "");
  RunResult r = Sd({"--framesize=auto", "a.lib"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Progress lines show each frame's own size.
  EXPECT_EQ(r.out,
            "文件共包含2帧，导出范围为: 00000-00001\n"
            "    0. 导出 00000.png (30 x 40) ......\n"
            "    1. 导出 00001.png (10 x 10) ......\n");
  EXPECT_EQ(r.err,
            "坐标极值:x0=-10@0, y0=-20@0, x1=20@0, y1=20@0\n"
            "修正后图片大小为: W=30@0, H=40@0, 极值: w=30@0, h=40@0, xf=-10@0, yf=-20@0\n");
  fixture::Picture a = fixture::DecodePNG(dir_ / "output/00000.png");
  fixture::Picture b = fixture::DecodePNG(dir_ / "output/00001.png");
  EXPECT_EQ(a.width, 30);
  EXPECT_EQ(a.height, 40);
  EXPECT_EQ(a.png_color_type, 2);  // every pixel opaque
  EXPECT_EQ(a.bit_depth, 8);
  EXPECT_EQ(Px(a, 0, 0), kRedPx);
  EXPECT_EQ(Px(a, 29, 39), kRedPx);
  EXPECT_EQ(b.width, 30);
  EXPECT_EQ(b.height, 40);
  EXPECT_EQ(b.png_color_type, 6);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 15 && x < 25 && y >= 15 && y < 25;
      ASSERT_EQ(Px(b, x, y), inside ? kGreenPx : kClear) << x << "," << y;
    }
}

TEST_F(Anim, CanvasAlwaysContainsTheAnchor) {
  struct Case {
    int16_t ox, oy;
    int w, h, fx, fy;  // canvas size and where the frame lands
  } cases[] = {{10, 10, 15, 15, 10, 10}, {-20, -30, 20, 30, 0, 0}};
  for (const Case& c : cases) {
    CrystalLib lib;
    lib.frames = {Solid(5, 5, kBlue, c.ox, c.oy)};
    if (c.ox < 0) lib.frames[0] = Solid(10, 10, kBlue, c.ox, c.oy);
    WriteLib("a.lib", lib);
    std::filesystem::remove_all(dir_ / "output");
    RunResult r = Sd({"--framesize=auto", "a.lib"});
    ASSERT_EQ(r.status, 0);
    fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
    ASSERT_EQ(p.width, c.w);
    ASSERT_EQ(p.height, c.h);
    const int fw = c.ox < 0 ? 10 : 5;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const bool inside = x >= c.fx && x < c.fx + fw && y >= c.fy && y < c.fy + fw;
        ASSERT_EQ(Px(p, x, y), inside ? (std::array<uint32_t, 4>{0, 0, 255, 255}) : kClear);
      }
  }
}

TEST_F(Anim, NamingByRule) {
  CrystalLib lib;
  for (int i = 0; i < 120; ++i) lib.frames.push_back(Solid(2, 2, kRed, 0, 0));
  WriteLib("a.lib", lib);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> some_names;
    std::string out_prefix;  // lines printed before the range
    std::string err;
    int status;
    size_t files;
  } cases[] = {
      {{"--offset=32", "--count=48", "--naming=走动:8:6"},
       {"00032.走动.方向0.00.png", "00037.走动.方向0.05.png", "00038.走动.方向1.00.png", "00079.走动.方向7.05.png"},
       "",
       "",
       0,
       48},
      {{"--count=48", "--naming= 走动 : 0x8 : 06 "}, {"00000.走动.方向0.00.png", "00047.走动.方向7.05.png"}, "", "", 0, 48},
      {{"--count=12", "--naming=走:2:6:extra"}, {"00006.走.方向1.00.png"}, "参数错误: 走:2:6:extra\n", "", 0, 12},
      {{"--count=48", "--naming=走动:8"},
       {"00000.走动.方向0.00.png", "00047.走动.方向0.47.png"},
       "参数错误: 走动:8\nwarning: 8 x 48 != 48\n",
       "",
       0,
       48},
      {{"--count=3", "--naming=a:1:100", "--offset=0"}, {"00002.a.方向0.02.png"}, "warning: 1 x 100 != 3\n", "", 0, 3},
      {{"--naming=走动:eight:6"}, {}, "", "参数错误: 走动:eight:6\n", 1, 0},
      {{"--count=0", "--naming=走动:8"}, {}, "参数错误: 走动:8\n", "参数错误: 走动:8\n", 1, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "output");
    std::vector<std::string> args = c.args;
    args.push_back("a.lib");
    RunResult r = Sd(args);
    const std::string label = c.args.back();
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
    const size_t nl = r.out.find('\n');
    EXPECT_EQ(r.out.substr(nl + 1, c.out_prefix.size()), c.out_prefix) << label;
    EXPECT_EQ(fixture::ListFiles(dir_ / "output").size(), c.files) << label;
    for (const std::string& n : c.some_names) EXPECT_TRUE(fixture::Exists(dir_ / ("output/" + n))) << n;
  }
  // Frame numbers from 100 up are printed in full; indexes past the end are skipped.
  std::filesystem::remove_all(dir_ / "output");
  RunResult r = Sd({"--count=0", "--naming=a:1:200", "a.lib"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fixture::Exists(dir_ / "output/00119.a.方向0.119.png"));
  r = Sd({"--offset=100", "--count=30", "--naming=b:1:30", "a.lib"});
  EXPECT_NE(r.out.find("  119. 导出 00119.b.方向0.19.png (2 x 2) ......\n跳过空图片 120 ......\n"), std::string::npos);
}

TEST_F(Anim, GifOfARange) {
  CrystalLib lib;
  lib.frames = {Solid(4, 4, kRed, -2, -4), CrystalFrame{}, Solid(2, 2, kGreen, 0, -1), Solid(1, 9, kRed, 0, 0)};
  WriteLib("a.lib", lib);
  struct Case {
    int64_t gifrate;
    int delay;
  } cases[] = {{100, 10}, {105, 10}, {5, 0}, {-100, 65526}};
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "output");
    RunResult r = Sd({"--gif=/walk.gif", "--gifrate=" + std::to_string(c.gifrate), "a.lib"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string tail = "生成 /walk.gif ......\n已生成gif图像: output/walk.gif\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // Frame files keep their own sizes with framesize origin.
    EXPECT_EQ(fixture::DecodePNG(dir_ / "output/00002.png").width, 2);
    fixture::Gif g = fixture::DecodeGIF(dir_ / "output/walk.gif");
    EXPECT_EQ(g.version, "GIF89a");
    EXPECT_EQ(g.width, 4);
    EXPECT_EQ(g.height, 5);
    EXPECT_FALSE(g.global_table);
    EXPECT_TRUE(g.has_loop);
    EXPECT_EQ(g.loop_count, 0);
    ASSERT_EQ(g.frames.size(), 2u);
    for (const fixture::GifFrame& f : g.frames) {
      EXPECT_EQ(f.width, 4);
      EXPECT_EQ(f.height, 5);
      EXPECT_EQ(f.delay, c.delay);
      EXPECT_EQ(f.disposal, 3);
      EXPECT_EQ(f.transparent, 0);
      EXPECT_EQ(f.colors.size(), 256u);
      EXPECT_EQ(f.min_code_size, 8);
    }
    // Canvas 4 x 5: the red frame fills rows 0-3, the green one lands at (2, 3).
    std::vector<uint8_t> first(20, 0);
    std::fill(first.begin(), first.begin() + 16, kRed.index);
    EXPECT_EQ(g.frames[0].indexes, first);
    std::vector<uint8_t> want(20, 0);
    want[3 * 4 + 2] = want[3 * 4 + 3] = want[4 * 4 + 2] = want[4 * 4 + 3] = kGreen.index;
    EXPECT_EQ(g.frames[1].indexes, std::vector<uint8_t>(want.begin(), want.end())) << "second frame";
    EXPECT_EQ(g.frames[0].colors[kRed.index], (std::array<uint8_t, 3>{255, 0, 0}));
  }
}

TEST_F(Anim, GifOfOneFrameHasNoLoopBlock) {
  CrystalLib lib;
  lib.frames = {Solid(3, 3, kRed, 0, 0)};
  WriteLib("a.lib", lib);
  RunResult r = Sd({"--gif=one.gif", "--framesize=auto", "a.lib"});
  ASSERT_EQ(r.status, 0);
  fixture::Gif g = fixture::DecodeGIF(dir_ / "output/one.gif");
  EXPECT_FALSE(g.has_loop);
  ASSERT_EQ(g.frames.size(), 1u);
}

// A GIF whose writing fails part-way (here past a file-size limit of 2 KiB,
// which the frame files, under 1 KiB, stay below) is removed, not left cut
// short: a cut GIF would still play, as a shorter animation.
TEST_F(Anim, GifThatCannotBeWrittenWholeIsRemoved) {
  CrystalLib lib;
  lib.frames = {Solid(2, 2, kRed), Solid(2, 2, kGreen), Solid(2, 2, kBlue), Solid(2, 2, kWhite)};
  WriteLib("a.lib", lib);
  const std::string limited = "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"";
  RunResult r = fixture::Run("/bin/sh", {"-c", limited, kBin, "--gif=a.gif", "a.lib"}, dir_.path());
  EXPECT_EQ(r.out,
            "文件共包含4帧，导出范围为: 00000-00003\n"
            "    0. 导出 00000.png (2 x 2) ......\n"
            "    1. 导出 00001.png (2 x 2) ......\n"
            "    2. 导出 00002.png (2 x 2) ......\n"
            "    3. 导出 00003.png (2 x 2) ......\n"
            "生成 a.gif ......\n");
  EXPECT_EQ(r.err, "write output/a.gif: file too large\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fixture::ListFiles(dir_ / "output"),
            (std::vector<std::string>{"00000.png", "00001.png", "00002.png", "00003.png"}));

  // Without the limit the same run writes the whole GIF.
  r = Sd({"--gif=a.gif", "a.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> whole = fixture::ReadBytes(dir_ / "output/a.gif");
  EXPECT_GT(whole.size(), 2048u);

  // A failing run leaves that earlier GIF exactly as it was, and no
  // temporary beside it.
  r = fixture::Run("/bin/sh", {"-c", limited, kBin, "--gif=a.gif", "a.lib"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fixture::ReadBytes(dir_ / "output/a.gif"), whole);
  EXPECT_EQ(fixture::ListFiles(dir_ / "output"),
            (std::vector<std::string>{"00000.png", "00001.png", "00002.png", "00003.png", "a.gif"}));
}

TEST_F(Anim, GifFailuresAreReportedNotFatal) {
  CrystalLib empty;
  empty.frames = {CrystalFrame{}, CrystalFrame{}};
  WriteLib("empty.lib", empty);
  RunResult r = Sd({"--gif=x.gif", "empty.lib"});
  EXPECT_EQ(r.out,
            "文件共包含2帧，导出范围为: 00000-00001\n跳过空图片 0 ......\n跳过空图片 1 ......\n生成 x.gif ......\n");
  EXPECT_EQ(r.err, "gif: must provide at least one image\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fixture::Exists(dir_ / "output/x.gif"));
  EXPECT_TRUE(fixture::ReadBytes(dir_ / "output/x.gif").empty());

  // Offsets so far apart that the canvas is 65536 or more wide.
  CrystalLib wide;
  wide.frames = {Solid(2, 2, kRed, -32768, 0), Solid(2000, 2, kGreen, 32767, 0)};
  WriteLib("wide.lib", wide);
  r = Sd({"--gif=w.gif", "wide.lib"});
  EXPECT_EQ(r.err, "gif: image block is too large to encode\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(fixture::ListFiles(dir_ / "output").size(), 4u);  // 00000.png 00001.png w.gif x.gif

  // A GIF path inside a directory that does not exist.
  r = Sd({"--gif=no/such/dir.gif", "empty.lib"});
  EXPECT_EQ(r.err, "open output/no/such/dir.gif: no such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
