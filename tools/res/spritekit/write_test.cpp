// Nothing is lost: an edit, a pack or a convert over an existing library
// that fails at any point of putting its files in place leaves the library
// reading exactly as before or exactly as after, never a data file and an
// index of different writes. Each write, sync and rename is made to fail in
// turn (as a full disk or a dead drive would), through the program's own
// command line run in this process, and the pair is read after each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/bytes.h"
#include "codec/encode.h"
#include "command.h"
#include "kit/convert.h"
#include "edit.h"
#include "fixture.h"
#include "formats/formats.h"
#include "game/constant/enum/enum.h"
#include "library/decode.h"
#include "library/open.h"
#include "testing.h"
#include "write.h"
#include "libraries.h"

namespace spritekit {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a library reads as: every index, with its size, offsets and pixels.
struct Frame {
  bool present = false;
  int64_t w = 0, h = 0, x = 0, y = 0;
  Bytes rgba;
  bool operator==(const Frame&) const = default;
};
using Reading = std::vector<Frame>;

Reading Read(const std::string& path) {
  auto opened = library::Open(path, formats::Builtin());
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text);
  Reading r;
  if (!opened.ok()) return r;
  const library::LibFile& lib = *opened.value().lib;
  for (int64_t i = 0; i < lib.GetTotal(); ++i) {
    Frame f;
    const library::LibImage* img = lib.GetImage(i);
    if (img != nullptr) {
      f.present = true;
      f.w = img->GetWidth(), f.h = img->GetHeight(), f.x = img->GetOffsetX(), f.y = img->GetOffsetY();
      if (img->HasPixels()) {
        EXPECT_TRUE(library::DecodeRGBA(*img, f.rgba).ok()) << path << " " << i;
      }
    }
    r.push_back(std::move(f));
  }
  return r;
}

int Kit(std::vector<std::string> args) {
  args.insert(args.begin(), "spritekit");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  base::ConsoleCapture quiet;  // its lines are not this test's business
  return Main(static_cast<int>(args.size()), argv.data());
}

Bytes Png(int w, int h, uint8_t seed) {
  Bytes rgba(static_cast<size_t>(w * h) * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 13 + seed);
  Bytes png;
  base::MemorySink sink(png);
  EXPECT_TRUE(codec::EncodePNGRGBA(rgba.data(), static_cast<size_t>(w), static_cast<size_t>(h), sink).ok());
  return png;
}

// The files of a library in `dir`, to put back before each attempt.
std::vector<std::pair<std::string, Bytes>> Files(const std::string& dir) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const auto& e : stdfs::directory_iterator(dir))
    if (e.is_regular_file()) out.emplace_back(e.path().string(), fixture::ReadBytes(e.path().string()));
  return out;
}

