// spritekit on hostile and broken input: each case writes its files, runs
// one command, and checks the exit status, what standard error says and
// what is (and is not) left on disk. Outside the sanitizer builds every case
// runs a second time under an address-space limit of the program's baseline
// plus 64 MiB (prlimit, one CPU, one malloc arena): whatever a small file
// claims, it never costs more than that.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/sink.h"
#include "codec/compress.h"
#include "codec/encode.h"
#include "kit_test.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SPRITEKIT_SHADOW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SPRITEKIT_SHADOW 1
#endif
#endif

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr long long kMiB = 1 << 20;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A PNG of w x h opaque pixels, from our own writer.
Bytes Png(size_t w, size_t h) {
  std::vector<uint8_t> rgba(w * h * 4, 200), out;
  base::MemorySink sink(out);
  EXPECT_TRUE(codec::EncodePNGRGBA(rgba.data(), w, h, sink).ok());
  return out;
}

// The same PNG claiming another size in its header (its CRC made right).
Bytes Claiming(Bytes png, uint32_t w, uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    png[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t k = 12; k < 29; ++k) {
    crc ^= png[k];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// A Crystal frame that claims w x h but stores only a few bytes of gzip.
CrystalFrame Claims(uint16_t w, uint16_t h, int16_t ox = 0, int16_t oy = 0) {
  CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.stored = codec::GzipCompress(nullptr, 0);
  return f;
}

CrystalFrame Small(int16_t ox = 0, int16_t oy = 0) {
  return fixture::SolidFrame(3, 2, ox, oy, 10, 20, 30, 255);
}

// Two libraries of one 2x2 frame each (128 bytes apiece), at +32767 and at
// -32768: drawn together they span 65537 x 65537 pixels.
void FarApartLayers(const std::string& dir) {
  for (const auto& [name, at] : {std::pair{"a.lib", int16_t{32767}}, std::pair{"b.lib", int16_t{-32768}}}) {
    CrystalLib lib;
    lib.frames = {fixture::SolidFrame(2, 2, at, at, 10, 20, 30, 255)};
    fixture::WriteFile(dir + "/" + name, fixture::BuildCrystal(lib));
  }
}
const char* const kFarApart =
    "a.lib: frame 0: drawn with its layers: the common canvas of 65537x65537 is too large (at most 268435456 "
    "pixels)";

struct Case {
  const char* name;
  std::function<void(const std::string& dir)> setup;
  std::vector<std::string> args;
  int status;
  std::string err;                        // a part of standard error; one ending in a newline
                                          // is the whole of it, with nothing on standard output
  std::vector<std::string> absent;        // files that must not exist afterwards
  std::map<std::string, std::string> kept;  // files whose content must be exactly this
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void Put(const std::string& dir, const std::string& name, const Bytes& bytes) {
  stdfs::create_directories(stdfs::path(dir + "/" + name).parent_path());
  fixture::WriteFile(dir + "/" + name, bytes);
}

const Case kCases[] = {
    // ---- pack: what frames.json claims ---------------------------------------
    {"pack an index of 2^63-1",
     [](const std::string& d) {
       Put(d, "f/frames.json", Text(R"({"frames": [{"index": 9223372036854775807, "file": "00000.png"}]})"));
       Put(d, "f/00000.png", Png(2, 2));
     },
     {"pack", "f", "-o", "o.lib"}, 2, "f/frames.json: too many frames", {"o.lib"}, {}},
    {"pack 39 bytes that count 16 million frames",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"frame_count":16777216,"frames":[]})")); },
     {"pack", "f", "-o", "o.lib"}, 2, "frame_count says 16777216 frames but it lists 0", {"o.lib"}, {}},
    {"pack 30 bytes whose one index is 16 million",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"frames":[{"index":16777215}]})")); },
     {"pack", "f", "-o", "o.wzl"}, 2, "at most 262144 may be left out", {"o.wzl", "o.wzx"}, {}},
    {"pack a folder whose one PNG is named 16777215",
     [](const std::string& d) { Put(d, "f/16777215.png", Text("x")); },
     {"pack", "f", "-o", "o.lib"}, 2, "at most 262144 may be left out", {"o.lib"}, {}},
    {"pack a frames.json of another shape",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"frames":[{"index":"3"}]})")); },
     {"pack", "f", "-o", "o.lib"}, 2, "its index is not a whole number", {"o.lib"}, {}},
    {"pack a PNG of 69 bytes that claims 16384 x 16384",
     [](const std::string& d) { Put(d, "f/00000.png", Claiming(Png(1, 1), 16384, 16384)); },
     {"pack", "f", "-o", "o.lib"}, 1, "cannot hold 16384x16384 pixels", {"o.lib"}, {}},
    // ---- pack: only what lies in its folder ------------------------------------
    {"pack a file named outside the folder",
     [](const std::string& d) {
       Put(d, "secret.png", Png(2, 2));
       Put(d, "f/frames.json", Text(R"({"frames": [{"index": 0, "file": "../secret.png"}]})"));
     },
     {"pack", "f", "-o", "o.lib"}, 2, "names ../secret.png, which is not a file of this folder", {"o.lib"}, {}},
    {"pack a PNG that is a link out of the folder",
     [](const std::string& d) {
       Put(d, "secret.png", Png(2, 2));
       Put(d, "f/frames.json", Text(R"({"frames": [{"index": 0, "file": "00000.png"}]})"));
       ASSERT_EQ(symlink((d + "/secret.png").c_str(), (d + "/f/00000.png").c_str()), 0);
     },
     {"pack", "f", "-o", "o.lib"}, 2, "00000.png is not a regular file of the folder", {"o.lib"}, {}},
    {"pack placements that are a link out of the folder",
     [](const std::string& d) {
       Put(d, "elsewhere/00000.txt", Text("1\n2\n"));
       Put(d, "f/00000.png", Png(2, 2));
       ASSERT_EQ(symlink((d + "/elsewhere").c_str(), (d + "/f/Placements").c_str()), 0);
     },
     {"pack", "f", "-o", "o.lib"}, 2, "Placements is a link", {"o.lib"}, {}},
    {"pack a pipe named like a frame",
     [](const std::string& d) {
       Put(d, "f/frames.json", Text(R"({"frames": [{"index": 0, "file": "00000.png"}]})"));
       ASSERT_EQ(mkfifo((d + "/f/00000.png").c_str(), 0644), 0);
     },
     {"pack", "f", "-o", "o.lib"}, 2, "00000.png is not a regular file of the folder", {"o.lib"}, {}},
    // ---- pack: what it would read, there as something else than a file ----------
    // Taken for missing, each made a library of the PNG names alone, or with
    // offsets of 0, 0, and exit 0.
    {"pack a frames.json that is a pipe",
     [](const std::string& d) {
       Put(d, "f/00000.png", Png(2, 2));
       ASSERT_EQ(mkfifo((d + "/f/frames.json").c_str(), 0644), 0);
     },
     {"pack", "f", "-o", "o.lib"}, 2,
     "spritekit: f/frames.json is a pipe, socket or device, not a regular file; pack reads only the folder's own "
     "regular files\n",
     {"o.lib"}, {}},
    {"pack a frames.json that is a folder",
     [](const std::string& d) {
       Put(d, "f/00000.png", Png(2, 2));
       stdfs::create_directories(d + "/f/frames.json");
     },
     {"pack", "f", "-o", "o.wzl"}, 2,
     "spritekit: f/frames.json is a folder, not a regular file; pack reads only the folder's own regular files\n",
     {"o.wzl", "o.wzx"}, {}},
    {"pack a frames.json that is a link",
     [](const std::string& d) {
       Put(d, "elsewhere.json", Text(R"({"frames": [{"index": 0, "file": "00000.png", "offset_x": 5}]})"));
       Put(d, "f/00000.png", Png(2, 2));
       ASSERT_EQ(symlink((d + "/elsewhere.json").c_str(), (d + "/f/frames.json").c_str()), 0);
     },
     {"pack", "f", "-o", "o.wil"}, 2,
     "spritekit: f/frames.json is a link, not a regular file; pack reads only the folder's own regular files\n",
     {"o.wil", "o.wix"}, {}},
    {"pack a placements file that is a link",
     [](const std::string& d) {
       Put(d, "elsewhere.txt", Text("7\n8\n"));
       Put(d, "f/frames.json", Text(R"({"frames": [{"index": 0, "file": "00000.png"}]})"));
       Put(d, "f/00000.png", Png(2, 2));
       stdfs::create_directories(d + "/f/Placements");
       ASSERT_EQ(symlink((d + "/elsewhere.txt").c_str(), (d + "/f/Placements/00000.txt").c_str()), 0);
     },
     {"pack", "f", "-o", "o.lib"}, 2,
     "spritekit: f/Placements/00000.txt is a link, not a regular file; pack reads only the folder's own regular "
     "files\n",
     {"o.lib"}, {}},
    // ---- pack: values of frames.json no library holds ---------------------------
    {"pack a frames.json that lists an index twice",
     [](const std::string& d) {
       Put(d, "f/frames.json", Text(R"({"frames": [{"index": 0, "file": "00000.png"}, {"index": 0, "file": null}]})"));
       Put(d, "f/00000.png", Png(2, 2));
     },
     {"pack", "f", "-o", "o.lib"}, 2, "spritekit: f/frames.json: frame entry 1: index 0 is listed already, by frame entry 0\n",
     {"o.lib"}, {}},
    {"pack a WIL palette of 3 bytes",
     [](const std::string& d) {
       Put(d, "f/frames.json", Text(R"({"schema_version": 2, "format": "wil", "palette": "0000ff",
                                        "frames": [{"index": 0, "file": "00000.png"}]})"));
       Put(d, "f/00000.png", Png(4, 2));
     },
     {"pack", "f", "-o", "o.wil"}, 2,
     "spritekit: f/frames.json: palette \"0000ff\" holds 3 bytes; export writes 1024 (256 colours of B, G, R, 0)\n",
     {"o.wil", "o.wix"}, {}},
    {"pack a negative width on an empty frame",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"frames": [{"index": 0, "width": -5, "height": 0}]})")); },
     {"pack", "f", "-o", "o.wzl"}, 2, "spritekit: f/frames.json: frame 0: width -5 is not a size (0 to 65535)\n",
     {"o.wzl", "o.wzx"}, {}},
    {"pack a width of 2^63",
     [](const std::string& d) {
       Put(d, "f/frames.json",
           Text(R"({"frames": [{"index": 0, "file": "00000.png", "width": 9223372036854775808, "height": 2}]})"));
       Put(d, "f/00000.png", Png(2, 2));
     },
     {"pack", "f", "-o", "o.lib"}, 2,
     "spritekit: f/frames.json: frame 0: width 9223372036854775808 is not a size (0 to 65535)\n", {"o.lib"}, {}},
    {"pack a schema_version of -1",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"schema_version": -1, "frames": [{"index": 0}]})")); },
     {"pack", "f", "-o", "o.lib"}, 2, "spritekit: f/frames.json: schema_version -1 is not a version of frames.json (1 to 2)\n",
     {"o.lib"}, {}},
    {"pack a schema_version of 2.5",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"schema_version": 2.5, "frames": [{"index": 0}]})")); },
     {"pack", "f", "-o", "o.lib"}, 2, "spritekit: f/frames.json: schema_version 2.5 is not a version of frames.json (1 to 2)\n",
     {"o.lib"}, {}},
    {"pack a schema_version of null",
     [](const std::string& d) { Put(d, "f/frames.json", Text(R"({"schema_version": null, "frames": [{"index": 0}]})")); },
     {"pack", "f", "-o", "o.lib"}, 2, "spritekit: f/frames.json: schema_version null is not a version of frames.json (1 to 2)\n",
     {"o.lib"}, {}},
    // ---- reading libraries that claim more than they hold ----------------------
    {"an action whose frame table counts 2^31-1 frames",
     [](const std::string& d) {
       CrystalLib lib;
       lib.version = 3;
       lib.frames = {Small(), Small(1, 1)};
       lib.frame_table = {fixture::FrameEntry{1, 0, 2147483647, 0, 100, 0, 0, 0, 0, 0, 0}};
       fixture::WriteFile(d + "/t.lib", fixture::BuildCrystal(lib));
     },
     {"sheet", "t.lib", "--action", "walking", "-o", "s.png"}, 0, "", {}, {}},
    {"WZL frames of 16384 x 16384 in a thousand bytes",
     [](const std::string& d) {
       fixture::WzlLibrary lib;
       for (int i = 0; i < 6; ++i) {
         fixture::WzlFrame f = fixture::RawWzlFrame(0x105, 16384, 16384, Bytes(1055, 0x5A));
         f.size_field = 1055;
         lib.frames.push_back(f);
       }
       const fixture::WzlFiles files = fixture::BuildWzl(lib);
       fixture::WriteFile(d + "/h.wzl", files.wzl);
       fixture::WriteFile(d + "/h.wzx", files.wzx);
     },
     {"export", "h.wzl", "-o", "out"}, 1, "are too few for 16384x16384 pixels", {"out/h.wzl/00000.png"}, {}},
    {"anim of a Crystal frame that claims 16384 x 16384 beside a small one",
     [](const std::string& d) {
       CrystalLib lib;
       lib.frames = {Small(), Claims(16384, 16384, -8000, -8000)};
       fixture::WriteFile(d + "/c.lib", fixture::BuildCrystal(lib));
     },
     {"anim", "c.lib", "-o", "a.png"}, 1, "a.png: 1 frames of 3x2", {}, {}},
    {"anim of WIL records that run past the file beside a small one",
     [](const std::string& d) {
       fixture::WilLibrary lib;
       lib.frames = {fixture::WilFrame{4, 2, 0, 0, Bytes(8, 5), {}}, fixture::WilFrame{16000, 16000, -9000, 9000, Bytes(4, 5), {}}};
       const fixture::WilFiles files = fixture::BuildWil(lib);
       fixture::WriteFile(d + "/w.wil", files.wil);
       fixture::WriteFile(d + "/w.wix", files.wix);
     },
     {"anim", "w.wil", "-o", "a.png"}, 1, "a.png: 1 frames of 4x2", {}, {}},
    {"anim of WZL frames far apart whose data are damaged",
     [](const std::string& d) {
       fixture::WzlLibrary lib;
       lib.frames.push_back(fixture::ClientWzlFrame(0x5, 4, 2, Bytes(16, 0x11), true));
       for (int i = 0; i < 8; ++i) {
         fixture::WzlFrame f = fixture::ClientWzlFrame(0x5, 8, 8, Bytes(128, 0x22), true,
                                                       static_cast<int16_t>(i % 2 ? 6000 : -6000),
                                                       static_cast<int16_t>(i < 4 ? 6000 : -6000));
         f.data.resize(4);  // a zlib stream cut short
         f.size_field = 4;
         lib.frames.push_back(f);
       }
       const fixture::WzlFiles files = fixture::BuildWzl(lib);
       fixture::WriteFile(d + "/z.wzl", files.wzl);
       fixture::WriteFile(d + "/z.wzx", files.wzx);
     },
     {"anim", "z.wzl", "-o", "a.png"}, 1, "a.png: 1 frames of 4x2", {}, {}},
    // ---- layers far apart: a frame drawn from them is a canvas of 65537 x 65537 --
    {"anim --layer of frames at +32767 and -32768 into APNG",
     [](const std::string& d) { FarApartLayers(d); },
     {"anim", "a.lib", "--layer", "b.lib", "-o", "a.png"}, 1, kFarApart, {"a.png"}, {}},
    {"anim --layer of frames at +32767 and -32768 into GIF",
     [](const std::string& d) { FarApartLayers(d); },
     {"anim", "a.lib", "--layer", "b.lib", "-o", "a.gif"}, 1, kFarApart, {"a.gif"}, {}},
    {"anim --layer of frames at +32767 and -32768 into WebP",
     [](const std::string& d) { FarApartLayers(d); },
     {"anim", "a.lib", "--layer", "b.lib", "-o", "a.webp"}, 1, kFarApart, {"a.webp"}, {}},
    {"sheet --layer of frames at +32767 and -32768",
     [](const std::string& d) { FarApartLayers(d); },
     {"sheet", "a.lib", "--layer", "b.lib", "-o", "s.png"}, 1, kFarApart, {"s.png", "s.json"}, {}},
    // ---- names from options cannot leave the output ----------------------------
    {"anim naming that climbs out of the output",
     [](const std::string& d) { fixture::WriteFile(d + "/s.lib", fixture::BuildCrystal(fixture::SampleLibrary())); },
     {"anim", "s.lib", "--naming", "../../evil:1:3", "-o", "out"}, 2, "the action names files", {"evil_0.png"}, {}},
    {"a sheet named as a folder",
     [](const std::string& d) { fixture::WriteFile(d + "/s.lib", fixture::BuildCrystal(fixture::SampleLibrary())); },
     {"sheet", "s.lib", "-o", "dir/"}, 2, "-o names the sheet's file", {"dir/.png", "dir/.json"}, {}},
    {"a frame rate that is not a number",
     [](const std::string& d) { fixture::WriteFile(d + "/s.lib", fixture::BuildCrystal(fixture::SampleLibrary())); },
     {"anim", "s.lib", "--fps", "nan", "-o", "a.png"}, 2, "frames per second are a number", {"a.png"}, {}},
    {"an empty action",
     [](const std::string& d) { fixture::WriteFile(d + "/s.lib", fixture::BuildCrystal(fixture::SampleLibrary())); },
     {"anim", "s.lib", "--action", "", "-o", "a.png"}, 2, "an action has a name", {"a.png"}, {}},
    // ---- writing never goes through a link ---------------------------------------
    {"export over a frame that is a link to a file outside",
     [](const std::string& d) {
       CrystalLib lib;
       lib.frames = {Small()};
       fixture::WriteFile(d + "/s.lib", fixture::BuildCrystal(lib));
       Put(d, "outside.png", Text("precious"));
       stdfs::create_directories(d + "/out/s.lib");
       ASSERT_EQ(symlink((d + "/outside.png").c_str(), (d + "/out/s.lib/00000.png").c_str()), 0);
       ASSERT_EQ(symlink((d + "/outside.png").c_str(), (d + "/out/s.lib/frames.json").c_str()), 0);
     },
     {"export", "s.lib", "-o", "out", "--force"}, 0, "", {}, {{"outside.png", "precious"}}},
    // ---- the GIF holds what the summary says ---------------------------------------
    {"a GIF delay of 1,000,000 ms from the frame table",
     [](const std::string& d) {
       CrystalLib lib;
       lib.version = 3;
       lib.frames = {Small(), Small(1, 0)};
       lib.frame_table = {fixture::FrameEntry{1, 0, 2, 0, 1000000, 0, 0, 0, 0, 0, 0}};
       fixture::WriteFile(d + "/t.lib", fixture::BuildCrystal(lib));
     },
     {"anim", "t.lib", "--action", "walking", "--format", "gif", "-o", "g/"}, 0, "g/ActionWalking_0.gif: 2 frames of 4x2, 655350 ms each", {}, {}},
};

