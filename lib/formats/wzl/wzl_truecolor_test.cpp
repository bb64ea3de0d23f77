// True colour from WZL frames: the client profile (modes 3, 5, 6, 7, padded
// bottom-up rows, zlib or raw), spritedump's profile read silently, the rule
// that picks a frame's profile, and damaged records costing only their frame.
#include <gtest/gtest.h>

#include "base/console.h"
#include "codec/compress.h"
#include "fixture.h"
#include "formats/wzl/wzl.h"
#include "frames.h"
#include "library/decode.h"
#include "zuncolor/palette.h"

namespace wzl {
namespace {

using Bytes = std::vector<uint8_t>;
using fixture::WzlFrame;
using fixture::WzlLibrary;

struct Opened {
  std::unique_ptr<library::LibFile> file;
  const WzlLib& lib() const { return dynamic_cast<const WzlLib&>(*file); }
  const WzlImage& frame(int64_t i) const {
    const auto* f = dynamic_cast<const WzlImage*>(file->GetImage(i));
    EXPECT_NE(f, nullptr) << i;
    return *f;
  }
};

Opened Auto(const WzlLibrary& lib) {
  const fixture::WzlFiles files = fixture::BuildWzl(lib);
  base::ConsoleCapture capture;
  auto r = LoadWzxWzlFromBytes(base::ByteView::Adopt(Bytes(files.wzx)),
                               base::ByteView::Adopt(Bytes(files.wzl)), Reading::kClient);
  EXPECT_TRUE(capture.Take().empty());  // nothing printed, ever
  EXPECT_TRUE(r.ok());
  return Opened{r.ok() ? std::move(r).value() : nullptr};
}

Bytes Decode(const WzlImage& f) {
  Bytes rgba;
  base::ConsoleCapture capture;
  const base::Status st = library::DecodeRGBA(f, rgba);
  EXPECT_TRUE(st.ok()) << st->text;
  EXPECT_TRUE(capture.Take().empty());
  return rgba;
}

std::string DecodeError(const WzlImage& f) {
  Bytes rgba{1, 2, 3};
  const base::Status st = library::DecodeRGBA(f, rgba);
  EXPECT_TRUE(rgba.empty());  // replaced even on failure
  return st.ok() ? "ok" : st->text;
}

uint8_t W5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t W6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// Stored pixel bytes and the R, G, B, A each must become, per pixel size.
struct Sample {
  Bytes stored;
  Bytes rgba;
};

Sample Pixel8(uint8_t i) {
  const image::RGBA16 c = zuncolor::GamePalette().rgba(i);
  if (i == 0) return {{0}, {0, 0, 0, 0}};
  return {{i}, {uint8_t(c.r >> 8), uint8_t(c.g >> 8), uint8_t(c.b >> 8), 255}};
}
Sample Pixel565(uint16_t v) {
  return {{uint8_t(v), uint8_t(v >> 8)},
          {W5(v >> 11), W6(v >> 5 & 63), W5(v & 31), uint8_t(v ? 255 : 0)}};
}
Sample Pixel24(uint8_t b, uint8_t g, uint8_t r) {
  return {{b, g, r}, {r, g, b, uint8_t((b | g | r) ? 255 : 0)}};
}
Sample Pixel32(uint8_t b, uint8_t g, uint8_t r, uint8_t x) {
  return {{b, g, r, x}, {r, g, b, uint8_t((b | g | r | x) ? 255 : 0)}};
}

// w*h pixels cycling through `samples`: tight top-down stored rows and the RGBA wanted.
std::pair<Bytes, Bytes> Picture(const std::vector<Sample>& samples, int w, int h) {
  Bytes tight, rgba;
  for (int i = 0; i < w * h; ++i) {
    const Sample& s = samples[static_cast<size_t>(i * 7 + i / w) % samples.size()];
    tight.insert(tight.end(), s.stored.begin(), s.stored.end());
    rgba.insert(rgba.end(), s.rgba.begin(), s.rgba.end());
  }
  return {tight, rgba};
}

const std::vector<Sample>& SamplesOf(int mode) {
  static const std::vector<Sample> s8 = {Pixel8(0), Pixel8(1), Pixel8(52), Pixel8(200), Pixel8(255)};
  static const std::vector<Sample> s16 = {Pixel565(0), Pixel565(0xFFFF), Pixel565(0xF800),
                                          Pixel565(0x07E0), Pixel565(0x001F), Pixel565(0x8410),
                                          Pixel565(0x0001)};
  static const std::vector<Sample> s24 = {Pixel24(0, 0, 0), Pixel24(1, 2, 3), Pixel24(255, 0, 0),
                                          Pixel24(0, 0, 1), Pixel24(9, 99, 199)};
  static const std::vector<Sample> s32 = {Pixel32(0, 0, 0, 0), Pixel32(0, 0, 0, 7),
                                          Pixel32(10, 20, 30, 0), Pixel32(1, 2, 3, 255)};
  switch (mode & 0xFF) {
    case 3:
      return s8;
    case 5:
      return s16;
    case 6:
      return s24;
    default:
      return s32;
  }
}

TEST(WzlClientTest, ModesWidthsAndStorage) {
  for (uint16_t mode : {0x003, 0x005, 0x105, 0x006, 0x007}) {
    for (int w : {1, 2, 3, 4, 5, 7}) {  // widths whose rows need 0 to 3 bytes of padding
      for (bool zlib : {true, false}) {
        const int h = 3;
        const auto [tight, want] = Picture(SamplesOf(mode), w, h);
        WzlLibrary lib;
        lib.frames = {fixture::ClientWzlFrame(0x005, 2, 2, Bytes(8, 1), true),  // a client pair
                      fixture::ClientWzlFrame(mode, static_cast<int16_t>(w), h, tight, zlib, -3, 4)};
        Opened o = Auto(lib);
        ASSERT_TRUE(o.file);
        const WzlImage& f = o.frame(1);
        const std::string what = "mode " + std::to_string(mode) + " w " + std::to_string(w) +
                                 (zlib ? " zlib" : " raw");
        EXPECT_EQ(f.Profile, Profile::kClient) << what;
        EXPECT_EQ(f.GetOffsetX(), -3);
        EXPECT_EQ(f.RawDataSize == 0, !zlib) << what;
        EXPECT_EQ(Decode(f), want) << what;
      }
    }
  }
}

TEST(WzlClientTest, EmptyAndShortFrames) {
  const auto [tight, want] = Picture(SamplesOf(5), 3, 2);
  WzlLibrary lib;
  WzlFrame empty;  // mode 0, 0 x 0, offsets kept
  empty.mode = 0;
  empty.offset_x = 12;
  empty.size_field = 0;
  WzlFrame cut = fixture::ClientWzlFrame(5, 3, 2, tight, true);
  Bytes rows = fixture::ClientRows(tight, 3, 2, 2);
  rows.pop_back();  // one byte short of stride * H once inflated
  cut.data = rows;
  WzlFrame bomb = fixture::RawWzlFrame(5, 32767, 32767, Bytes(64, 0));  // 64 bytes cannot fill 2 GiB
  WzlFrame garbage = fixture::ClientWzlFrame(5, 3, 2, tight, true);
  garbage.store = fixture::WzlStore::kRaw;
  garbage.data = {0x78, 0xDA, 1, 2, 3, 4, 5};
  garbage.size_field = 7;
  WzlFrame past_end = fixture::ClientWzlFrame(6, 100, 100, Bytes(30000, 1), false);
  past_end.data.resize(100);  // raw: stride * H bytes should follow the header
  lib.frames = {empty, cut, bomb, garbage, past_end};
  Opened o = Auto(lib);
  ASSERT_TRUE(o.file);
  EXPECT_EQ(o.frame(0).GetOffsetX(), 12);
  EXPECT_EQ(DecodeError(o.frame(0)), "ok");
  EXPECT_EQ(DecodeError(o.frame(1)), "15 bytes of decompressed data are too few for 3x2 pixels");
  EXPECT_EQ(DecodeError(o.frame(2)), "64 bytes of zlib data are too few for 32767x32767 pixels");
  EXPECT_EQ(DecodeError(o.frame(3)), "zlib data are damaged");
  EXPECT_NE(DecodeError(o.frame(4)).find("run past the end of the data file"), std::string::npos);
  EXPECT_FALSE(o.frame(4).Damage.empty());
}

TEST(WzlClientTest, StreamsLongerThanTheFrameKeepTheirFirstRows) {
  const auto [tight, want] = Picture(SamplesOf(6), 4, 2);
  WzlFrame f = fixture::ClientWzlFrame(6, 4, 2, tight, true);
  f.data.insert(f.data.end(), 500, 0x55);  // rows the header does not count
  WzlLibrary lib;
  lib.frames = {f};
  Opened o = Auto(lib);
  ASSERT_TRUE(o.file);
  EXPECT_EQ(Decode(o.frame(0)), want);
}

// Which profile each frame gets, and so how it decodes.
TEST(WzlProfileTest, ChoiceByModeByPairAndByContent) {
  const auto [tight16, want16] = Picture(SamplesOf(5), 3, 2);  // odd width: padding shows
  const Bytes padded = fixture::ClientRows(tight16, 3, 2, 2);  // 16 bytes: W*H*2 is 12
  // A client frame whose compressed size happens to be W*H*2.
  Bytes coincident;
  int16_t cw = 0, ch = 0;
  Bytes cwant;
  for (int16_t w = 4; w < 200 && coincident.empty(); w += 2) {
    for (int16_t h = 2; h < 60; ++h) {
      auto [t, rgba] = Picture(SamplesOf(5), w, h);
      const Bytes rows = fixture::ClientRows(t, w, h, 2);
      for (int level = 1; level <= 12; ++level) {
        Bytes z = codec::ZlibCompress(rows.data(), rows.size(), level);
        if (z.size() == size_t(w) * h || z.size() == size_t(w) * h * 2) {
          coincident = z, cw = w, ch = h, cwant = rgba;
          break;
        }
      }
      if (!coincident.empty()) break;
    }
  }
  ASSERT_FALSE(coincident.empty());
  WzlFrame coin;
  coin.mode = 0x105;
  coin.width = cw;
  coin.height = ch;
  coin.data = coincident;

  struct Case {
    const char* name;
    std::vector<WzlFrame> frames;
    Profile profile;  // of the last frame
    Bytes want;
  };
  WzlFrame sd105 = fixture::RawWzlFrame(0x105, 3, 2, fixture::BottomUp(tight16, 6));
  WzlFrame sd105_zero = sd105;
  sd105_zero.size_field = 0;
  WzlFrame sd105_zlib = sd105;
  sd105_zlib.store = fixture::WzlStore::kZlib;
  WzlFrame cl105_zero = fixture::ClientWzlFrame(0x105, 3, 2, tight16, false);
  WzlFrame cl005 = fixture::ClientWzlFrame(0x005, 2, 2, Bytes(8, 1), true);
  WzlFrame sd103 = fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4});
  const Case cases[] = {
      {"0x105 raw in a spritedump pair", {sd103, sd105}, Profile::kSpritedump, want16},
      {"0x105 stored size 0 in a spritedump pair", {sd105_zero}, Profile::kSpritedump, want16},
      {"0x105 zlib of unpadded rows", {sd105_zlib}, Profile::kSpritedump, want16},
      {"0x105 raw padded rows in a client pair", {cl005, cl105_zero}, Profile::kClient, want16},
      {"0x105 zlib whose size is W*H*2, alone", {coin}, Profile::kClient, cwant},
      {"0x105 zlib whose size is W*H*2, client pair", {cl005, coin}, Profile::kClient, cwant},
  };
  for (const Case& c : cases) {
    WzlLibrary lib;
    lib.frames = c.frames;
    Opened o = Auto(lib);
    ASSERT_TRUE(o.file) << c.name;
    const WzlImage& f = o.frame(static_cast<int64_t>(c.frames.size()) - 1);
    EXPECT_EQ(f.Profile, c.profile) << c.name;
    EXPECT_EQ(o.lib().Client, c.profile == Profile::kClient) << c.name;
    EXPECT_EQ(Decode(f), c.want) << c.name;
  }
  (void)padded;
}

