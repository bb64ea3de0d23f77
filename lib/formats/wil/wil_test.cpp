// The WIL reader on pairs written by the fixture writer: header and palette,
// frames bottom-up through the file's palette, and every count or position
// the files cannot hold as an error value or a damaged frame.
#include "formats/wil/wil.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "frames.h"
#include "library/open.h"
#include "library/decode.h"
#include "testing.h"

namespace wil {
namespace {

using fixture::WilFrame;
using fixture::WilLibrary;

library::Outcome<std::unique_ptr<library::LibFile>> Load(const fixture::WilFiles& f) {
  return LoadWixWilFromBytes(base::ByteView::Adopt(std::vector<uint8_t>(f.wix)),
                             base::ByteView::Adopt(std::vector<uint8_t>(f.wil)));
}

const WilLib& AsWil(const std::unique_ptr<library::LibFile>& f) {
  return dynamic_cast<const WilLib&>(*f);
}

// R, G, B, A of TestPalette's entry i, 0 transparent.
std::vector<uint8_t> Entry(uint8_t i) {
  if (i == 0) return {0, 0, 0, 0};
  return {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), i, 255};
}

TEST(WilTest, FramesAreBottomUpThroughTheFilesPalette) {
  // 3 x 2 (a width no real file has: rows are not padded), top row 1 2 3.
  const std::vector<uint8_t> top_down = {1, 2, 3, 0, 200, 255};
  WilLibrary lib;
  lib.frames = {WilFrame{3, 2, -4, 7, fixture::BottomUp(top_down, 3), {}},
                WilFrame{1, 1, 0, 0, {9}, {}},  // a placeholder
                WilFrame{0, 0, 5, 5, {}, {}}};
  lib.index_override = {std::nullopt, std::nullopt, std::nullopt, 0};  // a fourth entry of 0
  auto r = Load(fixture::BuildWil(lib));
  ASSERT_TRUE(r.ok()) << r.error().text;
  const WilLib& wil = AsWil(r.value());
  EXPECT_EQ(wil.GetTotal(), 4);
  EXPECT_EQ(wil.Signature.substr(0, 10), "#ILIB v1.0");
  EXPECT_EQ(wil.ColorCount, 256);
  EXPECT_EQ(wil.GetImage(3), nullptr);
  EXPECT_EQ(wil.GetImage(-1), nullptr);
  EXPECT_EQ(wil.GetImage(4), nullptr);

  const library::LibImage* f = wil.GetImage(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetOffsetX(), -4);
  EXPECT_EQ(f->GetOffsetY(), 7);
  std::vector<uint8_t> rgba, want;
  ASSERT_TRUE(library::DecodeRGBA(*f, rgba).ok());
  for (uint8_t i : top_down) {
    const auto e = Entry(i);
    want.insert(want.end(), e.begin(), e.end());
  }
  EXPECT_EQ(rgba, want);
  // The paletted image agrees, row for row.
  auto stored = testsupport::StoredImage(*f);
  const image::Paletted* img = stored->AsPaletted();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->IndexAt(0, 0), 1);
  EXPECT_EQ(img->IndexAt(2, 1), 255);
  EXPECT_EQ(img->palette().rgba(0).a, 0);
  EXPECT_EQ(img->palette().rgba(200).r, 200 * 7 % 256 * 0x101);

  ASSERT_TRUE(library::DecodeRGBA(*wil.GetImage(1), rgba).ok());
  EXPECT_EQ(rgba, Entry(9));
  ASSERT_TRUE(library::DecodeRGBA(*wil.GetImage(2), rgba).ok());
  EXPECT_TRUE(rgba.empty());
  EXPECT_TRUE(wil.GetImage(2)->Empty());
}

