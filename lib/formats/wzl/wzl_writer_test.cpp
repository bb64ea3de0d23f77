// The WZL writer: pairs as clients store them, read back by the reader and
// by a decoder written here from the format notes (FORMATS.md: 16-byte
// record headers, rows padded to 4 bytes, bottom-up, zlib when the stored
// size is above 0); headers kept; written over an old pair, a data file
// that still reads as before beside the old index; the 0x105 rule.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "fixture.h"
#include "formats/wzl/wzl.h"
#include "library/decode.h"
#include "library/format.h"
#include "zuncolor/palette.h"

namespace wzl {
namespace {

using Bytes = std::vector<uint8_t>;
using Offsets = std::optional<std::pair<int64_t, int64_t>>;

int32_t I32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
                              uint32_t{b.at(at + 3)} << 24);
}
int I16(const Bytes& b, size_t at) { return static_cast<int16_t>(b.at(at) | b.at(at + 1) << 8); }

// A frame as the notes describe it, decoded without the project's readers.
struct NoteFrame {
  int mode = 0, w = 0, h = 0, x = 0, y = 0;
  uint32_t size = 0;
  Bytes rgba;
};
std::vector<std::optional<NoteFrame>> DecodeByNotes(const library::WrittenFiles& f) {
  std::vector<std::optional<NoteFrame>> out;
  const int32_t n = I32(f.index, 44);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = I32(f.index, 48 + 4 * static_cast<size_t>(i));
    if (p == 0) {
      out.emplace_back();
      continue;
    }
    NoteFrame fr;
    const auto at = static_cast<size_t>(p);
    fr.mode = I16(f.data, at) & 0xFFFF, fr.w = I16(f.data, at + 4), fr.h = I16(f.data, at + 6);
    fr.x = I16(f.data, at + 8), fr.y = I16(f.data, at + 10), fr.size = static_cast<uint32_t>(I32(f.data, at + 12));
    if (fr.w > 0 && fr.h > 0) {
      const int bpp = (fr.mode & 0xFF) == 3 ? 1 : (fr.mode & 0xFF) == 5 ? 2 : (fr.mode & 0xFF) == 6 ? 3 : 4;
      const size_t stride = (static_cast<size_t>(fr.w) * bpp + 3) & ~size_t{3};
      Bytes rows(stride * static_cast<size_t>(fr.h));
      if (fr.size > 0) {
        uLongf len = rows.size();
        EXPECT_EQ(uncompress(rows.data(), &len, &f.data.at(at + 16), fr.size), Z_OK);
        EXPECT_EQ(len, rows.size());
      } else {
        std::memcpy(rows.data(), &f.data.at(at + 16), rows.size());
      }
      for (int yy = 0; yy < fr.h; ++yy)
        for (int xx = 0; xx < fr.w; ++xx) {
          const uint8_t* s = &rows[static_cast<size_t>(fr.h - 1 - yy) * stride + static_cast<size_t>(xx * bpp)];
          uint8_t px[4] = {0, 0, 0, 0};
          if (bpp == 1 && s[0] != 0) {
            const image::RGBA16 c = zuncolor::GamePalette().rgba(s[0]);
            px[0] = uint8_t(c.r >> 8), px[1] = uint8_t(c.g >> 8), px[2] = uint8_t(c.b >> 8), px[3] = 255;
          } else if (bpp == 2 && (s[0] | s[1]) != 0) {
            const unsigned v = s[0] | s[1] << 8, r = v >> 11, g = v >> 5 & 63, b = v & 31;
            px[0] = uint8_t(r << 3 | r >> 2), px[1] = uint8_t(g << 2 | g >> 4), px[2] = uint8_t(b << 3 | b >> 2);
            px[3] = 255;
          } else if (bpp >= 3 && (s[0] | s[1] | s[2]) != 0) {
            px[0] = s[2], px[1] = s[1], px[2] = s[0], px[3] = 255;
          }
          fr.rgba.insert(fr.rgba.end(), px, px + 4);
        }
    }
    out.push_back(std::move(fr));
  }
  return out;
}

