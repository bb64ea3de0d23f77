// End-to-end tests of WZL libraries: the real binary on .wzx/.wzl pairs
// written by the fixture writer. Console texts are compared byte for byte
// and the frame files are decoded and compared pixel by pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dump_test.h"

namespace {

using fixture::RawWzlFrame;
using fixture::WzlFrame;
using fixture::WzlLibrary;
using fixture::WzlStore;

using namespace e2e;  // NOLINT: the shared test vocabulary

// Rows of `row` bytes, the first `width` of each, in reverse order when asked.
std::vector<uint32_t> Shown(const std::vector<uint8_t>& data, size_t row, size_t width, size_t rows,
                            bool reverse) {
  std::vector<uint32_t> out;
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < width; ++x) out.push_back(data[(reverse ? rows - 1 - y : y) * row + x]);
  return out;
}

// Bytes that compress well: palette indexes, none of them 0.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(240 + i % 5 + i / 20);
  return v;
}

// Little-endian 16-bit values.
std::vector<uint8_t> LE(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& unit, size_t times) {
  std::vector<uint8_t> out(unit.size() * times);
  for (size_t i = 0; i < out.size(); ++i) out[i] = unit[i % unit.size()];
  return out;
}

// The range line and the export line of a library of `total` frames whose
// frame 0 is w x h.
std::string Head(int total, int w, int h) {
  return "索引文件包含" + std::to_string(total) + "张图片\n文件共包含" + std::to_string(total) +
         "帧，导出范围为: 00000-0000" + std::to_string(total - 1) + "\n    0. 导出 00000.png (" +
         std::to_string(w) + " x " + std::to_string(h) + ") ......\n";
}

class WzlE2E : public e2e::ProgramTest {
 protected:
  void WritePair(const std::string& wzx, const std::string& wzl, const WzlLibrary& lib) {
    const fixture::WzlFiles files = fixture::BuildWzl(lib);
    dir_.Write(wzx, files.wzx);
    dir_.Write(wzl, files.wzl);
  }
  void WriteOne(const WzlFrame& f) {
    WzlLibrary lib;
    lib.frames = {f};
    WritePair("a.wzx", "a.wzl", lib);
  }
};

