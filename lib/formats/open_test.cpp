// Opening libraries by name: recognition by content and extension, partner
// files of any extension case, and every failure as an error value.
#include "open_for_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "formats/crystal/crystal.h"
#include "fixture.h"
#include "formats/wzl/wzl.h"
#include "frames.h"
#include "library/decode.h"
#include "testing.h"

namespace formats {
namespace {

std::vector<uint8_t> CrystalBytes(uint32_t version) {
  fixture::CrystalLib lib;
  lib.version = version;
  lib.frames = {fixture::SolidFrame(2, 3, 1, -1, 0x10, 0x20, 0x30, 0xFF)};
  return fixture::BuildCrystal(lib);
}

fixture::WzlFiles WzlBytes() {
  fixture::WzlLibrary lib;
  lib.frames = {fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4})};
  return fixture::BuildWzl(lib);
}

TEST(LibOpenTest, LibraryNames) {
  for (const char* yes : {"a.lib", "A.LIB", "x/y.Wzl", "Hair.wil", "b.WIL"}) EXPECT_TRUE(library::IsLibraryName(yes, Builtin())) << yes;
  for (const char* no : {"a.wzx", "a.WIX", "lib", "a.png", ".lib", "a.lib.txt", "dir/"})
    EXPECT_FALSE(library::IsLibraryName(no, Builtin())) << no;
}

TEST(LibOpenTest, CrystalByContentWhateverTheName) {
  fixture::TempDir dir;
  dir.Write("v2.lib", CrystalBytes(2));
  dir.Write("v3.dat", CrystalBytes(3));  // content tells, not the name
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {{"v2.lib", "Crystal v2"}, {"v3.dat", "Crystal v3"}};
  for (const Case& c : cases) {
    auto r = OpenLibrary(dir / c.name);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.value().format, Format::kCrystal);
    EXPECT_EQ(r.value().kind, c.kind);
    EXPECT_EQ(r.value().path, dir / c.name);
    EXPECT_EQ(r.value().index_path, "");
    ASSERT_EQ(r.value().lib->GetTotal(), 1);
    EXPECT_EQ(r.value().lib->GetImage(0)->GetOffsetY(), -1);
  }
}

TEST(LibOpenTest, PairsFoundWhateverTheCaseOfTheirExtensions) {
  fixture::TempDir dir;
  const fixture::WzlFiles files = WzlBytes();
  struct Case {
    const char* data;
    const char* index;
    const char* open;  // the name given
  } cases[] = {
      {"a.wzl", "a.wzx", "a.wzl"}, {"b.wzl", "b.WZX", "b.wzl"}, {"c.WZL", "c.wzx", "c.wzx"},
      {"d.Wzl", "d.wZx", "d.Wzl"}, {"e.wzl", "e.wzx", "e.wzx"},
  };
  for (const Case& c : cases) {
    dir.Write(c.data, files.wzl);
    dir.Write(c.index, files.wzx);
    auto r = OpenLibrary(dir / c.open);
    ASSERT_TRUE(r.ok()) << c.open << ": " << r.error().text;
    EXPECT_EQ(r.value().format, Format::kWzl) << c.open;
    EXPECT_EQ(r.value().path, dir / c.data) << c.open;
    EXPECT_EQ(r.value().index_path, dir / c.index) << c.open;
    EXPECT_EQ(r.value().lib->GetTotal(), 1) << c.open;
  }
  // The partner that keeps the case of the name given wins over another spelling.
  dir.Write("f.wzl", files.wzl);
  dir.Write("f.WZX", files.wzx);
  dir.Write("f.wzx", files.wzx);
  auto r = OpenLibrary(dir / "f.wzl");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().index_path, dir / "f.wzx");
}

TEST(LibOpenTest, WilByItsHeaderAndWzlLayoutUnderWilNames) {
  fixture::TempDir dir;
  fixture::WilLibrary wil;
  wil.frames = {fixture::WilFrame{2, 1, 3, 4, {7, 8}, {}}};
  const fixture::WilFiles files = fixture::BuildWil(wil);
  dir.Write("Hair.wil", files.wil);
  dir.Write("Hair.WIX", files.wix);
  wil.signature = "no signature";  // the palette header still tells
  const fixture::WilFiles plain = fixture::BuildWil(wil);
  dir.Write("plain.wil", plain.wil);
  dir.Write("plain.wix", plain.wix);
  // spritedump reads .wil names with the WZL layout; so does this.
  const fixture::WzlFiles wzl = WzlBytes();
  dir.Write("old.wil", wzl.wzl);
  dir.Write("old.wix", wzl.wzx);
  struct Case {
    const char* open;
    Format format;
    const char* kind;
    const char* data;
    const char* index;
  } cases[] = {
      {"Hair.wil", Format::kWil, "WIL", "Hair.wil", "Hair.WIX"},
      {"Hair.WIX", Format::kWil, "WIL", "Hair.wil", "Hair.WIX"},
      {"plain.wil", Format::kWil, "WIL", "plain.wil", "plain.wix"},
      {"old.wil", Format::kWzl, "WZL", "old.wil", "old.wix"},
  };
  for (const Case& c : cases) {
    auto r = OpenLibrary(dir / c.open);
    ASSERT_TRUE(r.ok()) << c.open << ": " << r.error().text;
    EXPECT_EQ(r.value().format, c.format) << c.open;
    EXPECT_EQ(r.value().kind, c.kind) << c.open;
    EXPECT_EQ(r.value().path, dir / c.data) << c.open;
    EXPECT_EQ(r.value().index_path, dir / c.index) << c.open;
    ASSERT_EQ(r.value().lib->GetTotal(), 1);
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(library::DecodeRGBA(*r.value().lib->GetImage(0), rgba).ok()) << c.open;
  }
}

