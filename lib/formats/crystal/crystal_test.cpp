#include <gtest/gtest.h>

#include <array>

#include "base/fatal.h"
#include "codec/compress.h"
#include "codec/decompress.h"
#include "formats/crystal/crystal.h"
#include "formats/crystal/crystal_writer.h"
#include "fixture.h"
#include "frames.h"
#include "library/decode.h"
#include "testing.h"
#include "zuncolor/palette.h"

namespace crystal {
namespace {

using fixture::CrystalFrame;
using fixture::CrystalLib;

// Every case runs twice: through the path-based loader and from the bytes
// in memory, which must agree in everything.
class CrystalTest : public testing::TestWithParam<bool> {
 protected:
  // Loads `bytes` as a library file; the result or the error.
  base::Result<std::unique_ptr<LibFile>> Load(const std::vector<uint8_t>& bytes) {
    if (GetParam()) {
      const base::ByteView view = base::ByteView::Adopt(std::vector<uint8_t>(bytes));
      auto r = testsupport::LoadBytes(Row(), view);
      // Records view the one buffer the library was given.
      if (r.ok()) {
        for (const auto& img : dynamic_cast<const LibV2&>(*r.value()).Images) {
          if (!img->RawData.empty()) {
            EXPECT_EQ(img->RawData.data(), view.data() + img->RawDataOffset);
          }
        }
      }
      return r;
    }
    dir_.Write("t.lib", bytes);
    return testsupport::LoadFiles(Row(), dir_ / "t.lib");
  }
  std::unique_ptr<LibFile> MustLoad(const CrystalLib& lib) {
    auto r = Load(fixture::BuildCrystal(lib));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return r.ok() ? std::move(r).value() : nullptr;
  }
  std::string FatalText(const std::vector<uint8_t>& bytes) {
    try {
      auto r = Load(bytes);
      return r.ok() ? "loaded" : "error: " + r.error().text;
    } catch (const base::Fatal& f) {
      return f.message();
    }
  }
  fixture::TempDir dir_;
};

TEST_P(CrystalTest, RefusesOtherVersions) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {{1, 0, 0, 0, 0, 0, 0, 0}, "不支持的LIB文件格式版本: 1，本工具支持的最低版本为：2"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "不支持的LIB文件格式版本: 4294967295，本工具支持的最低版本为：2"},
  };
  for (const Case& c : cases) {
    auto r = Load(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_FALSE(r.error().reported);
  }
}

TEST_P(CrystalTest, EmptyLibraryAndOutOfRangeIndexes) {
  auto lib = MustLoad(CrystalLib{});
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->GetTotal(), 0);
  EXPECT_EQ(lib->GetVersion(), 2);
  EXPECT_EQ(lib->GetImage(0), nullptr);

  CrystalLib two;
  two.frames = {fixture::SolidFrame(2, 2, 0, 0, 0, 0, 0xFF, 0xFF), CrystalFrame{}};
  lib = MustLoad(two);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->GetImage(-1), nullptr);
  EXPECT_EQ(lib->GetImage(2), nullptr);
  EXPECT_NE(lib->GetImage(1), nullptr);
}