TEST_F(WzlE2E, RawPaletteFrameIsStoredBottomRowFirst) {
  std::vector<uint8_t> data;
  for (uint8_t v : {kRed.index, kGreen.index, kBlue.index}) data.insert(data.end(), 10, v);
  data.push_back(0);
  data.insert(data.end(), 9, kWhite.index);
  WriteOne(RawWzlFrame(0x103, 10, 4, data, -3, 5));
  RunResult r = Sd({"a.wzl"});
  EXPECT_EQ(r.out,
            Head(1, 10, 4) + "颜色模式:Palette(0x103)，数据长度关系: 40/(10x4) = 1.00...0\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
  EXPECT_EQ(p.png_color_type, 3);
  EXPECT_EQ(p.width, 10);
  EXPECT_EQ(p.height, 4);
  EXPECT_EQ(p.samples, Shown(data, 10, 10, 4, true));
  EXPECT_EQ(p.palette.at(0)[3], 0);  // index 0 is the transparent entry

  r = Sd({"-format=bmp", "a.wzl"});
  ASSERT_EQ(r.status, 0);
  fixture::Picture b = fixture::DecodeBMP(dir_ / "output/00000.bmp");
  EXPECT_EQ(b.bmp_bpp, 8);
  EXPECT_EQ(b.samples, Shown(data, 10, 10, 4, true));
}

// One case end to end; the row lengths that keep the stored row order, and
// the console lines of each, are checked in the WZL reader's unit test
// (RawPaletteFramesAndTheRowLength).
TEST_F(WzlE2E, RowLengthFollowsTheDataLength) {
  struct Case {
    size_t stored;
    size_t row;
    bool reversed;
    std::string line;
  } cases[] = {
      // Rows padded to 12 bytes: the padding falls outside the image.
      {48, 12, true, "颜色模式:Palette(0x103)，数据长度关系: 48/(10x4) = 1.20...8"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.stored, 0);
    for (size_t i = 0; i < c.stored; ++i)
      if (i % c.row < 10) data[i] = static_cast<uint8_t>(200 + i / c.row * 10 + i % c.row);
    WriteOne(RawWzlFrame(0x103, 10, 4, data));
    RunResult r = Sd({"a.wzl"});
    EXPECT_EQ(r.out, Head(1, 10, 4) + Lines({"尝试了所有方法，未能正常解压数据", c.line}))
        << c.stored;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
    EXPECT_EQ(p.width, 10);
    EXPECT_EQ(p.samples, Shown(data, c.row, 10, 4, c.reversed)) << c.stored;
  }
}

// Bytes whose pixels mean different things read low byte first (RGB565)
// and high byte first (ARGB1555): rows of 00F8, E007, 1F00, FFFF as stored.
const std::vector<uint8_t> kTwoWays = [] {
  std::vector<uint8_t> out;
  for (std::vector<uint8_t> px :
       {std::vector<uint8_t>{0x00, 0xF8}, {0xE0, 0x07}, {0x1F, 0x00}, {0xFF, 0xFF}})
    for (int x = 0; x < 10; ++x) out.insert(out.end(), px.begin(), px.end());
  return out;
}();

TEST_F(WzlE2E, SixteenBitModesAndTheirRowOrder) {
  using Px = std::array<uint32_t, 4>;
  struct Case {
    uint16_t mode;
    int color_type;
    std::array<Px, 4> rows;  // top to bottom
    std::string line;
  } cases[] = {
      // RGB565, bottom row first; all opaque: RGB. Fields moved to the top bits.
      {0x105,
       2,
       {Px{0xf800, 0xfc00, 0xf800, 0}, Px{0, 0, 0xf800, 0}, Px{0, 0xfc00, 0, 0},
        Px{0xf800, 0, 0, 0}},
       "颜色模式:RGB565(0x105)，数据长度关系: 80/(10x4) = 2.00...0"},
      // ARGB1555 in stored order; alpha bit 0 is transparent: RGBA.
      {0x905,
       6,
       {Px{0, 0, 0, 0}, Px{0xc000, 0, 0x3800, 0xffff}, Px{0, 0, 0, 0},
        Px{0xf800, 0xf800, 0xf800, 0xffff}},
       "颜色模式:Unknown，数据长度关系: 80/(10x4) = 2.00...0"},
  };
  for (const Case& c : cases) {
    WriteOne(RawWzlFrame(c.mode, 10, 4, kTwoWays));
    RunResult r = Sd({"a.wzl"});
    EXPECT_EQ(r.out, Head(1, 10, 4) + c.line + "\n") << c.mode;
    EXPECT_EQ(r.status, 0);
    fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
    EXPECT_EQ(p.bit_depth, 16) << c.mode;
    ASSERT_EQ(p.png_color_type, c.color_type) << c.mode;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 10; ++x)
        for (int ch = 0; ch < p.channels; ++ch)
          ASSERT_EQ(p.at(x, y, ch), c.rows[y][ch])
              << c.mode << " at " << x << "," << y << " channel " << ch;
  }

  // One black RGB565 pixel is transparent, which makes the PNG RGBA.
  WriteOne(RawWzlFrame(0x105, 2, 2, LE({0x0000, 0xF800, 0x07E0, 0x001F})));
  RunResult r = Sd({"a.wzl"});
  ASSERT_EQ(r.status, 0) << r.out;
  fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
  EXPECT_EQ(p.png_color_type, 6);
  EXPECT_EQ(p.samples, (std::vector<uint32_t>{0, 0xfc00, 0, 0xffff, 0, 0, 0xf800, 0xffff,  //
                                              0, 0, 0, 0, 0xf800, 0, 0, 0xffff}));
}

