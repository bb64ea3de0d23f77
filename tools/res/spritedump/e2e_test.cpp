// End-to-end tests: the real binary, run in a temporary directory on
// libraries written by the fixture writer; stdout, stderr, exit status and
// the decoded output files are compared.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "codec/compress.h"
#include "dump_test.h"
#include "listing_text.h"
#include "zuncolor/palette.h"

namespace {

using namespace e2e;  // NOLINT: the shared test vocabulary

const std::string kIntro =
    "【简介】\n"
    "spritedump用于将zun2资源文件导出为图片。\n"
    "\n"
    "基本用法:  spritedump [参数] 资源文件路径\n"
    "\n"
    "注意：\n"
    "1. 当前仅支持crystal(.lib)和wzl(.wzl/.wzx)格式。\n"
    "2. 指定wzl文件路径时，确保对应的wzx文件位于同目录下。\n"
    "\n"
    "【示例】\n"
    "1. 将00.Lib中的每帧按原始大小导出图片\n"
    "\tspritedump 00.lib \n"
    "2. 将01.Lib中第128帧起共8帧按统一大小导出图片，并保存为gif\n"
    "\tspritedump --offset=128 --count=8 --framesize=auto --gif=128-136.gif 01.lib\n"
    "3. 将02.Lib中第32帧起的48帧按统一大小导出图片，指定了导出文件夹和导出格式，并指定了自动命名规则\n"
    "\tspritedump --output=帧序列 --offset=32 --count=48 --framesize=auto --naming=走动:8:6 02.lib\n"
    "\n"
    "【参数】\n";

const std::string kListing = expected::kListing;

// A frame whose left column is transparent and the rest `e`.
CrystalFrame HalfClear(uint16_t w, uint16_t h, Entry e) {
  CrystalFrame f = Solid(w, h, e);
  for (int y = 0; y < h; ++y) std::fill_n(&f.bgra[size_t(y) * w * 4], 4, 0);
  return f;
}

class E2E : public e2e::ProgramTest {
 protected:
  // A library of n 2x2 frames of alternating colours.
  void WriteSmallFrames(const std::string& name, int n) {
    CrystalLib lib;
    for (int i = 0; i < n; ++i) lib.frames.push_back(Solid(2, 2, i % 2 ? kRed : kGreen));
    WriteLib(name, lib);
  }
};

TEST_F(E2E, NoArgumentsShowsUsage) {
  // 18 lines, the last one "【参数】", and nothing after it on standard output.
  ASSERT_EQ(std::count(kIntro.begin(), kIntro.end(), '\n'), 18);
  ASSERT_TRUE(kIntro.ends_with("\n\n【参数】\n"));
  RunResult r = Sd({});
  EXPECT_EQ(r.out, kIntro);
  EXPECT_EQ(r.err, kListing);
  EXPECT_EQ(r.status, 0);

  // The same for a batch line without a library.
  dir_.WriteText(".test.txt", "p --count=1\n");
  r = Sd({});
  EXPECT_EQ(r.out, kIntro);
  EXPECT_EQ(r.err, " ........... 测试模式 ........... \n" + kListing);
  EXPECT_EQ(r.status, 0);
}

TEST_F(E2E, HelpExitsZero) {
  for (const char* arg : {"-h", "--h", "-help", "--help"}) {
    RunResult r = Sd({arg, "a.lib"});
    EXPECT_EQ(r.out, kIntro) << arg;
    EXPECT_EQ(r.err, kListing) << arg;
    EXPECT_EQ(r.status, 0) << arg;
  }
}

TEST_F(E2E, OptionErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-nope", "a.lib"}, "flag provided but not defined: -nope"},
      {{"--count"}, "flag needs an argument: -count"},
      {{"--count=abc", "a.lib"}, "invalid value \"abc\" for flag -count: parse error"},
      {{"-offset", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -offset: value out of range"},
      {{"-count=\x01\xff" "测"}, "invalid value \"\\x01\\xff测\" for flag -count: parse error"},
      {{"-version=yes"}, "invalid boolean value \"yes\" for -version: parse error"},
      {{"---count=1"}, "bad flag syntax: ---count=1"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const Case& c : cases) {
    RunResult r = Sd(c.args);
    EXPECT_EQ(r.err, c.message + "\n" + kListing) << c.message;
    EXPECT_EQ(r.out, kIntro) << c.message;
    EXPECT_EQ(r.status, 2) << c.message;
  }
}

TEST_F(E2E, VersionLineAndThanks) {
  RunResult r = Sd({"-version", "00.lib"});
  // From a git checkout: revision, dirty flag, local commit time. A build
  // outside any checkout records nothing and prints a single space.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9a-f]{40}( \\(dirty\\))? \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")) ||
              r.out == " \n")
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  r = Sd({"thanks", "more"});
  EXPECT_EQ(r.out, "by orvendel\n");
  EXPECT_EQ(r.status, 0);
  // "Thanks" is a library path without extension, for the Crystal reader.
  r = Sd({"Thanks"});
  EXPECT_EQ(r.out, "open Thanks: no such file or directory\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST_F(E2E, ExportsPngAtOwnSize) {
  CrystalLib lib;
  lib.frames = {Solid(2, 2, kRed, -3, 4), CrystalFrame{}, HalfClear(3, 2, kWhite),
                fixture::SolidFrame(1, 5, 0, 0, 0, 0, 0xFF, 0xFF)};
  WriteLib("00.lib", lib);
  RunResult r = Sd({"00.lib"});
  EXPECT_EQ(r.out, Lines({"文件共包含4帧，导出范围为: 00000-00003", "    0. 导出 00000.png (2 x 2) ......",
                          "跳过空图片 1 ......", "    2. 导出 00002.png (3 x 2) ......", "跳过空图片 3 ......"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(fixture::ListFiles(dir_ / "output"), (std::vector<std::string>{"00000.png", "00002.png"}));

  fixture::Picture p = fixture::DecodePNG(dir_ / "output/00002.png");
  EXPECT_EQ(p.png_color_type, 3);
  EXPECT_EQ(p.bit_depth, 8);
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.height, 2);
  ASSERT_EQ(p.palette.size(), 256u);
  EXPECT_EQ(p.trns_size, 1u);  // only entry 0 is not opaque
  const image::Palette& game = zuncolor::GamePalette();
  for (size_t i = 0; i < 256; ++i) {
    image::RGBA16 c = game.rgba(i);
    ASSERT_EQ(p.palette[i], (std::array<uint8_t, 4>{uint8_t(c.r >> 8), uint8_t(c.g >> 8), uint8_t(c.b >> 8),
                                                    uint8_t(c.a >> 8)}));
  }
  EXPECT_EQ(p.samples, (std::vector<uint32_t>{0, kWhite.index, kWhite.index, 0, kWhite.index, kWhite.index}));
  EXPECT_EQ(fixture::DecodePNG(dir_ / "output/00000.png").samples, std::vector<uint32_t>(4, kRed.index));
}

TEST_F(E2E, OneAllowedProcessorGivesTheSameOutput) {
  if (!fixture::Exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset";
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set)) ++cpu;
  WriteSmallFrames("a.lib", 40);
  RunResult all = Sd({"--output=all", "--gif=a.gif", "a.lib"});
  RunResult one = fixture::Run("/usr/bin/taskset", {"-c", std::to_string(cpu), kBin, "--output=one", "--gif=a.gif", "a.lib"},
                               dir_.path());
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err, all.err);
  std::string want = all.out;
  for (size_t at; (at = want.find("all/a.gif")) != std::string::npos;) want.replace(at, 3, "one");
  EXPECT_EQ(one.out, want);
  const std::vector<std::string> files = fixture::ListFiles(dir_ / "all");
  EXPECT_EQ(files.size(), 41u);
  EXPECT_EQ(fixture::ListFiles(dir_ / "one"), files);
  for (const std::string& f : files)
    EXPECT_EQ(fixture::ReadBytes(dir_ / ("one/" + f)), fixture::ReadBytes(dir_ / ("all/" + f))) << f;
}

TEST_F(E2E, ExportsBmpAndJpeg) {
  CrystalLib lib;
  lib.frames = {HalfClear(3, 2, kBlue), Solid(16, 16, kGreen)};
  WriteLib("a.lib", lib);
  RunResult r = Sd({"-format", "bmp", "a.lib"});
  ASSERT_EQ(r.status, 0) << r.out;
  fixture::Picture b = fixture::DecodeBMP(dir_ / "output/00000.bmp");
  EXPECT_EQ(b.bmp_bpp, 8);
  EXPECT_EQ(b.width, 3);
  EXPECT_EQ(b.height, 2);
  ASSERT_EQ(b.palette.size(), 256u);
  EXPECT_EQ(b.palette[kBlue.index], (std::array<uint8_t, 4>{0, 0, 0xFF, 255}));
  EXPECT_EQ(b.samples, (std::vector<uint32_t>{0, kBlue.index, kBlue.index, 0, kBlue.index, kBlue.index}));

  r = Sd({"--format=jpg", "a.lib"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, Lines({"文件共包含2帧，导出范围为: 00000-00001", "    0. 导出 00000.jpg (3 x 2) ......",
                          "    1. 导出 00001.jpg (16 x 16) ......"}));
  fixture::Picture j = fixture::DecodeJPEG(dir_ / "output/00001.jpg");
  EXPECT_EQ(j.width, 16);
  EXPECT_EQ(j.height, 16);
  EXPECT_EQ(j.jpeg_h_samp, 2);
  EXPECT_EQ(j.jpeg_v_samp, 2);
  EXPECT_FALSE(j.jpeg_progressive);
  // Quality 75 keeps a flat green close to its value.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      EXPECT_LE(j.at(x, y, 0), 8u);
      EXPECT_GE(j.at(x, y, 1), 247u);
      EXPECT_LE(j.at(x, y, 2), 8u);
    }
  // The transparent column is black (colours premultiplied).
  fixture::Picture t = fixture::DecodeJPEG(dir_ / "output/00000.jpg");
  EXPECT_LE(t.at(0, 0, 0) + t.at(0, 0, 1) + t.at(0, 0, 2), 120u);
}

TEST_F(E2E, RangesAndSkippedIndexes) {
  WriteSmallFrames("100.lib", 100);
  struct Case {
    std::vector<std::string> args;
    std::string range_line;
    int exported;
    std::string first, last;
  } cases[] = {
      {{"-offset=10"}, "文件共包含100帧，导出范围为: 00010-00099", 90, "   10. 导出 00010.png (2 x 2) ......", "   99. 导出 00099.png (2 x 2) ......"},
      {{"-offset=90", "-count=20"}, "文件共包含100帧，导出范围为: 00090-00109", 10, "   90. 导出 00090.png (2 x 2) ......", "跳过空图片 109 ......"},
      {{"-offset=150"}, "文件共包含100帧，导出范围为: 00150-00099", 0, "", ""},
      {{"-offset=-3", "-count=5"}, "文件共包含100帧，导出范围为: -0003-00001", 2, "跳过空图片 -3 ......", "    1. 导出 00001.png (2 x 2) ......"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "output");
    std::vector<std::string> args = c.args;
    args.push_back("100.lib");
    RunResult r = Sd(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> lines;
    std::stringstream ss(r.out);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.range_line);
    EXPECT_EQ(fixture::ListFiles(dir_ / "output").size(), static_cast<size_t>(c.exported)) << c.range_line;
    if (!c.first.empty()) {
      EXPECT_EQ(lines[1], c.first);
      EXPECT_EQ(lines.back(), c.last);
    } else {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
}

TEST_F(E2E, FormatTextGoesIntoNamesUnchanged) {
  WriteSmallFrames("a.lib", 1);
  RunResult r = Sd({"-format=PNG", "a.lib"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(fixture::DecodePNG(dir_ / "output/00000.PNG").png_color_type, 3);
  r = Sd({"-format", "bmp ", "a.lib"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(fixture::DecodeBMP(dir_ / "output/00000.bmp ").bmp_bpp, 8);
}

TEST_F(E2E, UnsupportedFormatLeavesAnEmptyFile) {
  CrystalLib lib;
  lib.frames = {CrystalFrame{}, Solid(2, 2, kRed), Solid(2, 2, kRed)};
  WriteLib("a.lib", lib);
  for (const char* format : {"gif", "jpeg"}) {
    RunResult r = Sd({"-format", format, "a.lib"});
    EXPECT_EQ(r.out, Lines({"文件共包含3帧，导出范围为: 00000-00002", "跳过空图片 0 ......",
                            std::string("    1. 导出 00001.") + format + " (2 x 2) ......",
                            std::string("不支持的导出格式: ") + format}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    const std::string path = dir_ / (std::string("output/00001.") + format);
    ASSERT_TRUE(fixture::Exists(path));
    EXPECT_TRUE(fixture::ReadBytes(path).empty());
    EXPECT_FALSE(fixture::Exists(dir_ / (std::string("output/00002.") + format)));
  }
}

TEST_F(E2E, FatalFrameStopsTheExportInOrder) {
  CrystalLib lib;
  for (int i = 0; i < 40; ++i) lib.frames.push_back(Solid(4, 4, kGreen));
  lib.frames[25].stored = std::vector<uint8_t>{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
  WriteLib("a.lib", lib);
  RunResult r = Sd({"a.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  std::string expected = "文件共包含40帧，导出范围为: 00000-00039\n";
  for (int i = 0; i <= 25; ++i) {
    const std::string n = (i < 10 ? "0000" : "000") + std::to_string(i);
    expected += std::string(i < 10 ? "    " : "   ") + std::to_string(i) + ". 导出 " + n + ".png (4 x 4) ......\n";
  }
  ASSERT_GT(r.out.size(), expected.size());
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 28);  // one line for the fatal message
  std::vector<std::string> files = fixture::ListFiles(dir_ / "output");
  ASSERT_EQ(files.size(), 25u);
  EXPECT_EQ(files.back(), "00024.png");
}

TEST_F(E2E, ReaderErrorsAreShownOnStandardError) {
  dir_.Write("v1.lib", {1, 0, 0, 0, 0, 0, 0, 0});
  RunResult r = Sd({"v1.lib"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "不支持的LIB文件格式版本: 1，本工具支持的最低版本为：2\n");
  EXPECT_EQ(r.status, 1);

  CrystalLib lib;
  lib.frames = {Solid(2, 2, kRed)};
  lib.index_override = {0u};
  WriteLib("back.lib", lib);
  r = Sd({"back.lib"});
  EXPECT_EQ(r.err, "image[0].offset 0 < fs.Offset 12\n");
  EXPECT_EQ(r.status, 1);

  // A file-system error is printed once, by the stream, on standard output.
  r = Sd({"missing.lib"});
  EXPECT_EQ(r.out, "open missing.lib: no such file or directory\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);

  // A truncated file is a fatal condition, message on standard output.
  std::vector<uint8_t> cut = fixture::BuildCrystal(lib);
  dir_.Write("cut.lib", {2, 0, 0, 0, 3, 0, 0, 0, 8});
  r = Sd({"cut.lib"});
  EXPECT_EQ(r.out, "runtime error: slice bounds out of range [8:12] with length 9\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(E2E, ExtensionChoosesTheReader) {
  // A directory named like a WZL file holding a file without extension: Crystal.
  std::filesystem::create_directories(dir_ / "x.wzl");
  WriteSmallFrames("x.wzl/frames", 1);
  RunResult r = Sd({"x.wzl/frames"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fixture::Exists(dir_ / "output/00000.png"));
}

TEST_F(E2E, OutputDirectories) {
  WriteSmallFrames("a.lib", 1);
  RunResult r = Sd({"--output=deep/er/dir", "a.lib"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fixture::Exists(dir_ / "deep/er/dir/00000.png"));

  dir_.WriteText("file", "x");
  r = Sd({"--output=file/sub", "a.lib"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mkdir file: not a directory\n");
  EXPECT_EQ(r.status, 1);

  // A path deeper than the platform allows ends with the platform's error
  // for the first element it refuses, not with a crash.
  std::string deep = "d";
  for (int i = 1; i < 30000; ++i) deep += "/d";
  r = Sd({"--output=" + deep, "a.lib"});
  const std::string tail = ": file name too long\n";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("mkdir d/d/d/", 0), 0u) << r.err.substr(0, 100);
  ASSERT_GT(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(deep.rfind(r.err.substr(6, r.err.size() - 6 - tail.size()), 0), 0u);
  EXPECT_EQ(r.status, 1);
  fixture::Run("/bin/rm", {"-rf", "d"}, dir_.path());

  // A frame file that cannot be created is fatal.
  std::filesystem::create_directories(dir_ / "out2/00000.png");
  r = Sd({"--output=out2", "a.lib"});
  EXPECT_EQ(r.out, Lines({"文件共包含1帧，导出范围为: 00000-00000", "    0. 导出 00000.png (2 x 2) ......",
                          "open out2/00000.png: is a directory"}));
  EXPECT_EQ(r.status, 1);
}

TEST_F(E2E, BatchModeRunsEachLineWithPersistingOptions) {
  WriteSmallFrames("a.lib", 8);
  WriteSmallFrames("b.lib", 8);
  dir_.WriteText(".test.txt",
                 "\n"
                 "# a comment\r\n"
                 "// another\n"
                 "   \xE3\x80\x80\n"
                 "x --offset=5 --output=o1 a.lib\r\n"
                 "prog\t--output=o2  b.lib   ignored\n"
                 "--count=2 --output=o3 a.lib");
  RunResult r = Sd({"--count=1", "ignored.lib"});
  EXPECT_EQ(r.err, " ........... 测试模式 ........... \n");
  EXPECT_EQ(r.status, 0);
  // Line 1: offset 5, count 1 (from the real command line).
  EXPECT_EQ(fixture::ListFiles(dir_ / "o1"), (std::vector<std::string>{"00005.png"}));
  // Line 2 keeps offset 5.
  EXPECT_EQ(fixture::ListFiles(dir_ / "o2"), (std::vector<std::string>{"00005.png"}));
  // Line 3: "--count=2" is the program name; count stays 1.
  EXPECT_EQ(fixture::ListFiles(dir_ / "o3"), (std::vector<std::string>{"00005.png"}));
}

TEST_F(E2E, BatchModeStopsAtAFatalCondition) {
  WriteSmallFrames("a.lib", 1);
  dir_.WriteText(".test.txt", "p --output=o1 a.lib\np --output=o2 nothere.lib\np --format=gif --output=o3 a.lib\np --output=o4 a.lib\n");
  RunResult r = Sd({});
  EXPECT_EQ(r.out, Lines({"文件共包含1帧，导出范围为: 00000-00000", "    0. 导出 00000.png (2 x 2) ......",
                          "open nothere.lib: no such file or directory", "文件共包含1帧，导出范围为: 00000-00000",
                          "    0. 导出 00000.gif (2 x 2) ......", "不支持的导出格式: gif"}));
  EXPECT_EQ(r.err, " ........... 测试模式 ........... \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fixture::Exists(dir_ / "o4"));

  // An option error on a batch line ends the process with status 2.
  dir_.WriteText(".test.txt", "p --bogus a.lib\np --output=o5 a.lib\n");
  r = Sd({});
  EXPECT_EQ(r.err, " ........... 测试模式 ........... \nflag provided but not defined: -bogus\n" + kListing);
  EXPECT_EQ(r.out, kIntro);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fixture::Exists(dir_ / "o5"));

  // -version on a line holds for the lines after it.
  dir_.WriteText(".test.txt", "p -version\np a.lib\n");
  r = Sd({});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), r.out.substr(r.out.find('\n') + 1, r.out.find('\n')));
}

TEST_F(E2E, BatchFileProblemsAreReported) {
  WriteSmallFrames("a.lib", 1);
  std::filesystem::create_directories(dir_ / ".test.txt");
  RunResult r = Sd({});
  EXPECT_EQ(r.err, " ........... 测试模式 ........... \n无法读取测试文件: read .test.txt: is a directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  std::filesystem::remove(dir_ / ".test.txt");

  // Lines of 65535 bytes are fine; 65536 ends the batch with a message.
  const std::string ok_line = "p --output=o1 a.lib" + std::string(65535 - 19, ' ');
  dir_.WriteText(".test.txt", ok_line + "\n" + std::string(65536, 'x') + "\np --output=o2 a.lib\n");
  r = Sd({});
  EXPECT_EQ(r.err, " ........... 测试模式 ........... \n测试文件 .test.txt 第2行超过65535字节，批处理就此结束\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fixture::Exists(dir_ / "o1/00000.png"));
  EXPECT_FALSE(fixture::Exists(dir_ / "o2"));
}

TEST_F(E2E, DebugModeLetsFatalConditionsThrough) {
  WriteSmallFrames("a.lib", 1);
  dir_.WriteText(".debug", "");
  RunResult r = Sd({"-format=gif", "a.lib"});
  EXPECT_EQ(r.out, Lines({"文件共包含1帧，导出范围为: 00000-00000", "    0. 导出 00000.gif (2 x 2) ......"}));
  EXPECT_EQ(r.err.rfind("panic: 不支持的导出格式: gif\n", 0), 0u) << r.err;
  EXPECT_GT(std::count(r.err.begin(), r.err.end(), '\n'), 3);  // a stack trace follows
  EXPECT_EQ(r.status, 2);
}

// Real libraries from public game clients, when the corpus is present.
TEST_F(E2E, CorpusCrystalLibrariesExportEveryFrame) {
  const std::filesystem::path corpus = std::filesystem::path(SPRITEDUMP_SOURCE_DIR) / "../shared/corpus/crystal";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int libraries = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    const std::string out = dir_ / ("out-" + e.path().stem().string());
    RunResult r = Sd({"--output=" + out, e.path().string()});
    EXPECT_EQ(r.status, 0) << e.path();
    EXPECT_EQ(r.err, "") << e.path();
    const size_t exported = [&] {
      size_t n = 0;
      for (size_t p = r.out.find(". 导出 "); p != std::string::npos; p = r.out.find(". 导出 ", p + 1)) ++n;
      return n;
    }();
    const size_t skipped = [&] {
      size_t n = 0;
      for (size_t p = r.out.find("跳过空图片 "); p != std::string::npos; p = r.out.find("跳过空图片 ", p + 1)) ++n;
      return n;
    }();
    EXPECT_GT(exported, 0u) << e.path();
    EXPECT_EQ(fixture::ListFiles(out).size(), exported) << e.path();
    // Every index is either exported or skipped.
    const std::string head = r.out.substr(0, r.out.find('\n'));
    const size_t total = std::stoul(head.substr(head.find("包含") + 6));
    EXPECT_EQ(exported + skipped, total) << e.path();
    ++libraries;
  }
  EXPECT_GT(libraries, 0);
}

}  // namespace
