// The program on one CPU (taskset -c 0: one thread, no workers) and on all
// of them must be the same program from the outside: the same standard
// output and error, exit status and files, also when a fatal condition ends
// the run in the middle of a range, where exactly the files of the frames
// before it may exist.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace {

const std::string kBin = SPRITEDUMP_BIN;
const std::string kTaskset = "/usr/bin/taskset";

// Frames enough for every worker to have several at once, of varied sizes
// and offsets, with empty records, soft edges (partly transparent pixels)
// and many colours.
fixture::CrystalLib Crystal(int frames) {
  fixture::CrystalLib lib;
  lib.version = 2;
  uint32_t seed = 99;
  for (int i = 0; i < frames; ++i) {
    if (i % 7 == 3) {
      lib.frames.push_back(fixture::CrystalFrame{});
      continue;
    }
    fixture::CrystalFrame f;
    f.width = static_cast<uint16_t>(20 + (i * 13) % 37);
    f.height = static_cast<uint16_t>(16 + (i * 7) % 29);
    f.offset_x = static_cast<int16_t>(-f.width / 2 + i % 5);
    f.offset_y = static_cast<int16_t>(-f.height + i % 3);
    f.bgra.resize(size_t{f.width} * f.height * 4);
    for (size_t p = 0; p < size_t{f.width} * f.height; ++p) {
      seed = seed * 1664525u + 1013904223u;
      const uint8_t a = (p % f.width) < 3 ? 0 : (seed >> 29) == 0 ? static_cast<uint8_t>(seed >> 8) : 0xFF;
      uint8_t* px = &f.bgra[p * 4];
      px[3] = a;
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(((seed >> (c * 8)) & 0xFF) * a / 255);
    }
    lib.frames.push_back(std::move(f));
  }
  return lib;
}

fixture::WzlLibrary Wzl(int frames) {
  fixture::WzlLibrary lib;
  for (int i = 0; i < frames; ++i) {
    const int16_t w = static_cast<int16_t>(12 + (i * 5) % 23), h = static_cast<int16_t>(10 + (i * 3) % 17);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    fixture::WzlFrame f;
    f.width = w, f.height = h;
    f.offset_x = static_cast<int16_t>(-w / 2), f.offset_y = static_cast<int16_t>(-h);
    f.store = i % 2 ? fixture::WzlStore::kZlib : fixture::WzlStore::kRaw;
    if (i % 7 == 3) {
      lib.frames.push_back(fixture::WzlFrame{});
      continue;
    }
    const uint16_t mode = i % 3 == 0 ? 0x103 : i % 3 == 1 ? 0x105 : 0x905;
    f.mode = mode;
    f.data.resize(mode == 0x103 ? n : 2 * n);
    for (size_t p = 0; p < f.data.size(); ++p) f.data[p] = static_cast<uint8_t>((p * 37 + static_cast<size_t>(i) * 11) % 251);
    lib.frames.push_back(std::move(f));
  }
  return lib;
}

// Every file under `dir` (names relative to it) with its bytes; directories
// as "/".
std::map<std::string, std::vector<uint8_t>> Tree(const std::string& dir, const std::string& prefix = "") {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const std::string& name : fixture::ListFiles(dir)) out[prefix + name] = fixture::ReadBytes(dir + "/" + name);
  return out;
}

struct Outcome {
  fixture::RunResult run;
  std::map<std::string, std::vector<uint8_t>> files;
};

class WorkersE2E : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kTaskset.c_str(), X_OK) != 0) GTEST_SKIP() << "no taskset";
  }

  // Runs the program in a fresh directory holding the libraries, on one CPU
  // or on all, and collects what it left in `out`.
  Outcome RunIn(bool one_cpu, const std::vector<std::string>& args, void (*prepare)(const fixture::TempDir&)) {
    fixture::TempDir dir;
    dir.Write("c.lib", fixture::BuildCrystal(Crystal(60)));
    const fixture::WzlFiles wzl = fixture::BuildWzl(Wzl(60));
    dir.Write("w.wzx", wzl.wzx);
    dir.Write("w.wzl", wzl.wzl);
    if (prepare != nullptr) prepare(dir);
    std::vector<std::string> full = args;
    full.insert(full.begin(), "--output=out");
    Outcome o;
    if (one_cpu) {
      full.insert(full.begin(), {"-c", "0", kBin});
      o.run = fixture::Run(kTaskset, full, dir.path());
    } else {
      o.run = fixture::Run(kBin, full, dir.path());
    }
    o.files = Tree(dir / "out");
    return o;
  }

  void ExpectSame(const std::vector<std::string>& args, void (*prepare)(const fixture::TempDir&) = nullptr) {
    // Twice on all CPUs: the timing of the workers differs from run to run.
    const Outcome one = RunIn(true, args, prepare);
    for (int round = 0; round < 2; ++round) {
      const Outcome all = RunIn(false, args, prepare);
      EXPECT_EQ(all.run.out, one.run.out);
      EXPECT_EQ(all.run.err, one.run.err);
      EXPECT_EQ(all.run.status, one.run.status);
      EXPECT_TRUE(all.files == one.files) << all.files.size() << " files against " << one.files.size();
    }
  }
};