class HostileKitTest : public KitTestBase, public testing::WithParamInterface<Case> {};

// The least address-space limit (to 1 MiB) under which `args` succeeds on a
// tiny valid library, on one CPU; measured once per command.
long long Baseline(const std::string& dir, const std::string& command) {
  static std::map<std::string, long long> known;
  if (auto it = known.find(command); it != known.end()) return it->second;
  fixture::WriteFile(dir + "/base.lib", fixture::BuildCrystal(fixture::SampleLibrary()));
  std::vector<std::string> args;
  if (command == "export") args = {"export", "base.lib", "-o", "base_out", "--force"};
  if (command == "sheet") args = {"sheet", "base.lib", "-o", "base.png"};
  if (command == "anim") args = {"anim", "base.lib", "-o", "base_a.png"};
  if (command == "pack") {
    fixture::Run(kBin, {"export", "base.lib", "-o", "base_out", "--force", "--quiet"}, dir);
    args = {"pack", "base_out/base.lib", "-o", "base_packed.lib"};
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set)) ++cpu;
  auto ok = [&](long long bytes) {
    std::vector<std::string> a = {"--as=" + std::to_string(bytes), "--", "/usr/bin/taskset", "-c", std::to_string(cpu),
                                  "/usr/bin/env", "MALLOC_ARENA_MAX=1", kBin};
    a.insert(a.end(), args.begin(), args.end());
    return fixture::Run("/usr/bin/prlimit", a, dir).status == 0;
  };
  long long lo = 1 * kMiB, hi = 4096 * kMiB;
  if (!ok(hi)) return known[command] = -1;
  while (hi - lo > kMiB) {
    const long long mid = (lo + hi) / 2;
    (ok(mid) ? hi : lo) = mid;
  }
  return known[command] = hi;
}