TEST(WzlAutoTest, TotalCountsOnlyFramesThatCanExist) {
  const struct {
    std::optional<int32_t> data_count;
    int64_t total;
  } cases[] = {{0x7FFFFFFF, 2}, {1, 1}, {-5, 0}, {std::nullopt, 2}};
  for (const auto& c : cases) {
    WzlLibrary lib;
    lib.frames = {fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4}),
                  fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4})};
    lib.data_count = c.data_count;
    Opened o = Auto(lib);
    ASSERT_TRUE(o.file);
    EXPECT_EQ(o.file->GetTotal(), c.total) << c.data_count.value_or(0);
  }
}

// spritedump's reading in true colour: the same data choice, row length and
// row order as GetImage, but nothing printed and errors as values.
TEST(WzlSpritedumpTrueColourTest, ModesRowsAndStorage) {
  const auto [tight8, want8] = Picture(SamplesOf(3), 4, 3);
  const auto [tight16, want16] = Picture(SamplesOf(5), 4, 3);
  Bytes tight1555 = tight16, want1555;
  // ARGB1555 stores its high byte first; alpha bit 0 is transparent.
  const uint16_t v1555[] = {0x0000, 0x7FFF, 0x8000, 0xFC00, 0x83E0, 0x801F, 0xFFFF, 0x8421};
  tight1555.clear();
  for (int i = 0; i < 12; ++i) {
    const uint16_t v = v1555[i % 8];
    tight1555.push_back(uint8_t(v >> 8));
    tight1555.push_back(uint8_t(v));
    const bool a = v & 0x8000;
    const Bytes px = {uint8_t(a ? W5(v >> 10 & 31) : 0), uint8_t(a ? W5(v >> 5 & 31) : 0),
                      uint8_t(a ? W5(v & 31) : 0), uint8_t(a ? 255 : 0)};
    want1555.insert(want1555.end(), px.begin(), px.end());
  }
  struct Case {
    const char* name;
    uint16_t mode;
    Bytes stored;  // before `store`
    fixture::WzlStore store;
    std::optional<uint32_t> size_field;
    Bytes want;
  } cases[] = {
      {"0x103 raw", 0x103, fixture::BottomUp(tight8, 4), fixture::WzlStore::kRaw, {}, want8},
      {"0x103 size 0", 0x103, fixture::BottomUp(tight8, 4), fixture::WzlStore::kRaw, 0u, want8},
      {"0x103 gzip", 0x103, fixture::BottomUp(tight8, 4), fixture::WzlStore::kGzip, {}, want8},
      {"0x103 bzip2", 0x103, fixture::BottomUp(tight8, 4), fixture::WzlStore::kBzip2, {}, want8},
      {"0x103 deflate", 0x103, fixture::BottomUp(tight8, 4), fixture::WzlStore::kDeflate, {}, want8},
      {"0x105 raw", 0x105, fixture::BottomUp(tight16, 8), fixture::WzlStore::kRaw, {}, want16},
      {"0x105 zlib", 0x105, fixture::BottomUp(tight16, 8), fixture::WzlStore::kZlib, {}, want16},
      {"0x905 top-down", 0x905, tight1555, fixture::WzlStore::kRaw, {}, want1555},
      {"0x905 gzip", 0x905, tight1555, fixture::WzlStore::kGzip, {}, want1555},
  };
  for (const Case& c : cases) {
    WzlFrame f = fixture::RawWzlFrame(c.mode, 4, 3, c.stored);
    f.store = c.store;
    f.size_field = c.size_field;
    WzlLibrary lib;
    lib.frames = {f};
    Opened o = Auto(lib);
    ASSERT_TRUE(o.file) << c.name;
    EXPECT_EQ(o.frame(0).Profile, Profile::kSpritedump) << c.name;
    EXPECT_EQ(Decode(o.frame(0)), c.want) << c.name;
  }
}