TEST_F(WorkersE2E, OneCpuAndAllCpusExportTheSame) {
  const std::vector<std::vector<std::string>> cases = {
      {"c.lib"},
      {"--format=bmp", "c.lib"},
      {"--format=jpg", "--offset=5", "--count=30", "c.lib"},
      {"--framesize=auto", "c.lib"},
      {"--gif=a.gif", "--count=40", "c.lib"},
      {"--naming=走:4:10", "--count=40", "c.lib"},
      {"--offset=-4", "--count=70", "c.lib"},
      {"w.wzl"},
      {"--framesize=auto", "--format=bmp", "w.wzl"},
      {"--gif=w.gif", "w.wzl"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    ExpectSame(args);
  }
}

// A fatal condition at frame 23 of 60: the frames before it are written, its
// own file exists where its creation came first, and nothing after it, on
// one CPU as on all, whatever the workers had done ahead.
TEST_F(WorkersE2E, FatalInTheMiddleLeavesExactlyTheFilesBefore) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    void (*prepare)(const fixture::TempDir&);
  } cases[] = {
      {"undecodable Crystal frame", {"bad.lib"},
       [](const fixture::TempDir& d) {
         fixture::CrystalLib lib = Crystal(60);
         lib.frames[23].stored = std::vector<uint8_t>(40, 0x5A);
         d.Write("bad.lib", fixture::BuildCrystal(lib));
       }},
      {"unsupported WZL colour mode", {"bad.wzl"},
       [](const fixture::TempDir& d) {
         fixture::WzlLibrary lib = Wzl(60);
         lib.frames[23].mode = 0x555;
         const fixture::WzlFiles f = fixture::BuildWzl(lib);
         d.Write("bad.wzx", f.wzx);
         d.Write("bad.wzl", f.wzl);
       }},
      {"frame file that cannot be created", {"c.lib"},
       [](const fixture::TempDir& d) {
         mkdir((d / "out").c_str(), 0777);
         mkdir((d / "out/00023.png").c_str(), 0777);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSame(c.args, c.prepare);
    const Outcome o = RunIn(false, c.args, c.prepare);
    // Indexes 3, 10 and 17 are empty: 20 files.
    int before = 0;
    for (const auto& [name, bytes] : o.files) {
      EXPECT_LT(std::stoi(name.substr(0, 5)), 23) << name;
      EXPECT_FALSE(bytes.empty()) << name;
      ++before;
    }
    EXPECT_EQ(before, 20);
    EXPECT_NE(o.run.out.find("   22. 导出 00022.png"), std::string::npos);
    EXPECT_EQ(o.run.out.find("   24. "), std::string::npos);
    EXPECT_EQ(o.run.out.find("跳过空图片 24 "), std::string::npos);
  }
}

// Files of an earlier export in the output folder: those the run reaches
// are overwritten in order, those past a fatal condition keep what they
// held, and one in the way of a frame's file is never removed.
TEST_F(WorkersE2E, EarlierFilesPastTheFatalFrameStayAsTheyWere) {
  auto prepare = [](const fixture::TempDir& d) {
    fixture::CrystalLib lib = Crystal(60);
    lib.frames[23].stored = std::vector<uint8_t>(40, 0x5A);
    d.Write("bad.lib", fixture::BuildCrystal(lib));
    mkdir((d / "out").c_str(), 0777);
    for (int i = 0; i < 60; i += 2) {
      char name[32];
      std::snprintf(name, sizeof name, "out/%05d.png", i);
      d.WriteText(name, "earlier");
    }
  };
  ExpectSame({"bad.lib"}, prepare);
  const Outcome o = RunIn(false, {"bad.lib"}, prepare);
  for (const auto& [name, bytes] : o.files) {
    const int index = std::stoi(name.substr(0, 5));
    const bool earlier = std::string(bytes.begin(), bytes.end()) == "earlier";
    // Empty frames (every seventh from 3) write nothing over theirs.
    EXPECT_EQ(earlier, index >= 23 || index % 7 == 3) << name;
    EXPECT_TRUE(index < 23 || index % 2 == 0) << name;
  }
}

}  // namespace