TEST(LibOpenTest, ClientWzlPairsSayTheirKind) {
  fixture::TempDir dir;
  fixture::WzlLibrary lib;
  lib.frames = {fixture::ClientWzlFrame(5, 3, 2, std::vector<uint8_t>(12, 0x11), true)};
  const fixture::WzlFiles files = fixture::BuildWzl(lib);
  dir.Write("c.wzl", files.wzl);
  dir.Write("c.wzx", files.wzx);
  auto r = OpenLibrary(dir / "c.wzl");
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.value().kind, "WZL (client)");
  const auto& f = dynamic_cast<const wzl::WzlImage&>(*r.value().lib->GetImage(0));
  EXPECT_EQ(f.Profile, wzl::Profile::kClient);
}

TEST(LibOpenTest, FramesDecodeOnSeveralThreadsAtOnce) {
  fixture::TempDir dir;
  std::vector<uint8_t> px(37 * 23 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 13 + i / 97);
  fixture::CrystalLib crystal;
  for (int i = 0; i < 6; ++i) {
    fixture::CrystalFrame f;
    f.width = 37;
    f.height = 23;
    f.bgra = px;
    f.bgra[static_cast<size_t>(i)] = 0;
    crystal.frames.push_back(f);
  }
  dir.Write("c.lib", fixture::BuildCrystal(crystal));
  fixture::WzlLibrary wzl;
  for (int i = 0; i < 6; ++i)
    wzl.frames.push_back(fixture::ClientWzlFrame(i % 2 ? 5 : 6, 37, 23, px, i < 3));
  const fixture::WzlFiles w = fixture::BuildWzl(wzl);
  dir.Write("w.wzl", w.wzl);
  dir.Write("w.wzx", w.wzx);
  fixture::WilLibrary wil;
  for (int i = 0; i < 6; ++i)
    wil.frames.push_back(fixture::WilFrame{37, 23, 0, 0, std::vector<uint8_t>(px.begin(), px.begin() + 37 * 23), {}});
  const fixture::WilFiles l = fixture::BuildWil(wil);
  dir.Write("l.wil", l.wil);
  dir.Write("l.wix", l.wix);
  for (const char* name : {"c.lib", "w.wzl", "l.wil"}) {
    auto r = OpenLibrary(dir / name);
    ASSERT_TRUE(r.ok()) << r.error().text;
    const library::LibFile& lib = *r.value().lib;
    std::vector<std::vector<uint8_t>> want(6);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(library::DecodeRGBA(*lib.GetImage(i), want[i]).ok());
    std::vector<std::thread> threads;
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        std::vector<uint8_t> out;
        for (int k = 0; k < 60; ++k) {
          const int i = (k + t) % 6;
          if (!library::DecodeRGBA(*lib.GetImage(i), out).ok() || out != want[static_cast<size_t>(i)])
            ++mismatches[static_cast<size_t>(t)];
        }
      });
    for (auto& t : threads) t.join();
    for (int m : mismatches) EXPECT_EQ(m, 0) << name;
  }
}