TEST(WzlSpritedumpTrueColourTest, RowLengthCorrection) {
  // A 3 x 3 frame whose rows carry a fourth byte: GetImage derives rows of 4
  // from the data's length and shows 3 of each; so does this, for data of
  // rows padded up to 4 bytes, raw or compressed. Compressed data that hold
  // more than that are not inflated: like data no decompressor accepts, the
  // stored bytes are then read as they are.
  const auto [tight, want] = Picture(SamplesOf(3), 3, 3);
  Bytes rows;
  for (int y = 0; y < 3; ++y) {
    rows.insert(rows.end(), tight.begin() + y * 3, tight.begin() + y * 3 + 3);
    rows.push_back(77);
  }
  Bytes wider = rows;
  wider.insert(wider.end(), 12, 5);  // rows of 8 once divided by H
  for (auto store : {fixture::WzlStore::kRaw, fixture::WzlStore::kZlib}) {
    WzlFrame f = fixture::RawWzlFrame(0x103, 3, 3, fixture::BottomUp(rows, 4));
    f.store = store;
    WzlFrame w = fixture::RawWzlFrame(0x103, 3, 3, wider);
    w.store = store;
    WzlLibrary lib;
    lib.frames = {f, w};
    Opened o = Auto(lib);
    ASSERT_TRUE(o.file);
    EXPECT_EQ(Decode(o.frame(0)), want);
    const Bytes as_stored = Decode(o.frame(1));
    EXPECT_EQ(as_stored.size(), want.size());
    if (store == fixture::WzlStore::kZlib) {
      EXPECT_NE(as_stored, want);
    }
  }
}