std::unique_ptr<library::LibFile> Read(const library::WrittenFiles& f) {
  auto r = LoadWzxWzlFromBytes(base::ByteView::Adopt(Bytes(f.index)), base::ByteView::Adopt(Bytes(f.data)),
                               Reading::kClient);
  EXPECT_TRUE(r.ok()) << r.error().text;
  return r.ok() ? std::move(r).value() : nullptr;
}

Bytes Decode(const library::LibImage& f) {
  Bytes rgba;
  EXPECT_TRUE(library::DecodeRGBA(f, rgba).ok());
  return rgba;
}

// A picture whose colours every mode holds: opaque colours of the game
// palette (which 16 and 24 bits hold too once rounded to 5/6/5... so only
// entries that are exact in 5/6/5 are used) and transparent pixels.
Bytes Picture(int w, int h, int seed) {
  Bytes rgba;
  for (int i = 0; i < w * h; ++i) {
    if ((i + seed) % 5 == 0) {
      rgba.insert(rgba.end(), {0, 0, 0, 0});
      continue;
    }
    // Widened 5/6/5 values: exact in 16 and 24 bits.
    const unsigned r = unsigned(i * 7 + seed) % 32, g = unsigned(i * 3 + seed) % 64 | 1, b = unsigned(i + seed) % 32;
    rgba.insert(rgba.end(), {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255});
  }
  return rgba;
}

library::FrameIn In(int w, int h, int x, int y, const Bytes& rgba, int mode, int compressed) {
  library::FrameIn in;
  in.width = w, in.height = h, in.offset_x = x, in.offset_y = y;
  in.rgba = rgba.empty() ? nullptr : rgba.data();
  in.storage = {mode, compressed};
  return in;
}

void Put(library::LibWriter& w, const library::FrameIn& in) {
  auto e = w.Encode(in);
  ASSERT_TRUE(e.ok()) << e.error().text;
  ASSERT_TRUE(w.Add(in, e.value().stored).ok());
}

TEST(WzlWriter, EveryClientModeRawOrZlibReadsBackByTheReaderAndByTheNotes) {
  const struct {
    int mode, compressed, w, h;
  } cases[] = {
      {5, 1, 5, 3}, {5, 0, 5, 3}, {0x105, 1, 3, 2}, {6, 1, 3, 4}, {6, 0, 7, 1}, {7, 1, 2, 2}, {7, 0, 3, 3},
      {0, -1, 6, 2},  // no mode recorded: the mode chosen for new frames, zlib
  };
  for (int new_mode : {16, 24}) {
    SCOPED_TRACE(new_mode);
    library::WriterOptions options;
    options.new_mode = new_mode;
    std::unique_ptr<library::LibWriter> w = Row().writer(std::size(cases) + 2, options);
    std::vector<Bytes> pictures;
    for (const auto& c : cases) pictures.push_back(Picture(c.w, c.h, c.mode));
    for (size_t i = 0; i < std::size(cases); ++i)
      Put(*w, In(cases[i].w, cases[i].h, -int(i), int(i) * 2, pictures[i], cases[i].mode, cases[i].compressed));
    library::FrameIn absent;
    absent.absent = true;
    ASSERT_TRUE(w->Add(absent, {}).ok());
    ASSERT_TRUE(w->Add(In(0, 0, 4, -4, {}, 0, -1), {}).ok());  // an empty record keeps its offsets
    EXPECT_FALSE(w->Add(absent, {}).ok());                       // one past the count
    auto files = w->Finish();
    ASSERT_TRUE(files.ok()) << files.error().text;
    const library::WrittenFiles& f = files.value();

    EXPECT_EQ(I32(f.data, 44), int32_t(std::size(cases) + 2));
    EXPECT_EQ(Bytes(f.data.begin() + 48, f.data.begin() + 64), Bytes(16, 0));
    EXPECT_EQ(I32(f.index, 48), 64);  // the first record right after the header
    const auto notes = DecodeByNotes(f);
    auto lib = Read(f);
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->Kind(), "WZL (client)");
    ASSERT_EQ(lib->GetTotal(), int64_t(std::size(cases) + 2));
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const int want_mode = cases[i].mode ? cases[i].mode : new_mode == 24 ? 6 : 5;
      ASSERT_TRUE(notes[i]);
      EXPECT_EQ(notes[i]->mode, want_mode);
      EXPECT_EQ(notes[i]->size == 0, cases[i].compressed == 0);
      EXPECT_EQ(notes[i]->rgba, pictures[i]);
      const library::LibImage* fr = lib->GetImage(int64_t(i));
      ASSERT_NE(fr, nullptr);
      EXPECT_EQ(fr->GetOffsetX(), -int(i));
      EXPECT_EQ(fr->GetOffsetY(), int(i) * 2);
      EXPECT_EQ(Decode(*fr), pictures[i]);
      EXPECT_EQ(fr->GetStorage(), (library::Storage{want_mode, cases[i].compressed == 0 ? 0 : 1}));
    }
    EXPECT_EQ(lib->GetImage(int64_t(std::size(cases))), nullptr);
    const library::LibImage* empty = lib->GetImage(int64_t(std::size(cases) + 1));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetOffsetX(), 4);
    EXPECT_FALSE(empty->HasPixels());
  }
}