TEST_P(CrystalTest, RecordFieldsAndDataRules) {
  CrystalLib lib;
  CrystalFrame a = fixture::SolidFrame(3, 2, -1, 5, 0, 0, 0xFF, 0xFF);
  a.shadow_x = -7;
  a.shadow_y = 9;
  CrystalFrame zero;  // 0 x 0 with a length but no data: nothing consumed
  zero.length_field = 1000;
  CrystalFrame wide;  // 5 x 0 reads its data
  wide.width = 5;
  wide.stored = std::vector<uint8_t>{1, 2, 3};
  wide.shadow = 128;  // a mask follows; 5 x 0 mask has no data
  wide.mask = fixture::CrystalMask{5, 0, 1, 2, {}, 77};
  CrystalFrame tail = fixture::SolidFrame(2, 2, 0, 0, 0, 0, 0, 0);
  tail.shadow = 127;  // no mask
  tail.gap_before = 3;
  lib.frames = {a, zero, wide, tail};
  auto loaded = MustLoad(lib);
  ASSERT_TRUE(loaded);
  auto& v2 = dynamic_cast<LibV2&>(*loaded);
  ASSERT_EQ(v2.Images.size(), 4u);
  const MImage& r0 = *v2.Images[0];
  EXPECT_EQ(r0.GetWidth(), 3);
  EXPECT_EQ(r0.GetHeight(), 2);
  EXPECT_EQ(r0.GetOffsetX(), -1);
  EXPECT_EQ(r0.GetOffsetY(), 5);
  EXPECT_EQ(r0.ShadowX, -7);
  EXPECT_EQ(r0.ShadowY, 9);
  EXPECT_EQ(r0.RawDataOffset, 8 + 16 + 17);
  EXPECT_EQ(r0.RawData.size(), r0.RawDataLength);
  EXPECT_TRUE(v2.Images[1]->RawData.empty());
  EXPECT_EQ(v2.Images[1]->RawDataLength, 1000u);
  const MImage& r2 = *v2.Images[2];
  EXPECT_EQ(r2.RawData.size(), 3u);
  ASSERT_TRUE(r2.HasMask());
  EXPECT_EQ(r2.MaskRecord->RawDataLength, 77u);
  EXPECT_TRUE(r2.MaskRecord->RawData.empty());
  EXPECT_EQ(r2.MaskRecord->owner, &r2);
  EXPECT_FALSE(v2.Images[3]->HasMask());
}

TEST_P(CrystalTest, IndexEntriesMustNotPointBackwards) {
  CrystalLib lib;
  lib.frames = {fixture::SolidFrame(2, 2, 0, 0, 0, 0, 0, 0xFF), fixture::SolidFrame(2, 2, 0, 0, 0, 0, 0, 0xFF)};
  std::vector<uint8_t> bytes = fixture::BuildCrystal(lib);
  const uint32_t first = bytes[8] | bytes[9] << 8;
  // The second entry names the first record again.
  lib.index_override = {std::nullopt, first};
  auto r = Load(fixture::BuildCrystal(lib));
  ASSERT_FALSE(r.ok());
  const uint32_t end_of_first = first + 17 + (bytes[first + 13] | bytes[first + 14] << 8);
  EXPECT_EQ(r.error().text,
            "image[1].offset " + std::to_string(first) + " < fs.Offset " + std::to_string(end_of_first));
  // An entry of 0.
  lib.index_override = {0u};
  r = Load(fixture::BuildCrystal(lib));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "image[0].offset 0 < fs.Offset 16");
}

TEST_P(CrystalTest, TruncationIsFatal) {
  CrystalLib lib;
  lib.frames = {fixture::SolidFrame(2, 2, 0, 0, 0, 0, 0, 0xFF)};
  std::vector<uint8_t> good = fixture::BuildCrystal(lib);
  for (size_t cut : {size_t{6}, size_t{10}, size_t{14}, good.size() - 1}) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_NE(FatalText(bytes).find("runtime error"), std::string::npos) << cut;
  }
  lib.index_override = {1u << 20};  // past the end
  EXPECT_NE(FatalText(fixture::BuildCrystal(lib)).find("runtime error"), std::string::npos);
}