TEST(WzlSpritedumpTrueColourTest, FailuresAreValues) {
  WzlLibrary lib;
  lib.frames = {fixture::RawWzlFrame(0x555, 2, 2, Bytes(8, 1)),
                fixture::RawWzlFrame(0x103, 4, 4, Bytes(5, 1)),    // too short
                fixture::RawWzlFrame(0x905, 2, 2, Bytes(0)),        // size 0: unknown pixel size
                fixture::RawWzlFrame(0x103, 2, 2, Bytes(4, 1)),     // placed past the end below
                fixture::RawWzlFrame(0x105, 9, 9, Bytes(1 << 10, 0)),  // 1 KiB of zeros: no stream
                fixture::RawWzlFrame(0x103, 1, 5, Bytes(0))};  // as in spritedump: no data
  lib.frames[2].size_field = 0;
  lib.frames[4].store = fixture::WzlStore::kGzip;
  lib.frames[5].size_field = 0;
  lib.index_override = {std::nullopt, std::nullopt, std::nullopt, 1 << 28,
                        std::nullopt, std::nullopt, -4};
  lib.data_count = 7;
  Opened o = Auto(lib);
  ASSERT_TRUE(o.file);
  EXPECT_EQ(DecodeError(o.frame(0)), "colour mode 0x555 has no decoding");
  EXPECT_EQ(DecodeError(o.frame(1)), "5 bytes of stored data are too few for 4x4 pixels");
  EXPECT_EQ(DecodeError(o.frame(2)), "stored size 0 in colour mode 0x905, whose pixel size is unknown");
  EXPECT_NE(DecodeError(o.frame(3)).find("record header at 268435456 lies outside"), std::string::npos);
  // gzip of 1 KiB of zeros inflates to more than a 9 x 9 frame can use: no
  // decompressor fits, so the stored bytes are taken as they are, too few.
  EXPECT_NE(DecodeError(o.frame(4)).find("are too few for 9x9 pixels"), std::string::npos);
  EXPECT_EQ(DecodeError(o.frame(5)), "0 bytes of stored data are too few for 1x5 pixels");
  EXPECT_NE(DecodeError(o.frame(6)).find("record header at -4 lies outside"), std::string::npos);
}

