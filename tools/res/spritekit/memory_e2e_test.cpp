// An allocation that fails on a worker thread is that frame's error: under
// an address-space limit (`prlimit --as`) that leaves room for everything
// but one huge frame (8192 x 8192, within the frame limit), export reports
// that frame as damaged and exports the others, instead of aborting.
//
// Run on two CPUs (taskset), so that frames are decoded on workers, with one
// malloc arena, so that what the limit bounds is the program's own
// allocations. Skipped under sanitizers, which reserve terabytes of address
// space for their shadow memory.
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "codec/compress.h"
#include "kit_test.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SPRITEKIT_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SPRITEKIT_SHADOW 1
#endif
#endif

namespace {

using namespace kittest;

constexpr long long kMiB = 1 << 20;

class OutOfMemoryTest : public KitTestBase {
 protected:
  void SetUp() override {
#ifdef SPRITEKIT_SHADOW
    GTEST_SKIP() << "a sanitizer build reserves terabytes of address space";
#endif
    if (access("/usr/bin/prlimit", X_OK) != 0 || access("/usr/bin/taskset", X_OK) != 0)
      GTEST_SKIP() << "prlimit and taskset (util-linux) are needed";
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> two;
    for (int c = 0; c < CPU_SETSIZE && two.size() < 2; ++c)
      if (CPU_ISSET(c, &set)) two.push_back(c);
    if (two.size() < 2) GTEST_SKIP() << "two CPUs are needed for a worker thread";
    cpus_ = std::to_string(two[0]);
    cpus_ += ',';
    cpus_ += std::to_string(two[1]);
  }

  RunResult Limited(long long bytes, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"--as=" + std::to_string(bytes), "--", "/usr/bin/taskset", "-c", cpus_,
                                  "/usr/bin/env", "MALLOC_ARENA_MAX=1", kBin};
    a.insert(a.end(), args.begin(), args.end());
    return fixture::Run("/usr/bin/prlimit", a, dir_.path());
  }

  // The least limit (to 1 MiB) under which a library of small frames exports.
  long long Baseline(const std::string& lib) {
    auto ok = [&](long long bytes) {
      std::filesystem::remove_all(dir_ / "base");
      const RunResult r = Limited(bytes, {"export", "--quiet", "-o", "base", lib});
      return r.status == 0 && r.err.empty();
    };
    long long lo = 1 * kMiB, hi = 8192 * kMiB;
    if (!ok(hi)) return -1;
    while (hi - lo > kMiB) {
      const long long mid = (lo + hi) / 2;
      (ok(mid) ? hi : lo) = mid;
    }
    return hi;
  }

  std::string cpus_;
};

TEST_F(OutOfMemoryTest, AFrameThatCannotBeAllocatedIsReportedAsDamagedAndTheOthersExported) {
  const CrystalFrame small = fixture::SolidFrame(3, 2, 1, -1, 0x10, 0x20, 0x30, 0xff);
  CrystalLib tiny;
  tiny.frames = {small, small, small};
  WriteLib("tiny.lib", tiny);
  const long long base = Baseline("tiny.lib");
  ASSERT_GT(base, 0) << "the small frames do not export even with 8 GiB";

  // 256 MiB of pixels, decodable from the data stored (not refused as too
  // short for its size), against a limit 128 MiB above what small frames need.
  CrystalFrame huge;
  huge.width = huge.height = 8192;
  {
    const std::vector<uint8_t> clear(size_t{8192} * 8192 * 4, 0);
    huge.stored = codec::GzipCompress(clear.data(), clear.size());
  }
  CrystalLib lib;
  lib.frames = {small, huge, small};
  WriteLib("x.lib", lib);
  const RunResult r = Limited(base + 128 * kMiB, {"export", "--quiet", "-o", "out", "x.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "spritekit: x.lib: frame 1: out of memory\n");
  const Json frames = ReadJson(dir_ / "out/x.lib/frames.json")["frames"];
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1]["status"], "damaged");
  EXPECT_EQ(frames[1]["reason"], "out of memory");
  EXPECT_EQ(frames[1]["width"], 8192);
  EXPECT_TRUE(frames[1]["file"].is_null());
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i]["status"], "exported");
    const fixture::Picture png = fixture::DecodePNG(dir_ / ("out/x.lib/0000" + std::to_string(i) + ".png"));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(std::vector<uint8_t>(png.samples.begin(), png.samples.end()), Rgba(small));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/x.lib/00001.png"));
}

}  // namespace