// (What such a count costs in memory is bounded by the hostile end-to-end
// tests, under a limit on the address space.)
TEST_P(CrystalTest, HugeCountFailsAtTheEndOfTheData) {
  // 20 bytes claiming 4 billion records.
  std::vector<uint8_t> bytes = {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(FatalText(bytes), "runtime error: slice bounds out of range [20:24] with length 20");
  bytes[0] = 3;
  EXPECT_NE(FatalText(bytes).find("runtime error"), std::string::npos);
}

TEST_P(CrystalTest, Version3FrameTable) {
  CrystalLib lib;
  lib.version = 3;
  lib.frames = {fixture::SolidFrame(2, 2, 0, 0, 0, 0, 0, 0xFF)};
  lib.frame_offset_field = 12345;  // disagrees with the real position: no effect
  fixture::FrameEntry e1{1, 10, 8, 0, 100, 0, 0, 0, 0, 0, 1};
  fixture::FrameEntry e2{1, 20, 4, 1, 50, 2, 3, 4, 5, 2, 0};
  fixture::FrameEntry e3{200, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  lib.frame_table = {e1, e2, e3};
  lib.trailer = {9, 9, 9};  // ignored
  auto loaded = MustLoad(lib);
  ASSERT_TRUE(loaded);
  auto& v3 = dynamic_cast<LibV3&>(*loaded);
  EXPECT_EQ(v3.GetVersion(), 3);
  EXPECT_EQ(v3.FrameOffset, 12345u);
  ASSERT_TRUE(v3.Frames.frames.has_value());
  const auto& m = *v3.Frames.frames;
  ASSERT_EQ(m.size(), 2u);
  const Frame& f1 = m.at(1);  // ActionWalking
  EXPECT_EQ(f1.Start, 20);  // the later entry replaced the earlier one
  EXPECT_TRUE(f1.Reverse);  // byte 02
  EXPECT_FALSE(f1.Blend);
  EXPECT_EQ(f1.String(),
            "Start:20,Count:4,Skip:1,Interval:50,EffectStart:2,EffectCount:3,EffectSkip:4,"
            "EffectInterval:5,Reverse:true,Blend:false");
  EXPECT_EQ(m.at(200).Start, -1);
  // The same as data, in action order, for tools.
  ASSERT_TRUE(v3.CarriesFrameTable());
  ASSERT_NE(v3.FrameTable(), nullptr);
  ASSERT_EQ(v3.FrameTable()->size(), 2u);
  EXPECT_EQ((*v3.FrameTable())[0].number, 1);
  EXPECT_EQ((*v3.FrameTable())[0].start, 20);
  EXPECT_EQ((*v3.FrameTable())[0].interval, 50);
  EXPECT_TRUE((*v3.FrameTable())[0].reverse);
  EXPECT_EQ((*v3.FrameTable())[1].number, 200);

  Frame example;
  example.Start = 10;
  example.Count = 8;
  example.Interval = 100;
  example.Blend = true;
  EXPECT_EQ(example.String(),
            "Start:10,Count:8,Skip:0,Interval:100,EffectStart:0,EffectCount:0,EffectSkip:0,"
            "EffectInterval:0,Reverse:false,Blend:true");

  lib.frame_table.clear();
  loaded = MustLoad(lib);
  EXPECT_FALSE(dynamic_cast<LibV3&>(*loaded).Frames.frames.has_value());
  EXPECT_TRUE(loaded->CarriesFrameTable());
  EXPECT_EQ(loaded->FrameTable(), nullptr);

  lib.frame_table = {e1};
  lib.frame_count_field = 2;  // one entry short
  EXPECT_NE(FatalText(fixture::BuildCrystal(lib)).find("runtime error"), std::string::npos);
  // Empty library: the section starts right after the (empty) index table.
  CrystalLib empty;
  empty.version = 3;
  empty.frame_table = {e3};
  loaded = MustLoad(empty);
  EXPECT_EQ(dynamic_cast<LibV3&>(*loaded).Frames.frames->size(), 1u);
}

TEST_P(CrystalTest, EmptyAndSizeGetters) {
  struct Case {
    uint16_t w, h;
    bool empty;
  } cases[] = {{0, 0, true}, {1, 100, true}, {100, 1, true}, {2, 2, false}};
  for (const Case& c : cases) {
    MImage m;
    m.Width = c.w;
    m.Height = c.h;
    EXPECT_EQ(m.Empty(), c.empty) << c.w << "x" << c.h;
  }
  CrystalLib lib;
  CrystalFrame f;
  f.width = 0xFFFF;
  f.offset_x = -1;
  f.offset_y = -1;
  f.stored = std::vector<uint8_t>{};
  lib.frames = {f};
  auto loaded = MustLoad(lib);
  EXPECT_EQ(loaded->GetImage(0)->GetWidth(), 65535);
  EXPECT_EQ(loaded->GetImage(0)->GetOffsetX(), -1);
  EXPECT_EQ(loaded->GetImage(0)->GetOffsetY(), -1);
}

// Pixels of a 3 x 2 frame: B, G, R, A each.
std::vector<uint8_t> SixPixels() {
  return {0x00, 0x00, 0xFF, 0xFF,  0x00, 0x00, 0x00, 0x00,  0x10, 0x20, 0x30, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF,  0x00, 0x00, 0x00, 0xFF,  0x00, 0x00, 0xFF, 0x00};
}

TEST_P(CrystalTest, DecodesOntoTheGamePalette) {
  CrystalLib lib;
  CrystalFrame f;
  f.width = 3;
  f.height = 2;
  f.bgra = SixPixels();
  // Extra decompressed bytes are ignored.
  std::vector<uint8_t> longer = f.bgra;
  longer.insert(longer.end(), 40, 0xAB);
  CrystalFrame g = f;
  g.stored = codec::GzipCompress(longer.data(), longer.size());
  lib.frames = {f, g};
  auto loaded = MustLoad(lib);
  const image::Palette& pal = zuncolor::GamePalette();
  for (int i = 0; i < 2; ++i) {
    auto img = testsupport::StoredImage(*loaded->GetImage(i));
    ASSERT_EQ(img->Bounds(), (image::Rect{0, 0, 3, 2}));
    const image::Paletted* p = img->AsPaletted();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(&p->palette(), &pal);
    EXPECT_EQ(p->IndexAt(0, 0), 249);  // FF0000
    EXPECT_EQ(p->IndexAt(1, 0), 0);    // transparent
    EXPECT_EQ(p->IndexAt(2, 0), pal.Search({0x3030, 0x2020, 0x1010, 0xFFFF}));
    EXPECT_EQ(p->IndexAt(0, 1), 255);  // white
    EXPECT_EQ(p->IndexAt(1, 1), 52);   // opaque black
    EXPECT_EQ(p->IndexAt(2, 1), 0);    // red with alpha 0 ties entry 0 and 249
  }
  // Two calls give separate, equal images.
  auto a = testsupport::StoredImage(*loaded->GetImage(0));
  auto b = testsupport::StoredImage(*loaded->GetImage(0));
  EXPECT_NE(a.get(), b.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(a->AsPaletted()->IndexAt(x, y), b->AsPaletted()->IndexAt(x, y));
}

TEST_P(CrystalTest, UndecodablePixelsAreFatal) {
  std::vector<uint8_t> px = SixPixels();
  std::vector<uint8_t> gz = codec::GzipCompress(px.data(), px.size());
  std::vector<uint8_t> bad_crc = gz;
  bad_crc[bad_crc.size() - 6] ^= 1;
  std::vector<uint8_t> short_data = codec::GzipCompress(px.data(), px.size() - 4);
  std::vector<uint8_t> trailing = gz;
  trailing.push_back(0);
  struct Case {
    std::vector<uint8_t> stored;
    std::string fatal;
  } cases[] = {
      {{}, "EOF"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "gzip: invalid header"},
      {bad_crc, "gzip: invalid checksum"},
      {short_data, "runtime error: slice bounds out of range [20:24] with length 20"},
      {trailing, "unexpected EOF"},
  };
  for (const Case& c : cases) {
    CrystalLib lib;
    CrystalFrame f;
    f.width = 3;
    f.height = 2;
    f.stored = c.stored;
    lib.frames = {f};
    auto loaded = MustLoad(lib);
    try {
      testsupport::StoredImage(*loaded->GetImage(0));
      ADD_FAILURE() << "no fatal for " << c.fatal;
    } catch (const base::Fatal& e) {
      EXPECT_EQ(e.message(), c.fatal);
    }
  }
}

// The writer lays records out as the reader takes them, and as the test
// fixture writes them (which it does through the writer's pieces).
TEST(LibV2Writer, WritesWhatTheReaderReadsBack) {
  const CrystalFrame a = fixture::SolidFrame(3, 2, -7, 300, 10, 20, 30, 128);
  const CrystalFrame b = fixture::SolidFrame(1, 5, -32768, 32767, 1, 2, 3, 255);
  LibV2Writer w(4);
  ASSERT_TRUE(w.Add(a.width, a.height, a.offset_x, a.offset_y, a.bgra.data()).ok());
  ASSERT_TRUE(w.Add(0, 0, 5, 6, nullptr).ok());
  ASSERT_TRUE(w.AddStored(b.width, b.height, b.offset_x, b.offset_y,
                          CompressPixels(b.bgra.data(), b.bgra.size())).ok());
  EXPECT_FALSE(w.Finish().ok());  // one record short
  ASSERT_TRUE(w.Add(2, 2, 0, 0, a.bgra.data()).ok());
  EXPECT_FALSE(w.Add(2, 2, 0, 0, a.bgra.data()).ok());  // beyond the total
  auto bytes = w.Finish();
  ASSERT_TRUE(bytes.ok());

  CrystalLib same;
  same.frames = {a, CrystalFrame{}, b, a};
  same.frames[1].offset_x = 5;
  same.frames[1].offset_y = 6;
  same.frames[3].width = same.frames[3].height = 2;
  same.frames[3].bgra.resize(16);
  same.frames[3].offset_x = same.frames[3].offset_y = 0;
  EXPECT_EQ(bytes.value(), fixture::BuildCrystal(same));

  auto lib = LoadCrystalLibFromBytes(bytes.value());
  ASSERT_TRUE(lib.ok());
  ASSERT_EQ(lib.value()->GetTotal(), 4);
  const auto& v2 = dynamic_cast<const LibV2&>(*lib.value());
  EXPECT_EQ(v2.Version, 2u);
  const MImage& r0 = *v2.Images[0];
  EXPECT_EQ(r0.Width, 3);
  EXPECT_EQ(r0.OffsetX, -7);
  EXPECT_EQ(r0.OffsetY, 300);
  std::vector<uint8_t> raw;
  ASSERT_TRUE(codec::Decompress(codec::Packing::kGzip, r0.RawData.data(), r0.RawData.size(),
                                codec::Output::Growing(raw)).ok());
  EXPECT_EQ(raw, a.bgra);
  EXPECT_EQ(v2.Images[1]->Width, 0);
  EXPECT_EQ(v2.Images[1]->RawDataLength, 0u);
  EXPECT_EQ(v2.Images[2]->OffsetX, -32768);
  EXPECT_EQ(v2.Images[2]->OffsetY, 32767);
}

TEST(LibV2Writer, RefusesWhatARecordCannotHold) {
  const std::vector<uint8_t> px(4, 0);
  for (auto [w, h, x, y] : {std::array<int64_t, 4>{65536, 1, 0, 0}, {1, 1, 32768, 0},
                            {1, 1, 0, -32769}, {-1, 1, 0, 0}}) {
    LibV2Writer writer(1);
    EXPECT_FALSE(writer.AddStored(w, h, x, y, px).ok()) << w << "x" << h << " " << x << "," << y;
  }
}

// Through the table's writer, a version-3 library whose records are copied
// as they are comes back byte for byte: every record field (shadow, mask,
// a length that an empty record does not read), the frame table after the
// last record; a copy with other offsets differs in those alone.
TEST(CrystalWriter, Version3WithItsFrameTableAndRecordsComesBackByteForByte) {
  CrystalLib lib;
  lib.version = 3;
  CrystalFrame shadowed = fixture::SolidFrame(3, 2, -7, 9, 1, 2, 3, 200);
  shadowed.shadow = 0x81, shadowed.shadow_x = -3, shadowed.shadow_y = 4;
  shadowed.mask = fixture::CrystalMask{2, 1, 5, 6, {9, 9, 9}, std::nullopt};
  CrystalFrame empty_with_length;
  empty_with_length.length_field = 12;  // not read: the record has no size
  lib.frames = {shadowed, empty_with_length, fixture::SolidFrame(1, 1, 0, 0, 0, 0, 0, 0)};
  lib.frame_table = {fixture::FrameEntry{3, 0, 2, 1, 90, 1, 1, 0, 60, 1, 0},
                     fixture::FrameEntry{200, 2, 1, 0, 100, 0, 0, 0, 0, 0, 1}};
  const std::vector<uint8_t> bytes = fixture::BuildCrystal(lib);
  auto loaded = LoadCrystalLibFromBytes(bytes);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text;
  const LibFile& was = *loaded.value();

  library::WriterOptions options;
  options.keep = was.GetContainer();
  EXPECT_EQ(options.keep.version, 3);
  ASSERT_TRUE(options.keep.frame_table);
  EXPECT_EQ(options.keep.frame_table->size(), 2u);
  std::unique_ptr<library::LibWriter> w = Row().writer(3, options);
  for (int64_t i = 0; i < 3; ++i) ASSERT_TRUE(w->AddRecord(*was.GetImage(i)).ok()) << i;
  auto same = w->Finish();
  ASSERT_TRUE(same.ok()) << same.error().text;
  EXPECT_EQ(same.value().data, bytes);

  std::unique_ptr<library::LibWriter> moved = Row().writer(3, options);
  ASSERT_TRUE(moved->AddRecord(*was.GetImage(0), std::pair<int64_t, int64_t>{100, -200}).ok());
  ASSERT_TRUE(moved->AddRecord(*was.GetImage(1)).ok());
  EXPECT_FALSE(moved->AddRecord(*was.GetImage(2), std::pair<int64_t, int64_t>{40000, 0}).ok());
  ASSERT_TRUE(moved->AddRecord(*was.GetImage(2)).ok());
  auto other = moved->Finish();
  ASSERT_TRUE(other.ok());
  const std::vector<uint8_t>& b = other.value().data;
  ASSERT_EQ(b.size(), bytes.size());
  const auto& v3 = dynamic_cast<const LibV3&>(was);
  const size_t record = v3.Index[0];
  for (size_t i = 0; i < b.size(); ++i) {
    if (i < record + 4 || i >= record + 8) {
      ASSERT_EQ(b[i], bytes[i]) << i;
    }
  }
  auto reread = LoadCrystalLibFromBytes(b);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread.value()->GetImage(0)->GetOffsetX(), 100);
  EXPECT_EQ(reread.value()->GetImage(0)->GetOffsetY(), -200);
  EXPECT_EQ(reread.value()->FrameTable()->size(), 2u);
}

// Frames given as pixels: version 3 with no frame table keeps an empty one
// (a count of 0 after the last record), which reads as none.
TEST(CrystalWriter, PixelsIntoVersion3WithoutAFrameTable) {
  library::WriterOptions options;
  options.keep.version = 3;
  std::unique_ptr<library::LibWriter> w = Row().writer(2, options);
  const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  library::FrameIn in;
  in.width = 2, in.height = 1, in.offset_x = -1, in.offset_y = 2, in.rgba = rgba.data();
  auto e = w->Encode(in);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().changes.Total(), 0);
  ASSERT_TRUE(w->Add(in, e.value().stored).ok());
  library::FrameIn absent;
  absent.absent = true;  // Crystal has no absent frames: an empty record
  ASSERT_TRUE(w->Add(absent, {}).ok());
  auto files = w->Finish();
  ASSERT_TRUE(files.ok());
  const std::vector<uint8_t>& b = files.value().data;
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), std::vector<uint8_t>(4, 0));
  auto lib = LoadCrystalLibFromBytes(b);
  ASSERT_TRUE(lib.ok());
  EXPECT_EQ(lib.value()->Kind(), "Crystal v3");
  EXPECT_EQ(lib.value()->FrameTable(), nullptr);
  const auto& v3 = dynamic_cast<const LibV3&>(*lib.value());
  EXPECT_EQ(v3.FrameOffset, b.size() - 4);
  std::vector<uint8_t> got;
  ASSERT_TRUE(library::DecodeRGBA(*lib.value()->GetImage(0), got).ok());
  EXPECT_EQ(got, rgba);
  EXPECT_EQ(lib.value()->GetImage(1)->GetWidth(), 0);
}