TEST(WzlWriter, EightBitFramesTakeTheGamePaletteAndSayWhatTheyChanged) {
  const image::Palette& game = zuncolor::GamePalette();
  Bytes rgba;
  for (size_t i : {1u, 77u, 255u}) {
    const image::RGBA16 c = game.rgba(i);
    rgba.insert(rgba.end(), {uint8_t(c.r >> 8), uint8_t(c.g >> 8), uint8_t(c.b >> 8), 255});
  }
  rgba.insert(rgba.end(), {0, 0, 0, 0});
  library::WriterOptions options;
  options.new_mode = 8;
  std::unique_ptr<library::LibWriter> w = Row().writer(2, options);
  Put(*w, In(2, 2, 0, 0, rgba, 0, -1));
  Bytes soft = rgba;
  soft[3] = 100;  // partial alpha: made transparent
  auto e = w->Encode(In(2, 2, 0, 0, soft, 3, 0));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value().changes.partial_alpha, 1);
  EXPECT_EQ(e.value().changes.Total(), 1);
  ASSERT_TRUE(w->Add(In(2, 2, 0, 0, soft, 3, 0), e.value().stored).ok());
  auto files = w->Finish();
  ASSERT_TRUE(files.ok());
  auto lib = Read(files.value());
  ASSERT_TRUE(lib);
  EXPECT_EQ(Decode(*lib->GetImage(0)), rgba);
  Bytes cleared = rgba;
  std::fill_n(cleared.begin(), 4, 0);
  EXPECT_EQ(Decode(*lib->GetImage(1)), cleared);
  EXPECT_EQ(DecodeByNotes(files.value())[0]->rgba, rgba);
}

TEST(WzlWriter, HeadersAreKeptAndPaddedToTheirSize) {
  library::WriterOptions options;
  options.keep.data_header.assign(44, 0x2b);
  options.keep.index_header = {1, 2, 3};
  std::unique_ptr<library::LibWriter> w = Row().writer(0, options);
  auto files = w->Finish();
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(Bytes(files.value().data.begin(), files.value().data.begin() + 44), Bytes(44, 0x2b));
  Bytes want(44, 0);
  want[0] = 1, want[1] = 2, want[2] = 3;
  EXPECT_EQ(Bytes(files.value().index.begin(), files.value().index.begin() + 44), want);
  EXPECT_EQ(files.value().data.size(), 64u);
  EXPECT_EQ(files.value().index.size(), 48u);
}

