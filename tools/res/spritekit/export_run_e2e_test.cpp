// spritekit export of many libraries in one run, and its compression
// settings: the libraries are worked on side by side, yet on all CPUs the
// run prints, writes and exits exactly as on one (the libraries reported in
// order, each frame in order, the summaries); and every setting of
// --compression gives back each frame's pixels.
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "base/format.h"
#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A summary's time ("…, 0.12 s") differs from run to run; nothing else may.
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(, [0-9]+\.[0-9]+ s\n)"), ", T s\n");
}

// Frames of the kinds the encoder treats apart: a sprite drawn with a few
// colours on a clear ground, a shaded one, an opaque one, noise, and a 1x1
// placeholder.
std::vector<CrystalFrame> Kinds(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<CrystalFrame> frames;
  frames.push_back(Frame(96, 120, -48, -110, [](size_t x, size_t y, uint8_t* p) {
    const bool body = (x - 48) * (x - 48) + (y - 60) * (y - 60) < 40 * 40;
    p[0] = body ? static_cast<uint8_t>(x / 16 * 40) : 0, p[1] = body ? 90 : 0, p[2] = body ? 200 : 0;
    p[3] = body ? 255 : 0;
  }));
  frames.push_back(Frame(120, 100, 3, -4, [](size_t x, size_t y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 2), p[1] = static_cast<uint8_t>(y * 2), p[2] = static_cast<uint8_t>(x + y);
    p[3] = static_cast<uint8_t>(x < 10 ? x * 25 : 255);
  }));
  frames.push_back(Frame(64, 40, 0, 0, [](size_t x, size_t y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 6), p[2] = 17, p[3] = 255;
  }));
  frames.push_back(Frame(80, 80, 7, 7, [&rng](size_t, size_t, uint8_t* p) {
    for (int c = 0; c < 4; ++c) p[c] = static_cast<uint8_t>(rng());
  }));
  frames.push_back(Frame(1, 1, 2, 2, [](size_t, size_t, uint8_t* p) { p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4; }));
  return frames;
}

// The first CPU the tests may use, or -1 with fewer than two (then one CPU
// and all are the same).
int FirstOfSeveralCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) return -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) return c;
  return -1;
}

class ExportRunTest : public KitTestBase {
 protected:
  // A folder of libraries of every size, many of one frame and some of
  // hundreds; among them one that cannot be read, one with a damaged frame,
  // empty records and a WZL pair.
  void WriteFolder() {
    for (int i = 0; i < 40; ++i) {
      CrystalLib lib;
      const std::vector<CrystalFrame> kinds = Kinds(static_cast<uint32_t>(i));
      const size_t n = i % 9 == 0 ? 300 : i % 4 == 0 ? 30 : 1 + static_cast<size_t>(i % 3);
      for (size_t k = 0; k < n; ++k) lib.frames.push_back(kinds[(k + static_cast<size_t>(i)) % kinds.size()]);
      if (i % 5 == 1) lib.frames.push_back(CrystalFrame{});
      if (i == 7) {
        CrystalFrame broken = kinds[2];
        broken.stored = std::vector<uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef};
        lib.frames.insert(lib.frames.begin() + 1, broken);
      }
      WriteLib(base::Format("game/lib%02d.lib", i), lib);
    }
    Write("game/lib20b.lib", {'b', 'a', 'd'});
    fixture::WzlLibrary wzl;
    for (int k = 0; k < 12; ++k) {
      std::vector<uint8_t> px(size_t{20} * 10 * 2);
      for (size_t p = 0; p < px.size(); ++p) px[p] = static_cast<uint8_t>(p * 7 + static_cast<size_t>(k));
      fixture::WzlFrame f = fixture::RawWzlFrame(0x105, 20, 10, px, static_cast<int16_t>(k), -3);
      f.store = fixture::WzlStore::kZlib;
      wzl.frames.push_back(f);
    }
    const fixture::WzlFiles files = fixture::BuildWzl(wzl);
    Write("game/pair.wzl", files.wzl);
    Write("game/pair.wzx", files.wzx);
  }
};