TEST_P(CrystalTest, TrueColourKeepsThePixelsAsStored) {
  // Straight alpha: colour channels above their alpha stay as they are.
  const std::vector<uint8_t> bgra = {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                     0x00, 0x00, 0xC8, 0x40, 0x01, 0x02, 0x03, 0x04,
                                     0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x80};
  std::vector<uint8_t> rgba;
  for (size_t i = 0; i < bgra.size(); i += 4)
    rgba.insert(rgba.end(), {bgra[i + 2], bgra[i + 1], bgra[i], bgra[i + 3]});
  CrystalFrame f;
  f.width = 3;
  f.height = 2;
  f.bgra = bgra;
  CrystalFrame longer = f;  // the stream holds more than the frame's pixels
  longer.bgra.insert(longer.bgra.end(), 4000, 0x77);
  CrystalFrame two_members = f;
  {
    std::vector<uint8_t> a = codec::GzipCompress(bgra.data(), 10);
    const std::vector<uint8_t> b = codec::GzipCompress(bgra.data() + 10, bgra.size() - 10);
    a.insert(a.end(), b.begin(), b.end());
    two_members.stored = a;
  }
  CrystalFrame line = fixture::SolidFrame(5, 1, 0, 0, 1, 2, 3, 4);  // 5 x 1: has pixels
  CrystalLib lib;
  lib.frames = {f, longer, two_members, line, CrystalFrame{}};
  auto loaded = MustLoad(lib);
  ASSERT_TRUE(loaded);
  std::vector<uint8_t> out;
  for (int64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(library::DecodeRGBA(*loaded->GetImage(i), out).ok()) << i;
    EXPECT_EQ(out, rgba) << i;
  }
  ASSERT_TRUE(library::DecodeRGBA(*loaded->GetImage(3), out).ok());
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4}));
  out = {9};
  ASSERT_TRUE(library::DecodeRGBA(*loaded->GetImage(4), out).ok());
  EXPECT_TRUE(out.empty());
}