void Restore(const std::string& dir, const std::vector<std::pair<std::string, Bytes>>& files) {
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  for (const auto& [path, bytes] : files) {
    std::ofstream out(path, std::ios::binary);  // the lock file an edit leaves is empty
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

struct Case {
  const char* name;
  std::string library;                    // in lib/
  std::vector<std::string> args;          // @ stands for the test's folder
  // A new library in the place of the old (pack, convert --force): no data
  // file of it reads as before beside the old index, so a failure leaves
  // every old file as it was.
  bool fresh = false;
};

class Interrupted : public testing::Test {
 protected:
  static void SetUpTestSuite() { game::enums::InitTables(); }
  void TearDown() override { SetFaultHook({}); }

  std::vector<std::string> Args(const Case& c) {
    std::vector<std::string> a;
    for (std::string s : c.args) {
      if (s.starts_with("@")) s = dir_.path() + s.substr(1);
      a.push_back(s);
    }
    return a;
  }

  // Fails the k-th write, sync or rename of every attempt, k = 1, 2, ...,
  // until the write goes through.
  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string lib = dir_ / ("lib/" + c.library);
    const auto original = Files(dir_ / "lib");
    const Reading before = Read(lib);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(Kit(Args(c)), 0);
    const Reading after = Read(lib);
    ASSERT_NE(before, after);
    int as_before = 0;
    bool in_between = false;  // the data file new, the index not yet
    for (int k = 1;; ++k) {
      SCOPED_TRACE(k);
      ASSERT_LT(k, 100);
      Restore(dir_ / "lib", original);
      int calls = 0;
      SetFaultHook([&calls, k]() -> base::Status {
        if (++calls == k) return base::Error{"write: no space left on device"};
        return std::nullopt;
      });
      const int status = Kit(Args(c));
      SetFaultHook({});
      const Reading now = Read(lib);
      for (const auto& e : stdfs::directory_iterator(dir_ / "lib"))
        EXPECT_FALSE(e.path().string().ends_with(".part")) << e.path();  // no temporary left behind
      if (status == 0) {
        EXPECT_EQ(now, after);
        EXPECT_GT(calls, 0);
        break;
      }
      EXPECT_EQ(status, 1);
      ASSERT_TRUE(now == before || now == after);
      as_before += now == before;
      bool changed = false;
      for (const auto& [path, bytes] : original) changed |= fixture::ReadBytes(path) != bytes;
      in_between |= now == before && changed;
      if (c.fresh) {
        EXPECT_FALSE(changed) << "a failed write changed the old files";
      }
    }
    EXPECT_GT(as_before, 0);
    if (!c.fresh && (c.library.ends_with(".wzl") || c.library.ends_with(".wil"))) {
      EXPECT_TRUE(in_between);
    }
  }

  fixture::TempDir dir_;
};

fixture::WzlFiles ClientPair() {
  fixture::WzlLibrary lib;
  Bytes px(4 * 3 * 2);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + 1);
  lib.frames = {fixture::ClientWzlFrame(5, 4, 3, px, true, 1, 2), fixture::ClientWzlFrame(5, 4, 3, px, false, 3, 4),
                fixture::ClientWzlFrame(6, 2, 2, Bytes(12, 9), true, 5, 6)};
  return fixture::BuildWzl(lib);
}

fixture::WilFiles WilPair() {
  fixture::WilLibrary lib;
  lib.frames = {fixture::WilFrame{2, 2, 0, 0, {1, 2, 3, 4}, {}}, fixture::WilFrame{1, 1, 7, 7, {9}, {}}};
  return fixture::BuildWil(lib);
}

TEST_F(Interrupted, AnEditLeavesTheLibraryAsBeforeOrAsAfter) {
  stdfs::create_directories(dir_ / "lib");
  dir_.Write("new.png", Png(3, 5, 40));
  const fixture::WzlFiles wzl = ClientPair();
  dir_.Write("lib/a.wzl", wzl.wzl);
  dir_.Write("lib/a.wzx", wzl.wzx);
  Check({"WZL, a frame replaced", "a.wzl", {"edit", "@/lib/a.wzl", "--replace", "1", "@/new.png"}});
  Check({"WZL, a frame moved", "a.wzl", {"edit", "@/lib/a.wzl", "--set-offset", "2", "-9,9"}});
  stdfs::remove_all(dir_ / "lib");
  stdfs::create_directories(dir_ / "lib");
  const fixture::WilFiles wil = WilPair();
  dir_.Write("lib/b.wil", wil.wil);
  dir_.Write("lib/b.WIX", wil.wix);
  Check({"WIL, frames appended", "b.wil", {"edit", "@/lib/b.wil", "--append", "@/new.png", "@/new.png"}});
  stdfs::remove_all(dir_ / "lib");
  stdfs::create_directories(dir_ / "lib");
  dir_.Write("lib/c.lib", fixture::BuildCrystal(fixture::SampleLibrary()));
  Check({"Crystal, blank frames inserted", "c.lib", {"edit", "@/lib/c.lib", "--insert", "2", "--count", "2"}});
}

TEST_F(Interrupted, APackOrAConvertOverAPairLeavesItAsBeforeOrAsAfter) {
  stdfs::create_directories(dir_ / "lib");
  const fixture::WzlFiles wzl = ClientPair();
  dir_.Write("lib/a.wzl", wzl.wzl);
  dir_.Write("lib/a.wzx", wzl.wzx);
  ASSERT_EQ(Kit({"export", "-q", "-o", dir_ / "out", dir_ / "lib/a.wzl"}), 0);
  dir_.Write("out/a.wzl/00001.png", Png(4, 3, 90));  // one frame edited
  Check({"pack over a WZL pair", "a.wzl", {"pack", "--force", "@/out/a.wzl", "-o", "@/lib/a.wzl"}, true});
  stdfs::remove_all(dir_ / "lib");
  stdfs::create_directories(dir_ / "lib");
  const fixture::WilFiles wil = WilPair();
  dir_.Write("lib/b.wil", wil.wil);
  dir_.Write("lib/b.wix", wil.wix);
  dir_.Write("c.lib", fixture::BuildCrystal(fixture::SampleLibrary()));
  Check({"convert over a WIL pair", "b.wil", {"convert", "--force", "@/c.lib", "-o", "@/lib/b.wil"}, true});
}


