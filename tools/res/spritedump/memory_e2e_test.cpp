// Whatever its headers claim (sizes, counts, positions, lengths, data that
// expand), a library file of at most 1 KiB never makes the program need
// more than 64 MiB beyond what it needs for a tiny valid library. The
// program runs under `prlimit --as` (an address-space limit) at the
// baseline plus 64 MiB and must end as usual: a message or a clean export,
// never "out of memory" or a kill.
//
// Measured on one processor (taskset) with one malloc arena, so that what
// is compared is the program's own allocations: every worker thread keeps
// frames in flight, and glibc reserves address space per thread. The
// common canvas (framesize auto, GIF) is as large as the frames' offsets
// ask, up to its limit, and is not part of this promise.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "dump_test.h"

// Sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SPRITEDUMP_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SPRITEDUMP_SHADOW 1
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long long kMiB = 1 << 20;

class MemoryTest : public e2e::ProgramTest {
 protected:
  void SetUp() override {
#ifdef SPRITEDUMP_SHADOW
    GTEST_SKIP() << "a sanitizer build reserves terabytes of address space";
#endif
    if (access("/usr/bin/prlimit", X_OK) != 0 || access("/usr/bin/taskset", X_OK) != 0)
      GTEST_SKIP() << "prlimit and taskset (util-linux) are needed";
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) {
        (cpu_.empty() ? cpu_ : second_cpu_) = std::to_string(c);
        if (!second_cpu_.empty()) break;
      }
  }

  // The program under an address-space limit of `bytes`, on the CPUs `cpus`
  // (by default one).
  fixture::RunResult Limited(long long bytes, const std::vector<std::string>& args, std::string cpus = {}) {
    if (cpus.empty()) cpus = cpu_;
    std::vector<std::string> a = {"--as=" + std::to_string(bytes), "--", "/usr/bin/taskset", "-c", cpus,
                                  "/usr/bin/env", "MALLOC_ARENA_MAX=1", e2e::kBin};
    a.insert(a.end(), args.begin(), args.end());
    return fixture::Run("/usr/bin/prlimit", a, dir_.path());
  }

  // The least limit (to 1 MiB) under which the tiny valid library exports.
  long long Baseline(const std::string& cpus = {}) {
    fixture::CrystalLib tiny;
    tiny.frames = {e2e::Solid(2, 2, e2e::kRed)};
    WriteLib("tiny.lib", tiny);
    auto ok = [&](long long bytes) {
      const fixture::RunResult r = Limited(bytes, {"--output=base", "tiny.lib"}, cpus);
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

  std::string cpu_, second_cpu_;  // the first two this process may use
};

Bytes Gzip(const Bytes& b) { return codec::GzipCompress(b.data(), b.size(), 12); }

struct Hostile {
  std::string name;
  std::vector<std::pair<std::string, Bytes>> files;
  std::string lib;
};

std::vector<Hostile> Files() {
  std::vector<Hostile> out;
  auto crystal = [&](const std::string& name, const fixture::CrystalLib& lib) {
    out.push_back({name, {{"x.lib", fixture::BuildCrystal(lib)}}, "x.lib"});
  };
  auto wzl = [&](const std::string& name, const fixture::WzlLibrary& lib) {
    const fixture::WzlFiles f = fixture::BuildWzl(lib);
    out.push_back({name, {{"x.wzx", f.wzx}, {"x.wzl", f.wzl}}, "x.wzl"});
  };
  const Bytes gz16 = Gzip(Bytes(16, 0x40));

  auto frame = [](uint16_t w, uint16_t h, Bytes stored) {
    fixture::CrystalFrame f;
    f.width = w;
    f.height = h;
    f.stored = std::move(stored);
    return f;
  };
  auto one = [](fixture::CrystalFrame f) {
    fixture::CrystalLib lib;
    lib.frames = {std::move(f)};
    return lib;
  };
  auto onew = [](fixture::WzlFrame f) {
    fixture::WzlLibrary lib;
    lib.frames = {std::move(f)};
    return lib;
  };
  crystal("Crystal frame of 65535 x 65535", one(frame(65535, 65535, gz16)));
  crystal("Crystal frame of 16384 x 16384", one(frame(16384, 16384, gz16)));
  Bytes forged = gz16;
  for (size_t i = 1; i <= 4; ++i) forged[forged.size() - i] = 0xff;  // the length trailer
  crystal("Crystal gzip claiming 4 GiB", one(frame(4096, 4096, forged)));
  fixture::CrystalLib many;
  for (int i = 0; i < 20; ++i) many.frames.push_back(frame(8000, 8000, gz16));
  crystal("20 Crystal frames of 8000 x 8000", many);
  fixture::CrystalLib total;
  total.total_field = 0xFFFFFFF0;
  crystal("Crystal Total 0xFFFFFFF0", total);

  auto raw = [](uint16_t mode, int16_t w, int16_t h, Bytes data) { return fixture::RawWzlFrame(mode, w, h, data); };
  wzl("WZL frame of 32767 x 32767", onew(raw(0x103, 32767, 32767, {1, 2, 3, 4})));
  wzl("WZL frame of 16384 x 16384", onew(raw(0x105, 16384, 16384, {'B', 'Z', 'h', '9'})));
  const Bytes mib(1 << 20, 0);
  const Bytes bz = codec::Bzip2Compress(mib.data(), mib.size());
  Bytes streams;
  while (streams.size() + bz.size() < 800) streams.insert(streams.end(), bz.begin(), bz.end());
  wzl("WZL bzip2 streams of many MiB for 2 x 2", onew(raw(0x103, 2, 2, streams)));
  wzl("WZL bzip2 streams of many MiB for 4000 x 4000", onew(raw(0x105, 4000, 4000, streams)));
  const Bytes half(512 << 10, 0);
  const Bytes z = codec::ZlibCompress(half.data(), half.size(), 12);
  fixture::WzlLibrary shared;
  shared.frames = {raw(0x103, 1000, 1000, z)};
  // Every entry names the one record: 80 frames of 1000 x 1000.
  for (int i = 0; i < 80; ++i) shared.index_override.push_back(64);
  wzl("80 WZL frames sharing one record", shared);
  fixture::WzlLibrary counted;
  counted.frames = {raw(0x103, 2, 2, {1, 2, 3, 4})};
  counted.data_count = 0x7FFFFFFF;
  wzl("WZL data file counting 0x7FFFFFFF frames", counted);
  fixture::WzlLibrary index;
  index.frames = {raw(0x103, 2, 2, {1, 2, 3, 4})};
  index.index_count = 0x7FFFFFFF;
  wzl("WZX count 0x7FFFFFFF", index);
  return out;
}

TEST_F(MemoryTest, SmallFilesStayWithin64MiBOfTheBaseline) {
  const long long base = Baseline();
  ASSERT_GT(base, 0) << "the tiny library does not export even with 8 GiB";
  const long long limit = base + 64 * kMiB;
  for (const Hostile& h : Files()) {
    size_t size = 0;
    for (const auto& [name, bytes] : h.files) {
      dir_.Write(name, bytes);
      size += bytes.size();
    }
    ASSERT_LE(size, 1024u) << h.name;
    for (const std::vector<std::string>& opts :
         {std::vector<std::string>{}, {"--format=bmp"}, {"--format=jpg"}, {"--gif=x.gif"}}) {
      std::vector<std::string> args = opts;
      args.push_back(h.lib);
      const fixture::RunResult r = Limited(limit, args);
      const std::string what = h.name + " " + (opts.empty() ? "" : opts[0]);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status;
      EXPECT_EQ(r.out.find("out of memory"), std::string::npos) << what << ": " << r.out;
      EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << what << ": " << r.err;
      EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << what << ": " << r.err;
    }
  }
  RecordProperty("baseline_mib", static_cast<int>(base / kMiB));
}

}  // namespace