TEST_P(CrystalTest, TrueColourFailuresAreValues) {
  const std::vector<uint8_t> px(3 * 2 * 4, 0x5A);
  std::vector<uint8_t> short_data = codec::GzipCompress(px.data(), px.size() - 4);
  std::vector<uint8_t> bad_crc = codec::GzipCompress(px.data(), px.size());
  bad_crc[bad_crc.size() - 6] ^= 1;
  struct Case {
    uint16_t w, h;
    std::vector<uint8_t> stored;
    std::string error;
  } cases[] = {
      {3, 2, {}, "gzip data are empty"},
      {3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "gzip data are damaged"},
      {3, 2, bad_crc, "gzip data are damaged"},
      {3, 2, short_data, "pixel data end after 20 of 24 bytes"},
      // 40 bytes cannot inflate to 17 GB: refused before anything is allocated.
      {65535, 65535, std::vector<uint8_t>(40, 0), "40 bytes of gzip data cannot hold 65535x65535 pixels"},
      // Enough data to inflate that far, but past the frame limit: refused
      // before the 1.6 GB are allocated.
      {20000, 20000, std::vector<uint8_t>(2'000'000, 0),
       "20000 x 20000 = 400000000 pixels, past the limit of 268435456 pixels a frame"},
  };
  for (const Case& c : cases) {
    CrystalFrame f;
    f.width = c.w;
    f.height = c.h;
    f.stored = c.stored;
    CrystalLib lib;
    lib.frames = {f};
    auto loaded = MustLoad(lib);
    ASSERT_TRUE(loaded);
    std::vector<uint8_t> out = {1, 2};
    const base::Status st = library::DecodeRGBA(*loaded->GetImage(0), out);
    ASSERT_FALSE(st.ok()) << c.error;
    EXPECT_EQ(st->text, c.error);
    EXPECT_TRUE(out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Loaders, CrystalTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("FromBytes") : std::string("FromPath");
                         });

}  // namespace
}  // namespace crystal
