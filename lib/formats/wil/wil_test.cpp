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
#include "zuncolor/palette.h"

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

std::vector<uint8_t> Colours(std::initializer_list<uint8_t> indexes) {
  std::vector<uint8_t> rgba;
  for (uint8_t i : indexes) {
    const auto e = Entry(i);
    rgba.insert(rgba.end(), e.begin(), e.end());
  }
  return rgba;
}

std::vector<uint8_t> Decoded(const library::LibImage& f) {
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(library::DecodeRGBA(f, rgba).ok());
  return rgba;
}

// Through the table's writer: the original's palette and headers, records
// of W x H indexes bottom-up and unpadded, colours to the nearest entry
// with index 0 for transparent pixels alone; an unedited library whose
// records come back as pixels is the same file byte for byte.
TEST(WilWriter, PaletteHeadersAndRecordsComeBackByteForByte) {
  WilLibrary lib;
  lib.frames = {WilFrame{3, 2, -4, 7, fixture::BottomUp({1, 2, 3, 0, 200, 255}, 3), {}},
                WilFrame{1, 1, 0, 0, {9}, {}}, WilFrame{0, 0, 5, 5, {}, {}}};
  lib.index_header.assign(44, 0x11);
  const fixture::WilFiles files = fixture::BuildWil(lib);
  auto r = Load(files);
  ASSERT_TRUE(r.ok()) << r.error().text;
  const library::LibFile& was = *r.value();

  library::WriterOptions options;
  options.keep = was.GetContainer();
  EXPECT_EQ(options.keep.palette, fixture::TestPalette());
  std::unique_ptr<library::LibWriter> w = Row().writer(3, options);
  for (int64_t i = 0; i < 3; ++i) {
    const library::LibImage& f = *was.GetImage(i);
    const std::vector<uint8_t> rgba = f.HasPixels() ? Decoded(f) : std::vector<uint8_t>{};
    library::FrameIn in;
    in.width = f.GetWidth(), in.height = f.GetHeight(), in.offset_x = f.GetOffsetX(), in.offset_y = f.GetOffsetY();
    in.rgba = rgba.empty() ? nullptr : rgba.data();
    auto e = w->Encode(in);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.value().changes.Total(), 0) << i;
    ASSERT_TRUE(w->Add(in, e.value().stored).ok());
  }
  auto out = w->Finish();
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_EQ(out.value().data, files.wil);
  EXPECT_EQ(out.value().index, files.wix);
}

TEST(WilWriter, WithoutAPaletteTheGamesAndWhatCannotBeHeldIsCounted) {
  std::unique_ptr<library::LibWriter> w = Row().writer(1, {});
  // 5 x 1: a width no real file has, stored without padding.
  std::vector<uint8_t> rgba = {0, 0, 0, 0, 255, 255, 255, 255, 10, 200, 30, 255, 0, 0, 0, 255, 90, 90, 90, 60};
  library::FrameIn in;
  in.width = 5, in.height = 1, in.rgba = rgba.data();
  auto e = w->Encode(in);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().stored.size(), 5u);
  EXPECT_EQ(e.value().stored[0], 0);
  EXPECT_NE(e.value().stored[3], 0);  // opaque black stays visible
  EXPECT_EQ(e.value().stored[4], 0);  // alpha 60: transparent
  EXPECT_EQ(e.value().changes.partial_alpha, 1);
  EXPECT_EQ(e.value().changes.on_transparent, 1);
  ASSERT_TRUE(w->Add(in, e.value().stored).ok());
  auto out = w->Finish();
  ASSERT_TRUE(out.ok());
  const std::vector<uint8_t>& d = out.value().data;
  EXPECT_EQ(std::string(d.begin(), d.begin() + 10), "#ILIB v1.0");
  EXPECT_EQ(std::string(out.value().index.begin(), out.value().index.begin() + 10), "#INDX v1.0");
  auto lib = LoadWixWilFromBytes(base::ByteView::Adopt(std::vector<uint8_t>(out.value().index)),
                                 base::ByteView::Adopt(std::vector<uint8_t>(d)));
  ASSERT_TRUE(lib.ok()) << lib.error().text;
  const image::RGBA16 white = zuncolor::GamePalette().rgba(e.value().stored[1]);
  EXPECT_EQ(white.r >> 8, 255);
  const std::vector<uint8_t> got = Decoded(*lib.value()->GetImage(0));
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 8), std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8));
  EXPECT_EQ(got[15], 255);
  EXPECT_EQ(got[19], 0);
}

// Written over an old pair: its data file is the new one's start (its
// palette the one new frames are mapped to), so beside the old index the
// new data file reads as before; a record of a library with other colours
// is not copied.
TEST(WilWriter, OverAnOldPairTheNewDataFileStillReadsAsBeforeBesideTheOldIndex) {
  WilLibrary lib;
  lib.frames = {WilFrame{2, 1, 1, 1, {4, 5}, {}}, WilFrame{1, 1, 2, 2, {6}, {}}};
  const fixture::WilFiles files = fixture::BuildWil(lib);
  auto r = Load(files);
  ASSERT_TRUE(r.ok());
  const library::LibFile& was = *r.value();
  library::WriterOptions options;
  options.base = &was;
  options.keep.palette.assign(1024, 0);  // the base's palette wins
  std::unique_ptr<library::LibWriter> w = Row().writer(3, options);
  ASSERT_TRUE(w->AddRecord(*was.GetImage(0)).ok());
  const std::vector<uint8_t> px = Colours({77, 0});
  library::FrameIn in;
  in.width = 2, in.height = 1, in.rgba = px.data();
  auto e = w->Encode(in);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().stored, (std::vector<uint8_t>{77, 0}));
  ASSERT_TRUE(w->Add(in, e.value().stored).ok());
  ASSERT_TRUE(w->AddRecord(*was.GetImage(1), std::pair<int64_t, int64_t>{-1, -2}).ok());
  auto out = w->Finish();
  ASSERT_TRUE(out.ok());
  const std::vector<uint8_t>& d = out.value().data;
  std::vector<uint8_t> start(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(files.wil.size()));
  std::vector<uint8_t> old_with_count = files.wil;
  old_with_count[44] = 3;
  EXPECT_EQ(start, old_with_count);

  auto before = Load({files.wix, d});
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(before.value()->GetTotal(), 2);
  for (int64_t i = 0; i < 2; ++i) EXPECT_EQ(Decoded(*before.value()->GetImage(i)), Decoded(*was.GetImage(i)));
  auto after = Load({out.value().index, d});
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after.value()->GetTotal(), 3);
  EXPECT_EQ(Decoded(*after.value()->GetImage(0)), Colours({4, 5}));
  EXPECT_EQ(Decoded(*after.value()->GetImage(1)), px);
  EXPECT_EQ(Decoded(*after.value()->GetImage(2)), Colours({6}));
  EXPECT_EQ(after.value()->GetImage(2)->GetOffsetY(), -2);

  WilLibrary grey = lib;
  grey.palette = std::vector<uint8_t>(1024, 0x40);
  auto other = Load(fixture::BuildWil(grey));
  ASSERT_TRUE(other.ok());
  std::unique_ptr<library::LibWriter> w2 = Row().writer(1, options);
  EXPECT_FALSE(w2->CanKeep(*other.value()->GetImage(0)));
  EXPECT_TRUE(w2->CanKeep(*was.GetImage(0)));
  EXPECT_FALSE(w2->AddRecord(*other.value()->GetImage(0)).ok());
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