TEST(WilTest, BrokenFilesAreErrorValues) {
  WilLibrary good;
  good.frames = {WilFrame{2, 2, 0, 0, {1, 2, 3, 4}, {}}};
  const fixture::WilFiles files = fixture::BuildWil(good);
  struct Case {
    const char* name;
    fixture::WilFiles files;
    std::string error;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, auto change, const char* error) {
    WilLibrary lib = good;
    change(lib);
    cases.push_back({name, fixture::BuildWil(lib), error});
  };
  with("index count past its entries", [](WilLibrary& l) { l.index_count = 2; },
       "index counts 2 entries but holds 1");
  with("huge index count", [](WilLibrary& l) { l.index_count = 0x7FFFFFFF; },
       "index counts 2147483647 entries but holds 1");
  with("negative index count", [](WilLibrary& l) { l.index_count = -1; },
       "index counts -1 entries but holds 1");
  with("colour count 0", [](WilLibrary& l) { l.color_count = 0; },
       "unexpected palette header: 0 colours in 1024 bytes");
  with("palette size not 4 a colour", [](WilLibrary& l) { l.palette_size = 768; },
       "unexpected palette header: 256 colours in 768 bytes");
  with("palette past the end", [](WilLibrary& l) {
    l.palette = std::vector<uint8_t>(16, 0);
    l.frames.clear();
    l.color_count = 256;
    l.palette_size = 1024;
  }, "unexpected palette header: 256 colours in 1024 bytes");
  cases.push_back({"short index", {std::vector<uint8_t>(47), files.wil},
                   "truncated index header (47 of 48 bytes)"});
  cases.push_back({"short data", {files.wix, std::vector<uint8_t>(files.wil.begin(), files.wil.begin() + 55)},
                   "data file too short for its header (55 of 56 bytes)"});
  for (const Case& c : cases) {
    auto r = Load(c.files);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text, c.error) << c.name;
  }
}

TEST(WilTest, RecordsTheFileCannotHoldCostOnlyTheirFrame) {
  WilLibrary lib;
  lib.frames = {WilFrame{2, 2, 0, 0, {1, 2, 3, 4}, {}}, WilFrame{4, 4, 0, 0, {1, 2, 3}, {}},
                WilFrame{-2, 3, 0, 0, {}, {}}};
  lib.index_override = {std::nullopt, std::nullopt, std::nullopt, 1 << 30, -8};
  fixture::WilFiles files = fixture::BuildWil(lib);
  auto r = Load(files);
  ASSERT_TRUE(r.ok()) << r.error().text;
  const WilLib& wil = AsWil(r.value());
  const std::string size = std::to_string(files.wil.size());
  const std::string second_at = std::to_string(wil.ImageOffsets[1] + 8);
  const std::string want[] = {
      "",
      "16 pixels at " + second_at + " run past the end of the data file (" + size + " bytes)",
      "negative size -2x3",
      "record header at 1073741824 lies outside the data file (" + size + " bytes)",
      "record header at -8 lies outside the data file (" + size + " bytes)",
  };
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < 5; ++i) {
    const auto* f = dynamic_cast<const WilImage*>(wil.GetImage(static_cast<int64_t>(i)));
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->Damage, want[i]) << i;
    const base::Status st = library::DecodeRGBA(*f, rgba);
    EXPECT_EQ(st.ok(), want[i].empty()) << i;
    if (!st.ok()) {
      EXPECT_EQ(st->text, want[i]);
    }
    EXPECT_TRUE(testsupport::StoredImage(*f) != nullptr);  // never crashes, whatever the record
  }
}

TEST(WilTest, PathLoaderReturnsFileSystemErrors) {
  fixture::TempDir dir;
  WilLibrary lib;
  lib.frames = {WilFrame{2, 1, 0, 0, {5, 6}, {}}};
  const fixture::WilFiles files = fixture::BuildWil(lib);
  dir.Write("a.wil", files.wil);
  dir.Write("a.WIX", files.wix);
  auto r = library::OpenFiles(Row(), dir / "a.wil", dir / "a.WIX", library::Reading::kClient, library::Silent());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().lib->GetTotal(), 1);
  // The client reading names the library whose index is missing.
  auto missing = library::OpenFiles(Row(), dir / "a.wil", dir / "b.wix", library::Reading::kClient, library::Silent());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, dir / "a.wil" + ": open " + (dir / "b.wix") + ": no such file or directory");
}

}  // namespace
}  // namespace wil