TEST_P(HostileKitTest, EndsAsItShouldAndLeavesWhatItShould) {
  const Case& c = GetParam();
  c.setup(dir_.path());
  if (HasFatalFailure()) return;
  const RunResult r = Kit(c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
  if (c.err.ends_with("\n")) {
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  for (const std::string& f : c.absent) EXPECT_FALSE(stdfs::exists(dir_ / f)) << f;
  for (const auto& [f, content] : c.kept) EXPECT_EQ(ReadText(dir_ / f), content) << f;
  // Nothing half-written is left anywhere: no temporary beside any file.
  for (const auto& e : stdfs::recursive_directory_iterator(dir_.path()))
    EXPECT_FALSE(e.path().filename().string().ends_with(".part")) << e.path();
}

TEST_P(HostileKitTest, CostsNoMoreThan64MiBBeyondTheBaseline) {
#ifdef SPRITEKIT_SHADOW
  GTEST_SKIP() << "a sanitizer build reserves terabytes of address space";
#endif
  if (access("/usr/bin/prlimit", X_OK) != 0 || access("/usr/bin/taskset", X_OK) != 0)
    GTEST_SKIP() << "prlimit and taskset (util-linux) are needed";
  const Case& c = GetParam();
  const long long base = Baseline(dir_.path(), c.args[0]);
  ASSERT_GT(base, 0) << "the tiny library does not run even with 4 GiB";
  c.setup(dir_.path());
  if (HasFatalFailure()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set)) ++cpu;
  std::vector<std::string> a = {"--as=" + std::to_string(base + 64 * kMiB), "--", "/usr/bin/taskset", "-c",
                                std::to_string(cpu), "/usr/bin/env", "MALLOC_ARENA_MAX=1", kBin};
  a.insert(a.end(), c.args.begin(), c.args.end());
  const RunResult r = fixture::Run("/usr/bin/prlimit", a, dir_.path());
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_FALSE(Contains(r.err, "out of memory")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Kit, HostileKitTest, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& i) {
  std::string n = i.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// A WZL index entry past the end of its data file is one damaged frame to
// every command: info shows its damage, export counts it damaged (and
// writes no PNG for it), and convert and edit --from refuse to make a frame
// of it, leaving what they would write as it was. It was an empty frame to
// export (status 0, "0 damaged") and a blank frame to edit --from.
TEST_F(KitTestBase, AnIndexEntryPastTheDataFileIsDamagedToEveryCommand) {
  fixture::WzlLibrary lib;
  lib.frames = {fixture::RawWzlFrame(0x103, 4, 2, Bytes(8, 7)), fixture::RawWzlFrame(0x103, 4, 2, Bytes(8, 9))};
  lib.index_override = {std::nullopt, int32_t{1} << 20};
  const fixture::WzlFiles files = fixture::BuildWzl(lib);
  fixture::WriteFile(dir_ / "p.wzl", files.wzl);
  fixture::WriteFile(dir_ / "p.wzx", files.wzx);
  const std::string past =
      base::Format("record header at 1048576 lies outside the data file (%zu bytes)", files.wzl.size());
  CrystalLib target;
  target.frames = {Small()};
  const Bytes target_bytes = fixture::BuildCrystal(target);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
    std::string out;  // a part of standard output
  } cases[] = {
      {"info", {"info", "--json", "p.wzl"}, 0, "", "\"damage\": \"" + past + "\""},
      {"export", {"export", "p.wzl", "-o", "out"}, 1,
       "spritekit: p.wzl: frame 1: " + past + "\np.wzl: 2 frames: 1 picture, 0 placeholders, 1 empty, 0 absent; 1 exported, 1 damaged", ""},
      {"convert", {"convert", "p.wzl", "-o", "c.wil"}, 1, "frame 1: " + past, ""},
      {"edit --from", {"edit", "t.lib", "--from", "p.wzl"}, 1, "p.wzl: frame 1: " + past, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::WriteFile(dir_ / "t.lib", target_bytes);
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
    EXPECT_EQ(fixture::ReadBytes(dir_ / "t.lib"), target_bytes);
    EXPECT_FALSE(stdfs::exists(dir_ / "c.wil"));
    EXPECT_FALSE(stdfs::exists(dir_ / "c.wix"));
    EXPECT_FALSE(stdfs::exists(dir_ / "out/p.wzl/00001.png"));
  }
  const Json doc = ReadJson(dir_ / "out/p.wzl/frames.json");
  EXPECT_EQ(doc["frames"][1]["status"], "damaged");
  EXPECT_EQ(doc["frames"][1]["reason"], past);
  EXPECT_TRUE(doc["frames"][1]["file"].is_null());
  EXPECT_EQ(doc["frames"][0]["status"], "exported");
}

// A second export into a folder another run is writing is refused, and
// leaves that run's files alone.
TEST_F(KitTestBase, AnExportIntoAFolderBeingWrittenIsRefused) {
  fixture::WriteFile(dir_ / "s.lib", fixture::BuildCrystal(fixture::SampleLibrary()));
  stdfs::create_directories(dir_ / "out");
  // The lock as the other run holds it: an open file description's lock.
  const int fd = open((dir_ / "out/.spritekit.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  const RunResult r = Kit({"export", "s.lib", "-o", "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "out is being written by another run; wait for it to end")) << r.err;
  EXPECT_FALSE(stdfs::exists(dir_ / "out/s.lib"));
  close(fd);
  const RunResult after = Kit({"export", "s.lib", "-o", "out", "--quiet"});
  EXPECT_EQ(after.status, 0) << after.err;
}

}  // namespace