TEST_F(WzlE2E, SixteenBitFramesAsBmpAndJpeg) {
  WriteOne(RawWzlFrame(0x105, 10, 4, kTwoWays));
  RunResult r = Sd({"-format=bmp", "a.wzl"});
  ASSERT_EQ(r.status, 0) << r.out;
  fixture::Picture b = fixture::DecodeBMP(dir_ / "output/00000.bmp");
  EXPECT_EQ(b.bmp_bpp, 24);
  const std::array<uint32_t, 3> rows[] = {
      {0xf8, 0xfc, 0xf8}, {0, 0, 0xf8}, {0, 0xfc, 0}, {0xf8, 0, 0}};
  for (int y = 0; y < 4; ++y)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(b.at(7, y, ch), rows[y][ch]) << y << " " << ch;

  // A flat red frame stays red in a colour JPEG.
  WriteOne(RawWzlFrame(0x105, 16, 16, Repeat(LE({0xF800}), 256)));
  r = Sd({"-format=jpg", "a.wzl"});
  ASSERT_EQ(r.status, 0) << r.out;
  fixture::Picture j = fixture::DecodeJPEG(dir_ / "output/00000.jpg");
  EXPECT_EQ(j.width, 16);
  EXPECT_EQ(j.jpeg_h_samp, 2);  // YCbCr with subsampled chroma: a colour image
  EXPECT_GE(j.at(8, 8, 0), 200u);
  EXPECT_LE(j.at(8, 8, 1), 60u);
  EXPECT_LE(j.at(8, 8, 2), 60u);
}