// A frame recorded as 0x105 stays 0x105 where the pair holds a frame of a
// client mode (it then reads as clients store it), and is written as mode 5
// where it would be alone.
TEST(WzlWriter, Mode0x105IsKeptOnlyWhereItReadsAsClientsStoreIt) {
  const Bytes px = Picture(3, 3, 1);
  for (bool with_client_frame : {true, false}) {
    SCOPED_TRACE(with_client_frame);
    std::unique_ptr<library::LibWriter> w = Row().writer(2, {});
    Put(*w, In(3, 3, 0, 0, px, 0x105, 1));
    Put(*w, In(3, 3, 0, 0, px, with_client_frame ? 6 : 0x105, 1));
    auto files = w->Finish();
    ASSERT_TRUE(files.ok());
    const auto notes = DecodeByNotes(files.value());
    EXPECT_EQ(notes[0]->mode, with_client_frame ? 0x105 : 5);
    auto lib = Read(files.value());
    ASSERT_TRUE(lib);
    EXPECT_EQ(Decode(*lib->GetImage(0)), px);  // 3 pixels a row: read padded, as written
    EXPECT_EQ(Decode(*lib->GetImage(1)), px);
  }
}

// Written over an old pair: the old data file is the new one's start, so
// the new data file beside the old index reads as the old pair did, and
// with the new index as the edit made it.
TEST(WzlWriter, OverAnOldPairTheNewDataFileStillReadsAsBeforeBesideTheOldIndex) {
  fixture::WzlLibrary old;
  const Bytes p1 = Picture(5, 3, 1);
  old.signature = "www.example.com";
  Bytes rgb565(16);
  for (size_t i = 0; i < rgb565.size(); ++i) rgb565[i] = static_cast<uint8_t>(i * 29 + 3);
  old.frames = {fixture::ClientWzlFrame(5, 4, 2, rgb565, true, 1, 2),
                fixture::ClientWzlFrame(6, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 3, 4)};
  const fixture::WzlFiles old_files = fixture::BuildWzl(old);
  auto base = LoadWzxWzlFromBytes(base::ByteView::Adopt(Bytes(old_files.wzx)),
                                  base::ByteView::Adopt(Bytes(old_files.wzl)), Reading::kClient);
  ASSERT_TRUE(base.ok()) << base.error().text;
  const library::LibFile& was = *base.value();
  const Bytes was0 = Decode(*was.GetImage(0)), was1 = Decode(*was.GetImage(1));

  library::WriterOptions options;
  options.base = &was;
  std::unique_ptr<library::LibWriter> w = Row().writer(3, options);
  EXPECT_TRUE(w->CanKeep(*was.GetImage(1)));
  Put(*w, In(5, 3, 9, 9, p1, 5, 1));                       // frame 0 replaced
  ASSERT_TRUE(w->AddRecord(*was.GetImage(1)).ok());        // frame 1 kept where it is
  ASSERT_TRUE(w->AddRecord(*was.GetImage(0), std::pair<int64_t, int64_t>{-7, 8}).ok());  // moved: a copy
  auto files = w->Finish();
  ASSERT_TRUE(files.ok()) << files.error().text;
  const library::WrittenFiles& f = files.value();
  ASSERT_GT(f.data.size(), old_files.wzl.size());
  Bytes start(f.data.begin(), f.data.begin() + static_cast<std::ptrdiff_t>(old_files.wzl.size()));
  Bytes old_with_count = old_files.wzl;
  old_with_count[44] = 3;  // the count the new index is read up to
  EXPECT_EQ(start, old_with_count);
  EXPECT_EQ(I32(f.index, 48 + 4), I32(old_files.wzx, 48 + 4));  // the kept record's position

  auto before = LoadWzxWzlFromBytes(base::ByteView::Adopt(Bytes(old_files.wzx)), base::ByteView::Adopt(Bytes(f.data)),
                                    Reading::kClient);
  ASSERT_TRUE(before.ok());
  ASSERT_EQ(before.value()->GetTotal(), 2);
  EXPECT_EQ(Decode(*before.value()->GetImage(0)), was0);
  EXPECT_EQ(Decode(*before.value()->GetImage(1)), was1);
  EXPECT_EQ(before.value()->GetImage(0)->GetOffsetX(), 1);

  auto after = Read(f);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->GetTotal(), 3);
  EXPECT_EQ(Decode(*after->GetImage(0)), p1);
  EXPECT_EQ(Decode(*after->GetImage(1)), was1);
  EXPECT_EQ(Decode(*after->GetImage(2)), was0);
  EXPECT_EQ(after->GetImage(2)->GetOffsetX(), -7);
  EXPECT_EQ(after->GetImage(2)->GetOffsetY(), 8);
  EXPECT_EQ(after->GetImage(2)->StoredBytes(), was.GetImage(0)->StoredBytes());

  // Nothing appended, nothing to write of the data file.
  std::unique_ptr<library::LibWriter> same = Row().writer(2, options);
  ASSERT_TRUE(same->AddRecord(*was.GetImage(0)).ok());
  ASSERT_TRUE(same->AddRecord(*was.GetImage(1)).ok());
  auto unchanged = same->Finish();
  ASSERT_TRUE(unchanged.ok());
  EXPECT_TRUE(unchanged.value().data_unchanged);
  EXPECT_EQ(unchanged.value().index, old_files.wzx);
}