// The fuzz targets make libraries in memory through the pieces the
// commands are made of: what those pieces make, without a file written,
// must be byte for byte what the commands put on disk.
TEST(MadeInMemory, IsWhatConvertAndEditWrite) {
  game::enums::InitTables();
  fixture::TempDir dir;
  dir.Write("c.lib", fixture::BuildCrystal(fixture::SampleLibrary()));
  const fixture::WzlFiles wzl = ClientPair();
  dir.Write("new.png", Png(3, 5, 40));
  for (const char* ext : {".lib", ".wzl", ".wil"}) {
    SCOPED_TRACE(ext);
    auto src = OpenLibrary(dir.path() + "/c.lib");
    ASSERT_TRUE(src.ok());
    const std::string out = dir.path() + "/mem" + ext;
    const Destination dest = DestinationFor(out);
    const WriteJob job = kit::ConvertJob(src.value(), dest, 16, false, dir.path() + "/c.lib");
    // Made first, then written by the command to compare with.
    library::WrittenFiles files;
    {
      base::ConsoleCapture quiet;
      Console console(false);
      ASSERT_EQ(MakeLibrary(dest, job, 0, "x", console, files).status, 0);
    }
    ASSERT_FALSE(stdfs::exists(out));
    ASSERT_EQ(Kit({"convert", "-q", dir.path() + "/c.lib", "-o", out}), 0);
    EXPECT_EQ(files.data, fixture::ReadBytes(out));
    if (dest.format->TwoFiles()) {
      EXPECT_EQ(files.index, fixture::ReadBytes(dest.index_path));
    }
  }

  struct EditCase {
    const char* name;
    std::vector<std::string> args;  // after the library
    EditOptions o;
  };
  EditOptions replace, offset, from;
  replace.replace = {"1", dir.path() + "/new.png"};
  offset.set_offset = {"2", "-9,9"};
  from.from = dir.path() + "/c.lib";
  from.range = "1-2";
  for (const EditCase& c : std::vector<EditCase>{
           {"a frame replaced", {"--replace", "1", dir.path() + "/new.png"}, replace},
           {"a frame moved", {"--set-offset", "2", "-9,9"}, offset},
           {"frames of another library", {"--from", dir.path() + "/c.lib", "--range", "1-2"}, from}}) {
    SCOPED_TRACE(c.name);
    dir.Write("a.wzl", wzl.wzl);
    dir.Write("a.wzx", wzl.wzx);
    EditOptions o = c.o;
    o.library = dir.path() + "/a.wzl";
    std::optional<Destination> dest;
    EditPlan plan;
    {
      auto opened = OpenLibrary(o.library);
      ASSERT_TRUE(opened.ok());
      base::ConsoleCapture quiet;
      Console console(false);
      ASSERT_EQ(PlanEdit(o, opened.value(), OpenLibrary, console, plan), 0);
      dest = DestinationOf(std::move(opened).value());
    }
    const WriteJob job = EditJob(o, plan, *dest, [](const std::string& png, Made& m) {
      const Bytes bytes = fixture::ReadBytes(png);
      DecodePng(png, bytes.data(), bytes.size(), m);
    });
    library::WrittenFiles files;
    {
      base::ConsoleCapture quiet;
      Console console(false);
      ASSERT_EQ(MakeLibrary(*dest, job, 0, "x", console, files).status, 0);
    }
    EXPECT_EQ(fixture::ReadBytes(o.library), wzl.wzl);  // nothing written yet
    std::vector<std::string> args = {"edit", "-q", o.library};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Kit(args), 0);
    EXPECT_EQ(files.data_unchanged ? wzl.wzl : files.data, fixture::ReadBytes(o.library));
    EXPECT_EQ(files.index, fixture::ReadBytes(dir.path() + "/a.wzx"));
  }
}

}  // namespace
}  // namespace spritekit