TEST_F(WzlE2E, CompressedFrames) {
  const std::vector<uint8_t> pix8 = Pattern(40);
  // Rows of red, green, blue and white RGB565 pixels, stored bottom row first.
  std::vector<uint8_t> pix16;
  for (uint16_t v : {0xF800, 0x07E0, 0x001F, 0xFFFF}) {
    const std::vector<uint8_t> row = Repeat(LE({v}), 10);
    pix16.insert(pix16.end(), row.begin(), row.end());
  }
  struct Case {
    const char* name;
    uint16_t mode;
    std::vector<uint8_t> stored;
    bool accepted;
  } cases[] = {
      // One decompressor for each kind of frame; every decompressor, in the
      // order they are tried, is checked in the WZL reader's unit test
      // (CompressedFramesTryTheDecompressorsInOrder).
      {"gzip", 0x103, fixture::WzlStored(pix8, WzlStore::kGzip), true},
      {"gzip 16-bit", 0x105, fixture::WzlStored(pix16, WzlStore::kGzip), true},
      // Raw deflate must give one byte per pixel; a 16-bit frame gives two.
      {"raw deflate 16-bit", 0x105, fixture::WzlStored(pix16, WzlStore::kDeflate), false},
  };
  for (const Case& c : cases) {
    // A stored size of W*H or W*H*2 would mean raw pixels.
    ASSERT_NE(c.stored.size(), 40u) << c.name;
    ASSERT_NE(c.stored.size(), 80u) << c.name;
    WriteOne(RawWzlFrame(c.mode, 10, 4, c.stored));
    RunResult r = Sd({"a.wzl"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
    EXPECT_EQ(p.width, 10);
    EXPECT_EQ(p.height, 4);
    const bool wide = c.mode == 0x105;
    if (!c.accepted) {
      // The compressed bytes are shown as pixels, with the row length they imply.
      const size_t n = c.stored.size();
      char line[128];
      std::snprintf(line, sizeof line,
                    "颜色模式:RGB565(0x105)，数据长度关系: %zu/(10x4) = %.2f...%zu", n,
                    static_cast<double>(static_cast<float>(n) / 40.0f), n % 40);
      EXPECT_EQ(r.out, Head(1, 10, 4) + Lines({"尝试了所有方法，未能正常解压数据", line}))
          << c.name;
      continue;
    }
    EXPECT_EQ(r.out, Head(1, 10, 4) +
                         (wide ? "颜色模式:RGB565(0x105)，数据长度关系: 80/(10x4) = 2.00...0\n"
                               : "颜色模式:Palette(0x103)，数据长度关系: 40/(10x4) = 1.00...0\n"))
        << c.name;
    if (!wide) {
      EXPECT_EQ(p.samples, Shown(pix8, 10, 10, 4, true)) << c.name;
    } else {
      const std::array<uint32_t, 3> rows[] = {
          {0xf800, 0xfc00, 0xf800}, {0, 0, 0xf800}, {0, 0xfc00, 0}, {0xf800, 0, 0}};
      ASSERT_EQ(p.png_color_type, 2);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
          for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(p.at(x, y, ch), rows[y][ch]) << c.name << " " << x << "," << y;
    }
  }
}

TEST_F(WzlE2E, AbsentAndEmptyFramesAreSkipped) {
  WzlLibrary lib;
  lib.frames = {RawWzlFrame(0x103, 2, 2, {kRed.index, kRed.index, kGreen.index, kGreen.index}),
                RawWzlFrame(0x103, 2, 2, {kBlue.index, kBlue.index, kBlue.index, kBlue.index}),
                RawWzlFrame(0x105, 1, 5, {}), RawWzlFrame(0x103, 3, 2, {1, 2, 3, 4, 5, 6})};
  lib.index_override = {std::nullopt, 0};
  WritePair("a.wzx", "a.wzl", lib);
  RunResult r = Sd({"a.wzl"});
  EXPECT_EQ(r.out, Lines({"索引文件包含4张图片", "文件共包含4帧，导出范围为: 00000-00003",
                          "    0. 导出 00000.png (2 x 2) ......",
                          "颜色模式:Palette(0x103)，数据长度关系: 4/(2x2) = 1.00...0",
                          "跳过空图片 1 ......", "跳过空图片 2 ......",
                          "    3. 导出 00003.png (3 x 2) ......",
                          "颜色模式:Palette(0x103)，数据长度关系: 6/(3x2) = 1.00...0"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fixture::ListFiles(dir_ / "output"),
            (std::vector<std::string>{"00000.png", "00003.png"}));
  EXPECT_EQ(fixture::DecodePNG(dir_ / "output/00000.png").samples,
            (std::vector<uint32_t>{kGreen.index, kGreen.index, kRed.index, kRed.index}));
}

TEST_F(WzlE2E, ZeroStoredSizeTakesTheFramesSize) {
  struct Case {
    uint16_t mode;
    std::string out;  // after the index line
  } cases[] = {
      {0x103,
       "文件共包含1帧，导出范围为: 00000-00000\n    0. 导出 00000.png (2 x 2) ......\n"
       "颜色模式:Palette(0x103)，数据长度关系: 4/(2x2) = 1.00...0\n"},
      {0x105,
       "文件共包含1帧，导出范围为: 00000-00000\n    0. 导出 00000.png (2 x 2) ......\n"
       "颜色模式:RGB565(0x105)，数据长度关系: 8/(2x2) = 2.00...0\n"},
      // Every mode without the rule is refused the same way; the modes are
      // listed in the WZL reader's unit test (ZeroSizeRule).
      {0x905, "未能正确理解该帧格式 ......\n"},
  };
  for (const Case& c : cases) {
    WzlLibrary lib;
    WzlFrame f = RawWzlFrame(c.mode, 2, 2, {});
    f.size_field = 0;
    lib.frames = {f};
    // The bytes after the header are the data: 4 indexes, or 4 RGB565 pixels.
    lib.data_trailer = {kRed.index, kRed.index, kGreen.index, kGreen.index, 0xF8, 0x00, 0x00, 0x00};
    if (c.mode == 0x105) lib.data_trailer = LE({0xF800, 0xF800, 0x001F, 0x001F});
    WritePair("a.wzx", "a.wzl", lib);
    std::filesystem::remove_all(dir_ / "output");
    RunResult r = Sd({"a.wzl"});
    EXPECT_EQ(r.out, "索引文件包含1张图片\n" + c.out) << c.mode;
    EXPECT_EQ(r.err, "") << c.mode;
    const bool loads = c.mode == 0x103 || c.mode == 0x105;
    EXPECT_EQ(r.status, loads ? 0 : 1) << c.mode;
    if (!loads) continue;
    fixture::Picture p = fixture::DecodePNG(dir_ / "output/00000.png");
    if (c.mode == 0x103) {
      EXPECT_EQ(p.samples, (std::vector<uint32_t>{kGreen.index, kGreen.index, kRed.index, kRed.index}));
    } else {
      EXPECT_EQ(p.samples,
                (std::vector<uint32_t>{0, 0, 0xf800, 0, 0, 0xf800, 0xf800, 0, 0, 0xf800, 0, 0}));
    }
  }
}

TEST_F(WzlE2E, RefusedColourModesEndTheRun) {
  const struct {
    uint16_t mode;
    std::string text, fatal;
  } cases[] = {
      // A mode known but not decoded, and an unknown one; the message of
      // each refused mode is checked in the WZL reader's unit test
      // (RefusedModesPrintTheLineThenFail).
      {0x555, "RGB555(0x555)", "ColorMode TODO RGB555(0x555)"},
      {0x8888, "ARGB8888(0x8888)", "未知的颜色模式: 34952"},
  };
  for (const auto& c : cases) {
    WzlLibrary lib;
    lib.frames = {RawWzlFrame(c.mode, 2, 2, Repeat({0xFF, 0x7F}, 4)),
                  RawWzlFrame(0x103, 2, 2, {1, 1, 1, 1})};
    WritePair("a.wzx", "a.wzl", lib);
    std::filesystem::remove_all(dir_ / "output");
    RunResult r = Sd({"a.wzl"});
    EXPECT_EQ(r.out,
              Head(2, 2, 2) +
                  Lines({"颜色模式:" + c.text + "，数据长度关系: 8/(2x2) = 2.00...0", c.fatal}))
        << c.mode;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // The frame file is created only once the image has been decoded.
    EXPECT_TRUE(fixture::ListFiles(dir_ / "output").empty()) << c.mode;
  }
}

TEST_F(WzlE2E, PartnerNameChangesOnlyTheLastLetter) {
  WzlLibrary lib;
  lib.frames = {RawWzlFrame(0x103, 2, 2, {kRed.index, kRed.index, kRed.index, kRed.index})};
  const struct {
    std::string arg, wzx, wzl;
  } cases[] = {
      {"ABC.WZL", "ABC.WZX", "ABC.WZL"}, {"abc.wzx", "abc.wzx", "abc.wzl"},
      {"a.Wzl", "a.Wzx", "a.Wzl"},       {"x.wil", "x.wix", "x.wil"},
      {"y.WIX", "y.WIX", "y.WIL"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fixture::WzlFiles files = fixture::BuildWzl(lib);
    dir.Write(c.wzx, files.wzx);
    dir.Write(c.wzl, files.wzl);
    RunResult r = fixture::Run(kBin, {c.arg}, dir.path());
    EXPECT_EQ(r.status, 0) << c.arg << ": " << r.out;
    EXPECT_TRUE(fixture::Exists(dir / "output/00000.png")) << c.arg;
  }

  // Only the index named with the capital X is looked for.
  dir_.Write("ABC.wzx", fixture::BuildWzl(lib).wzx);
  dir_.Write("ABC.WZL", fixture::BuildWzl(lib).wzl);
  RunResult r = Sd({"ABC.WZL"});
  EXPECT_EQ(r.out, "open ABC.WZX: no such file or directory\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);

  // The index is read first; then the missing data file is reported.
  dir_.Write("d.wzx", fixture::BuildWzl(lib).wzx);
  r = Sd({"d.wzx"});
  EXPECT_EQ(r.out, "索引文件包含1张图片\nopen d.wzl: no such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(WzlE2E, DebugModeAddsTheReadersDiagnostics) {
  WzlLibrary lib;
  lib.frames = {
      RawWzlFrame(0x103, 10, 4, fixture::WzlStored(Pattern(40), WzlStore::kZlib)),
      RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4}),
      RawWzlFrame(0x105, 10, 4, fixture::WzlStored(Repeat(LE({0xF800}), 40), WzlStore::kGzip)),
      RawWzlFrame(0x103, 10, 4, Pattern(48)), RawWzlFrame(0x103, 0, 3, {})};
  lib.frames[2].unknown = 0x1A;
  lib.index_override = {std::nullopt, 0};
  WritePair("a.wzx", "a.wzl", lib);
  // Records follow one another from position 64; data start 16 bytes into each.
  const auto data_at = [&](int i) {
    size_t p = 64;
    for (int k = 0; k < i; ++k) p += 16 + lib.frames[k].data.size();
    return std::to_string(p + 16);
  };
  const std::string z0 = std::to_string(lib.frames[0].data.size());
  const std::string z2 = std::to_string(lib.frames[2].data.size());
  dir_.WriteText(".debug", "");
  RunResult r = Sd({"a.wzl"});
  EXPECT_EQ(r.out, Lines({"索引文件包含5张图片",
                          "读取第0张图片......",
                          "HEAD[     0]:3 0",
                          "\t图片    0信息: WH=10 x 4, Offset=[0,0], 颜色模式: Palette(0x103), "
                          "未知: 0x0, 原始数据偏移: 80, 长度: " +
                              z0,
                          "读取第2张图片......",
                          "HEAD[     2]:5 1A",
                          "\t图片    2信息: WH=10 x 4, Offset=[0,0], 颜色模式: RGB565(0x105), "
                          "未知: 0x1A, 原始数据偏移: " +
                              data_at(2) + ", 长度: " + z2,
                          "读取第3张图片......",
                          "HEAD[     3]:3 0",
                          "\t图片    3信息: WH=10 x 4, Offset=[0,0], 颜色模式: Palette(0x103), "
                          "未知: 0x0, 原始数据偏移: " +
                              data_at(3) + ", 长度: 48",
                          "读取第4张图片......",
                          "\t图片    4为空",
                          "文件共包含5帧，导出范围为: 00000-00004",
                          "    0. 导出 00000.png (10 x 4) ......",
                          "decompressed by zlib: 0x103,0x0 --> 40",
                          "解压后长度: 40",
                          "颜色模式:Palette(0x103)，数据长度关系: 40/(10x4) = 1.00...0",
                          "跳过空图片 1 ......",
                          "    2. 导出 00002.png (10 x 4) ......",
                          "decompressed by gzip: 52474235363528307831303529,1a --> 80",
                          "解压后长度: 80",
                          "颜色模式:RGB565(0x105)，数据长度关系: 80/(10x4) = 2.00...0",
                          "    3. 导出 00003.png (10 x 4) ......",
                          "尝试了所有方法，未能正常解压数据",
                          "解压后长度: 48",
                          "颜色模式:Palette(0x103)，数据长度关系: 48/(10x4) = 1.20...8",
                          "跳过空图片 4 ......"}));
  EXPECT_EQ(r.err, "数据长度异常: 实际48, 预期: 40 = (w10 x h4), 尝试修正宽度为12\n");
  EXPECT_EQ(r.status, 0);

  // A fatal condition is not caught in debug mode.
  WriteOne(RawWzlFrame(0x8888, 2, 2, Repeat({1}, 8)));
  r = Sd({"a.wzl"});
  EXPECT_EQ(r.err.rfind("panic: 未知的颜色模式: 34952\n", 0), 0u) << r.err;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Lines({"索引文件包含1张图片", "读取第0张图片......", "HEAD[     0]:88 0",
                          "\t图片    0信息: WH=2 x 2, Offset=[0,0], 颜色模式: ARGB8888(0x8888), "
                          "未知: 0x0, 原始数据偏移: 80, 长度: 8",
                          "文件共包含1帧，导出范围为: 00000-00000",
                          "    0. 导出 00000.png (2 x 2) ......", "解压后长度: 8",
                          "颜色模式:ARGB8888(0x8888)，数据长度关系: 8/(2x2) = 2.00...0"}));
}

// Real libraries from public game clients, when the corpus is present. They
// hold colour modes this reader refuses (0x003, 0x005, 0x006, 0x007) and
// frames stored raw with a size of 0, so a run either exports everything or
// ends with the exact fatal message of the first frame it cannot handle.
// WZL frames on the common canvas and in the GIF: 16-bit colours are kept
// to their 8 significant bits on the canvas and matched to the nearest game
// palette entry in the GIF; palette frames keep their indexes.
TEST_F(WzlE2E, FramesOnTheCanvasAndInTheGif) {
  WzlLibrary lib;
  // Stored bottom row first: the image's top row is red, transparent; its
  // bottom row white, red.
  lib.frames = {RawWzlFrame(0x105, 2, 2, LE({0xFFFF, 0xF800, 0xF800, 0x0000})),
                RawWzlFrame(0x103, 2, 2, {kGreen.index, kBlue.index, kRed.index, 0}, 1, 1)};
  WritePair("a.wzx", "a.wzl", lib);
  RunResult r = Sd({"--framesize=auto", "--gif=w.gif", "a.wzl"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string rgb = "颜色模式:RGB565(0x105)，数据长度关系: 8/(2x2) = 2.00...0";
  const std::string pal = "颜色模式:Palette(0x103)，数据长度关系: 4/(2x2) = 1.00...0";
  EXPECT_EQ(r.out, Lines({"索引文件包含2张图片", "文件共包含2帧，导出范围为: 00000-00001",
                          "    0. 导出 00000.png (2 x 2) ......", rgb, "    1. 导出 00001.png (2 x 2) ......",
                          pal, "生成 w.gif ......", rgb, pal, "已生成gif图像: output/w.gif"}));
  EXPECT_EQ(r.err, "");

  using Px = std::vector<uint32_t>;
  const Px clear{0, 0, 0, 0}, red565{0xF8, 0, 0, 0xFF}, white565{0xF8, 0xFC, 0xF8, 0xFF};
  auto pixels = [](const fixture::Picture& p) {
    std::vector<Px> out;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) out.push_back({p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2), p.at(x, y, 3)});
    return out;
  };
  fixture::Picture a = fixture::DecodePNG(dir_ / "output/00000.png");
  EXPECT_EQ(a.png_color_type, 6);
  EXPECT_EQ(a.bit_depth, 8);
  EXPECT_EQ(pixels(a), (std::vector<Px>{red565, clear, clear, white565, red565, clear, clear, clear, clear}));
  fixture::Picture b = fixture::DecodePNG(dir_ / "output/00001.png");
  EXPECT_EQ(pixels(b), (std::vector<Px>{clear, clear, clear, clear, {255, 0, 0, 255}, clear, clear,
                                        {0, 255, 0, 255}, {0, 0, 255, 255}}));

  fixture::Gif g = fixture::DecodeGIF(dir_ / "output/w.gif");
  ASSERT_EQ(g.frames.size(), 2u);
  // 0xF800 red is nearest to entry 58 (FB0000), the RGB565 white to 246 (FFFBF0).
  EXPECT_EQ(g.frames[0].indexes, (std::vector<uint8_t>{58, 0, 0, 246, 58, 0, 0, 0, 0}));
  EXPECT_EQ(g.frames[1].indexes, (std::vector<uint8_t>{0, 0, 0, 0, kRed.index, 0, 0, kGreen.index, kBlue.index}));
}

TEST_F(WzlE2E, CorpusLibrariesLoadAndFailOnlyAsDescribed) {
  const std::filesystem::path corpus =
      std::filesystem::path(SPRITEDUMP_SOURCE_DIR) / "../shared/corpus/wzl";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int libraries = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    if (e.path().extension() != ".wzl") continue;
    ++libraries;
    const std::string name = e.path().filename().string();
    std::vector<uint8_t> wzx =
        fixture::ReadBytes(e.path().parent_path() / (e.path().stem().string() + ".wzx"));
    std::vector<uint8_t> wzl = fixture::ReadBytes(e.path());
    ASSERT_GE(wzx.size(), 48u);
    ASSERT_GE(wzl.size(), 64u);
    const auto i32 = [](const std::vector<uint8_t>& b, size_t o) {
      return static_cast<int32_t>(b.at(o) | b.at(o + 1) << 8 | b.at(o + 2) << 16 |
                                  uint32_t{b.at(o + 3)} << 24);
    };
    const auto u16 = [](const std::vector<uint8_t>& b, size_t o) {
      return b.at(o) | b.at(o + 1) << 8;
    };
    const auto i16 = [&](const std::vector<uint8_t>& b, size_t o) {
      return static_cast<int16_t>(u16(b, o));
    };
    const int32_t n = i32(wzx, 44), total = i32(wzl, 44);

    // What the reader should make of it, worked out independently: a frame
    // stored raw with size 0 in a mode of unknown pixel size ends the load;
    // otherwise the first frame to export in a mode without decoding ends
    // the run once its data-length line is out.
    std::string load_fatal;
    int first_refused = -1;
    uint16_t refused_mode = 0;
    for (int32_t i = 0; i < std::min(n, total); ++i) {
      const int32_t p = i32(wzx, 48 + 4 * size_t(i));
      if (p == 0) continue;
      const uint16_t mode = static_cast<uint16_t>(u16(wzl, size_t(p)));
      const int16_t w = i16(wzl, size_t(p) + 4), h = i16(wzl, size_t(p) + 6);
      const uint32_t size = static_cast<uint32_t>(i32(wzl, size_t(p) + 12));
      if (size == 0 && w > 1 && h > 1 && mode != 0x103 && mode != 0x105) {
        load_fatal = "未能正确理解该帧格式 ......";
        break;
      }
      if (first_refused < 0 && w > 1 && h > 1 && mode != 0x103 && mode != 0x105 && mode != 0x905) {
        first_refused = i;
        refused_mode = mode;
      }
    }

    const std::string out = dir_ / ("out-" + e.path().stem().string());
    RunResult r = Sd({"--output=" + out, e.path().string()});
    EXPECT_EQ(r.err, "") << name;
    const std::string first = "索引文件包含" + std::to_string(n) + "张图片\n";
    ASSERT_EQ(r.out.rfind(first, 0), 0u) << name << ": " << r.out.substr(0, 200);
    if (!load_fatal.empty()) {
      EXPECT_EQ(r.out, first + load_fatal + "\n") << name;
      EXPECT_EQ(r.status, 1) << name;
      continue;
    }
    if (first_refused < 0) {
      EXPECT_EQ(r.status, 0) << name;
      continue;
    }
    const std::string fatal = "未知的颜色模式: " + std::to_string(refused_mode);
    // ... "NNNNN. 导出 ...", the data-length line of that frame, the fatal message.
    char exported[64];
    std::snprintf(exported, sizeof exported, "%5d. 导出 %05d.png (", first_refused, first_refused);
    const size_t at = r.out.find(exported);
    ASSERT_NE(at, std::string::npos) << name;
    const std::string tail = r.out.substr(at);
    const size_t line2 = tail.find('\n') + 1;
    EXPECT_EQ(tail.substr(line2).rfind("颜色模式:Unknown，数据长度关系: ", 0), 0u)
        << name << ": " << tail;
    EXPECT_EQ(tail.substr(tail.find('\n', line2) + 1), fatal + "\n") << name << ": " << tail;
    EXPECT_EQ(r.status, 1) << name;
  }
  EXPECT_GT(libraries, 0);
}

}  // namespace