TEST_F(ExportRunTest, ManyLibrariesOnAllCpusPrintAndWriteWhatOneCpuDoes) {
  const int cpu = FirstOfSeveralCpus();
  if (cpu < 0 || access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "two CPUs and taskset are needed";
  WriteFolder();
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--placements"}}) {
    std::vector<std::string> args = {"export", "game", "-o", "one"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> pinned = {"-c", std::to_string(cpu), kBin};
    pinned.insert(pinned.end(), args.begin(), args.end());
    const RunResult one = fixture::Run("/usr/bin/taskset", pinned, dir_.path());
    args[3] = "all";
    const RunResult all = Kit(args);
    SCOPED_TRACE(extra.empty() ? "plain" : extra[0]);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(all.status, one.status);
    EXPECT_EQ(all.out, one.out);
    EXPECT_EQ(WithoutTimes(all.err), WithoutTimes(one.err));
    EXPECT_TRUE(Contains(one.err, "spritekit: game/lib07.lib: frame 1: ")) << one.err;
    EXPECT_TRUE(Contains(one.err, "spritekit: game/lib20b.lib: ")) << one.err;
    EXPECT_TRUE(Contains(one.err, "all 42 libraries (1 with errors): ")) << one.err;
    // The libraries come in order, each summary after its problems.
    EXPECT_LT(one.err.find("lib06.lib: "), one.err.find("game/lib07.lib: frame 1"));
    EXPECT_LT(one.err.find("game/lib07.lib: frame 1"), one.err.find("\nlib07.lib: "));
    EXPECT_LT(one.err.find("\nlib20.lib: "), one.err.find("game/lib20b.lib: "));
    EXPECT_LT(one.err.find("game/lib20b.lib: "), one.err.find("\nlib21.lib: "));
    const std::map<std::string, Bytes> a = FilesUnder(dir_ / "one"), b = FilesUnder(dir_ / "all");
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
      if (name.ends_with(".spritekit.lock")) continue;
      auto it = b.find(name);
      ASSERT_NE(it, b.end()) << name;
      EXPECT_TRUE(it->second == bytes) << name;
    }
    stdfs::remove_all(dir_ / "one");
    stdfs::remove_all(dir_ / "all");
  }
}

TEST_F(ExportRunTest, EveryCompressionGivesBackThePixelsAndSmallWritesTheLeast) {
  CrystalLib lib;
  lib.frames = Kinds(5);
  WriteLib("kinds.lib", lib);
  std::map<std::string, uint64_t> bytes;
  for (const char* setting : {"fast", "default", "small"}) {
    SCOPED_TRACE(setting);
    const std::string out = std::string("o-") + setting;
    const RunResult r = Kit({"export", "--quiet", "--compression", setting, "kinds.lib", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (size_t i = 0; i < lib.frames.size(); ++i) {
      const std::string png = dir_ / (out + "/kinds.lib/" + base::Format("%05zu.png", i));
      const fixture::Picture p = fixture::DecodePNG(png);
      EXPECT_EQ(p.width, lib.frames[i].width) << i;
      EXPECT_EQ(fixture::StraightRGBA(p), Rgba(lib.frames[i])) << i;
      if (std::string(setting) != "small") {
        EXPECT_EQ(p.png_color_type, 6) << i;
      }
      bytes[setting] += stdfs::file_size(png);
    }
  }
  EXPECT_LT(bytes["small"], bytes["default"]);
  EXPECT_LT(bytes["default"], bytes["fast"]);
  // Without the option it is the default; anything else is refused before any work.
  ASSERT_EQ(Kit({"export", "--quiet", "kinds.lib", "-o", "o-none"}).status, 0);
  EXPECT_EQ(FilesUnder(dir_ / "o-none/kinds.lib"), FilesUnder(dir_ / "o-default/kinds.lib"));
  const RunResult bad = Kit({"export", "--compression", "best", "kinds.lib", "-o", "o-bad"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Contains(bad.err, "--compression")) << bad.err;
  EXPECT_FALSE(fixture::Exists(dir_ / "o-bad"));
}

}  // namespace