TEST(LibOpenTest, FailuresAreErrorValuesNamingTheFile) {
  fixture::TempDir dir;
  const fixture::WzlFiles files = WzlBytes();
  dir.Write("Hair.wil", files.wzl);
  dir.Write("lone.WZX", files.wzx);
  dir.Write("other.png", {1, 2, 3, 4, 5, 6, 7, 8});
  dir.Write("short.lib", {2, 0, 0});
  dir.Write("v9.lib", {9, 0, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> cut = CrystalBytes(2);
  cut.resize(cut.size() - 3);
  dir.Write("cut.lib", cut);
  dir.Write("tiny.wzl", {1, 2, 3});
  dir.Write("tiny.wzx", files.wzx);
  dir.Write("noidx.wzl", files.wzl);
  dir.Write("noidx.wzx", {0, 0});
  std::vector<uint8_t> big = files.wzx;
  big[47] = 0x7F;  // 2 billion entries in a few bytes
  dir.Write("big.wzl", files.wzl);
  dir.Write("big.wzx", big);
  struct Case {
    std::string name, error;
  } cases[] = {
      {"Hair.wil", "Hair.wil: index file Hair.wix not found (also tried any case of .wix)"},
      {"lone.WZX", "lone.WZX: data file lone.WZL not found (also tried any case of .wzl)"},
      {"missing.lib", "open " + (dir / "missing.lib") + ": no such file or directory"},
      {"Hair.WIX", "open " + (dir / "Hair.WIX") + ": no such file or directory"},  // its data file is there
      {"other.png", "other.png: unknown library format (not Crystal, WZL or WIL)"},
      {"short.lib", "short.lib: truncated Crystal header (3 of 8 bytes)"},
      {"v9.lib", "v9.lib: the header's version (at byte 0) is 9, where a Crystal library has 2 or 3"},
      {"cut.lib", "cut.lib: record 0's pixel data (47 bytes at byte 29) run past the end of the file"},
      {"tiny.wzl", "tiny.wzl: truncated WZL header (3 of 64 bytes)"},
      {"noidx.wzl", "noidx.wzx: truncated index header (2 of 48 bytes)"},
      {"big.wzl", "big.wzx: index counts 2130706433 entries but holds 1"},
  };
  for (const Case& c : cases) {
    auto r = OpenLibrary(dir / c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    const std::string want = c.error.rfind("open ", 0) == 0 ? c.error : dir / c.error;
    EXPECT_EQ(r.error().text.substr(0, want.size()), want) << c.name;
  }
  auto d = OpenLibrary(dir.path());
  ASSERT_FALSE(d.ok());
}

}  // namespace
}  // namespace formats

namespace formats {
namespace {

// Every format of the table that has a writer writes what its own reader
// reads back: the sample's frames, pixels and offsets, empty records kept.
TEST(Writers, EveryWriterWritesWhatItsReaderReadsBack) {
  const fixture::CrystalLib sample = fixture::SampleLibrary();
  int writers = 0;
  for (const library::Format& f : Builtin()) {
    if (f.writer == nullptr) continue;
    ++writers;
    std::unique_ptr<library::LibWriter> w = f.writer(sample.frames.size(), library::WriterOptions{});
    std::vector<std::vector<uint8_t>> rgba;
    std::vector<int64_t> changed;  // pixels the format could not hold as they are
    for (const fixture::CrystalFrame& c : sample.frames) {
      rgba.push_back(c.bgra);
      for (size_t i = 0; i + 3 < rgba.back().size(); i += 4) std::swap(rgba.back()[i], rgba.back()[i + 2]);
      library::FrameIn in;
      in.width = c.width, in.height = c.height, in.offset_x = c.offset_x, in.offset_y = c.offset_y;
      in.rgba = rgba.back().empty() ? nullptr : rgba.back().data();
      auto stored = w->Encode(in);
      ASSERT_TRUE(stored.ok()) << f.name << ": " << stored.error().text;
      changed.push_back(stored.value().changes.Total());
      ASSERT_TRUE(w->Add(in, stored.value().stored).ok()) << f.name;
    }
    auto files = w->Finish();
    ASSERT_TRUE(files.ok()) << f.name << ": " << files.error().text;
    library::BytesFiles bytes(base::ByteView::Adopt(std::move(files.value().data)),
                              base::ByteView::Adopt(std::move(files.value().index)));
    auto lib = f.open(bytes, library::OpenOptions{});
    ASSERT_TRUE(lib.ok()) << f.name << ": " << lib.error().text;
    ASSERT_EQ(lib.value()->GetTotal(), static_cast<int64_t>(sample.frames.size())) << f.name;
    for (size_t i = 0; i < sample.frames.size(); ++i) {
      const library::LibImage* frame = lib.value()->GetImage(static_cast<int64_t>(i));
      const fixture::CrystalFrame& c = sample.frames[i];
      ASSERT_NE(frame, nullptr) << f.name << " " << i;
      EXPECT_EQ(frame->GetOffsetX(), c.offset_x) << f.name << " " << i;
      EXPECT_EQ(frame->GetOffsetY(), c.offset_y) << f.name << " " << i;
      if (!frame->HasPixels()) continue;
      std::vector<uint8_t> got;
      ASSERT_TRUE(library::DecodeRGBA(*frame, got).ok()) << f.name << " " << i;
      // What the writer holds exactly comes back exactly; what it changed, it
      // said, pixel for pixel.
      if (changed[i] == 0) {
        EXPECT_EQ(got, rgba[i]) << f.name << " " << i;
      } else {
        ASSERT_EQ(got.size(), rgba[i].size()) << f.name << " " << i;
        int64_t differ = 0;
        for (size_t k = 0; k < got.size(); k += 4) differ += std::memcmp(&got[k], &rgba[i][k], 4) != 0;
        EXPECT_EQ(differ, changed[i]) << f.name << " " << i;
      }
    }
  }
  EXPECT_GT(writers, 0);
}

}  // namespace
}  // namespace formats