// A frame whose pixels cannot be allocated on a worker thread (two CPUs)
// ends the run as an allocation failure always has: the frames before it
// exported, its progress line, the out-of-memory line, status 1, and no
// file of a later frame left behind (they may have been written ahead).
TEST_F(MemoryTest, AFrameThatCannotBeAllocatedOnAWorkerEndsWithTheOutOfMemoryLine) {
  if (second_cpu_.empty()) GTEST_SKIP() << "two CPUs are needed for a worker thread";
  const std::string cpus = cpu_ + "," + second_cpu_;
  const long long base = Baseline(cpus);
  ASSERT_GT(base, 0) << "the tiny library does not export even with 8 GiB";
  // 256 MiB of pixels, decodable from the data stored, against a limit
  // 128 MiB above what a tiny library needs.
  fixture::CrystalFrame huge;
  huge.width = huge.height = 8192;
  {
    const Bytes clear(size_t{8192} * 8192 * 4, 0);
    huge.stored = codec::GzipCompress(clear.data(), clear.size());
  }
  fixture::CrystalLib lib;
  lib.frames = {e2e::Solid(2, 2, e2e::kRed), huge};
  for (int i = 0; i < 6; ++i) lib.frames.push_back(e2e::Solid(3, 2, e2e::kGreen));
  WriteLib("x.lib", lib);
  const fixture::RunResult r = Limited(base + 128 * kMiB, {"--output=out", "x.lib"}, cpus);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, e2e::Lines({"文件共包含8帧，导出范围为: 00000-00007", "    0. 导出 00000.png (2 x 2) ......",
                               "    1. 导出 00001.png (8192 x 8192) ......", "runtime error: out of memory"}));
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"00000.png"});
}
