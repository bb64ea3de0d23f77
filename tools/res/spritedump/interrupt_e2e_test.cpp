// Ctrl-C (SIGINT) or a kill (SIGTERM) while the program writes (sent right
// after a chosen change to the file system, whatever the machine's speed):
// the file being written is removed, the files already complete stay, and
// the process ends with 130 or 143.
#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <string>
#include <vector>

#include "dump_test.h"

namespace {

class InterruptTest : public e2e::ProgramTest {
 protected:
  // 150 frames of 200 x 200 noise (every index entry names one raw record).
  void SetUp() override {
    std::vector<uint8_t> noise(200 * 200);
    std::mt19937 rng(7);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    fixture::WzlLibrary lib;
    lib.frames = {fixture::RawWzlFrame(0x103, 200, 200, noise)};
    lib.index_override.assign(kFrames, 64);
    lib.data_count = kFrames;
    const fixture::WzlFiles f = fixture::BuildWzl(lib);
    dir_.Write("n.wzx", f.wzx);
    dir_.Write("n.wzl", f.wzl);
  }

  // Every file left in output/ is a complete PNG.
  int CompletePNGs() {
    int n = 0;
    for (const std::string& name : fixture::ListFiles(dir_ / "output")) {
      EXPECT_TRUE(name.ends_with(".png")) << name;
      EXPECT_NO_THROW(fixture::DecodePNG(dir_ / ("output/" + name))) << name;
      ++n;
    }
    return n;
  }

  static constexpr int kFrames = 150;
};

TEST_F(InterruptTest, SigintDuringTheGifRemovesIt) {
  // Stopped right after the GIF's first write.
  const fixture::StoppedRun r =
      fixture::RunStoppedAfter(e2e::kBin, {"--gif=n.gif", "n.wzl"}, dir_.path(), 2, SIGINT, "n.gif");
  EXPECT_EQ(r.result.status, 130) << r.result.out.substr(0, 600);
  EXPECT_NE(r.result.out.find("生成 n.gif ......\n"), std::string::npos) << r.result.out.substr(0, 600);
  EXPECT_EQ(r.result.out.find("已生成gif图像"), std::string::npos) << "the GIF was finished before the signal";
  EXPECT_FALSE(fixture::Exists(dir_ / "output/n.gif"));
  EXPECT_EQ(CompletePNGs(), kFrames);
}

TEST_F(InterruptTest, SigtermDuringTheFramesLeavesOnlyCompleteFiles) {
  // Stopped after 60 changes to frame files (about 30 of them made).
  const fixture::StoppedRun r = fixture::RunStoppedAfter(e2e::kBin, {"n.wzl"}, dir_.path(), 60, SIGTERM, ".png");
  EXPECT_EQ(r.result.status, 143) << r.result.out.substr(0, 600);
  // Every frame whose turn came before the last one shown was complete, and stays.
  int shown = 0;
  for (size_t at = 0; (at = r.result.out.find(". 导出 ", at)) != std::string::npos; ++at) ++shown;
  const int left = CompletePNGs();
  EXPECT_GE(left, shown - 1);
  EXPECT_LT(left, kFrames);
}

}  // namespace