TEST(WzlSpritedumpTrueColourTest, AgreesWithGetImageOnEveryFixtureMode) {
  // GetImage's colours (premultiplied 16-bit) and DecodeRGBA's (straight
  // 8-bit, widened) agree wherever both are exact: transparency, and the top
  // bits of every channel.
  const auto [tight8, w8] = Picture(SamplesOf(3), 5, 4);
  const auto [tight16, w16] = Picture(SamplesOf(5), 5, 4);
  WzlLibrary lib;
  lib.frames = {fixture::RawWzlFrame(0x103, 5, 4, fixture::BottomUp(tight8, 5)),
                fixture::RawWzlFrame(0x105, 5, 4, fixture::BottomUp(tight16, 10))};
  Opened o = Auto(lib);
  ASSERT_TRUE(o.file);
  for (int64_t i = 0; i < 2; ++i) {
    const Bytes rgba = Decode(o.frame(i));
    base::ConsoleCapture quiet;
    auto img = testsupport::StoredImage(o.frame(i));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        const image::RGBA16 c = img->At(x, y).RGBA();
        const uint8_t* p = &rgba[size_t(y * 5 + x) * 4];
        EXPECT_EQ(p[3] == 0, c.a == 0) << i << " " << x << "," << y;
        EXPECT_EQ(p[0] >> 3, c.r >> 11) << i << " " << x << "," << y;
        EXPECT_EQ(p[2] >> 3, c.b >> 11) << i << " " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace wzl