// spritedump's own 0x105 frames (unpadded rows) read so only in a pair
// without client frames: such a record cannot be kept beside one.
TEST(WzlWriter, ASpritedump0x105FrameIsNotKeptBesideClientFrames) {
  fixture::WzlLibrary old;
  Bytes varied(12);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<uint8_t>(i * 37 + 1);
  old.frames = {fixture::RawWzlFrame(0x105, 3, 2, varied)};
  old.frames[0].store = fixture::WzlStore::kZlib;
  const fixture::WzlFiles files = fixture::BuildWzl(old);
  auto was = LoadWzxWzlFromBytes(base::ByteView::Adopt(Bytes(files.wzx)), base::ByteView::Adopt(Bytes(files.wzl)),
                                 Reading::kClient);
  ASSERT_TRUE(was.ok());
  const library::LibImage& frame = *was.value()->GetImage(0);
  std::unique_ptr<library::LibWriter> w = Row().writer(2, {});
  EXPECT_FALSE(w->CanKeep(frame));
  ASSERT_TRUE(w->AddRecord(frame).ok());
  Put(*w, In(1, 1, 0, 0, Picture(1, 1, 1), 5, 1));
  auto done = w->Finish();
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().text.find("convert the library first"), std::string::npos) << done.error().text;
  // Alone (or beside empty records) it is copied as it is and reads the same.
  std::unique_ptr<library::LibWriter> alone = Row().writer(2, {});
  ASSERT_TRUE(alone->AddRecord(frame).ok());
  ASSERT_TRUE(alone->Add(In(0, 0, 0, 0, {}, 0, -1), {}).ok());
  auto copied = alone->Finish();
  ASSERT_TRUE(copied.ok());
  auto lib = Read(copied.value());
  ASSERT_TRUE(lib);
  EXPECT_EQ(Decode(*lib->GetImage(0)), Decode(frame));
  EXPECT_FALSE(w->AddRecord(*lib->GetImage(1)).ok());  // past the count
}

TEST(WzlWriter, SizesAndOffsetsARecordCannotHoldAreRefused) {
  std::unique_ptr<library::LibWriter> w = Row().writer(1, {});
  const Bytes px(4 * 40000, 255);
  EXPECT_FALSE(w->Encode(In(40000, 1, 0, 0, px, 5, 1)).ok());
  EXPECT_FALSE(w->Add(In(0, 0, 40000, 0, {}, 0, -1), {}).ok());
  EXPECT_FALSE(w->Finish().ok());  // no record added
}

}  // namespace
}  // namespace wzl
