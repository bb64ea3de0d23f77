#include "codec/gif.h"

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <random>
#include <set>
#include <memory>
#include <string>

#include "codec_test_support.h"
#include "testing.h"

namespace codec {
namespace {

using testing::TestPaletteColors;

// Where a test's GIF goes: memory, as the writer sees any sink.
class Output {
 public:
  base::Sink& sink() { return sink_; }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  base::MemorySink sink_{bytes_};
};

// A sink that takes `room` bytes and fails every write after that.
class FullSink final : public base::Sink {
 public:
  explicit FullSink(size_t room) : room_(room) {}
  base::Status Write(const uint8_t*, size_t n) override {
    ++writes_;
    if (n > room_) return base::Error{"write full: no space left on device"};
    room_ -= n;
    return {};
  }
  int writes() const { return writes_; }

 private:
  size_t room_;
  int writes_ = 0;
};

std::unique_ptr<image::Paletted> Frame(const image::Palette* p, int64_t w, int64_t h, int seed) {
  auto f = std::make_unique<image::Paletted>(image::Rect{0, 0, w, h}, p);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      f->SetIndex(x, y, static_cast<uint8_t>((x * x + y * 3 + seed * 17) % static_cast<int64_t>(p->size())));
  return f;
}

struct Written {
  std::vector<uint8_t> bytes;
  std::vector<std::unique_ptr<image::Paletted>> frames;
};

// Writes `delays.size()` frames of w x h over `p`, each with disposal 3 and
// transparent index 0.
Written WriteGif(const image::Palette* p, int64_t w, int64_t h, const std::vector<int64_t>& delays) {
  Output f;
  Written out;
  GifWriter g(f.sink());
  EXPECT_TRUE((g.Begin(w, h, static_cast<int64_t>(delays.size()))).ok());
  for (size_t i = 0; i < delays.size(); ++i) {
    out.frames.push_back(Frame(p, w, h, static_cast<int>(i)));
    EXPECT_TRUE((g.AddFrame(*out.frames.back(), delays[i], 3, 0)).ok());
  }
  EXPECT_TRUE((g.End()).ok());
  out.bytes = f.Bytes();
  return out;
}

// The same animation written by giflib itself, frame data through
// EGifPutLine: the oracle for the writer's own LZW encoder.
std::vector<uint8_t> GiflibReference(int64_t w, int64_t h, const std::vector<const image::Paletted*>& frames,
                                     int64_t delay, int disposal, int transparent) {
  std::vector<uint8_t> out;
  auto sink = [](GifFileType* g, const GifByteType* d, int n) {
    static_cast<std::vector<uint8_t>*>(g->UserData)->insert(static_cast<std::vector<uint8_t>*>(g->UserData)->end(),
                                                            d, d + n);
    return n;
  };
  int err = 0;
  GifFileType* g = EGifOpen(&out, sink, &err);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, static_cast<int>(w), static_cast<int>(h), 1, 0, nullptr);
  out[10] = 0;  // no global table, as the writer marks it
  if (frames.size() > 1) {
    static const uint8_t kLoop[3] = {1, 0, 0};
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(g, 3, kLoop);
    EGifPutExtensionTrailer(g);
  }
  for (const image::Paletted* f : frames) {
    const uint8_t gce[4] = {static_cast<uint8_t>(((disposal & 7) << 2) | (transparent >= 0 ? 1 : 0)),
                            static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
                            static_cast<uint8_t>(transparent >= 0 ? transparent : 0)};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    const image::Palette& p = f->palette();
    int bits = 1;
    while ((size_t{1} << bits) < p.size()) ++bits;
    GifColorType colors[256] = {};
    for (size_t i = 0; i < p.size(); ++i)
      colors[i] = {static_cast<GifByteType>(p.rgba(i).r >> 8), static_cast<GifByteType>(p.rgba(i).g >> 8),
                   static_cast<GifByteType>(p.rgba(i).b >> 8)};
    ColorMapObject map{1 << bits, bits, false, colors};
    const image::Rect b = f->Bounds();
    EGifPutImageDesc(g, static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(b.Dx()),
                     static_cast<int>(b.Dy()), false, &map);
    std::vector<uint8_t> row(static_cast<size_t>(b.Dx()));
    for (int64_t y = b.y0; y < b.y1; ++y) {
      f->ReadIndexRow(y, row.data());
      EGifPutLine(g, row.data(), static_cast<int>(row.size()));
    }
  }
  EGifCloseFile(g, &err);
  return out;
}

// The writer's frames are byte for byte giflib's, over frames that take
// every path of the encoder: tiny and wide, palettes of 1 to 256 entries,
// long runs (strings that grow to the table's end), noise (clear codes),
// indexes past a small palette (masked), and enough pixels for many clears.
TEST(GifTest, FramesAreGiflibsByteForByte) {
  struct Case {
    const char* name;
    size_t entries;
    int64_t w, h;
    int pattern;  // 0 zeros, 1 noise, 2 ramps, 3 runs of noise, 4 any byte
  } cases[] = {
      {"one pixel", 256, 1, 1, 1},       {"one row", 256, 300, 1, 2},
      {"zeros", 256, 97, 83, 0},         {"noise", 256, 120, 90, 1},
      {"ramps", 256, 64, 64, 2},         {"runs", 256, 200, 150, 3},
      {"big noise", 256, 640, 480, 1},   {"two colours", 2, 33, 17, 1},
      {"one colour", 1, 9, 9, 0},        {"three colours", 3, 40, 40, 3},
      {"sixteen", 16, 50, 30, 1},        {"masked", 16, 31, 7, 4},
      {"transparent canvas", 256, 320, 240, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::Palette palette(TestPaletteColors(c.entries));
    std::vector<std::unique_ptr<image::Paletted>> frames;
    std::mt19937 rng(static_cast<unsigned>(c.w * 131 + c.h));
    for (int k = 0; k < 3; ++k) {
      auto f = std::make_unique<image::Paletted>(image::Rect{0, 0, c.w, c.h}, &palette);
      const uint32_t n = static_cast<uint32_t>(c.entries);
      uint8_t run = 0;
      for (int64_t y = 0; y < c.h; ++y)
        for (int64_t x = 0; x < c.w; ++x) {
          uint8_t v = 0;
          switch (c.pattern) {
            case 1: v = static_cast<uint8_t>(rng() % n); break;
            case 2: v = static_cast<uint8_t>((x + y + k) % n); break;
            case 3: if (rng() % 7 == 0) run = static_cast<uint8_t>(rng() % n); v = run; break;
            case 4: v = static_cast<uint8_t>(rng()); break;
            case 5: v = (x > 100 && x < 180 && y > 60 && y < 200) ? static_cast<uint8_t>(rng() % 40 + k) : 0; break;
            default: break;
          }
          f->SetIndex(x, y, v);
        }
      frames.push_back(std::move(f));
    }
    std::vector<const image::Paletted*> views;
    for (const auto& f : frames) views.push_back(f.get());
    for (size_t count : {1, 3}) {
      Output file;
      GifWriter g(file.sink());
      ASSERT_TRUE(g.Begin(c.w, c.h, static_cast<int64_t>(count)).ok());
      for (size_t i = 0; i < count; ++i) ASSERT_TRUE(g.AddEncoded(EncodeGifFrame(*views[i], 7, 3, 0)).ok());
      ASSERT_TRUE(g.End().ok());
      const std::vector<const image::Paletted*> used(views.begin(), views.begin() + static_cast<ptrdiff_t>(count));
      ASSERT_EQ(file.Bytes(), GiflibReference(c.w, c.h, used, 7, 3, 0)) << count << " frames";
    }
  }
}

TEST(GifTest, AnimationDecodesToTheFramesWithTheirControls) {
  image::Palette palette(TestPaletteColors(256));
  Written w = WriteGif(&palette, 37, 21, {10, -10, 0x12345});
  testing::Gif gif = testing::DecodeGif(w.bytes);
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.width, 37);
  EXPECT_EQ(gif.height, 21);
  EXPECT_FALSE(gif.global_map);
  ASSERT_EQ(gif.frames.size(), 3u);
  const int delays[] = {10, 65526, 0x2345};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const testing::GifFrame& f = gif.frames[i];
    EXPECT_EQ(f.width, 37);
    EXPECT_EQ(f.height, 21);
    EXPECT_EQ(f.disposal, 3);
    EXPECT_EQ(f.delay, delays[i]);
    EXPECT_EQ(f.transparent, 0);
    ASSERT_EQ(f.color_count, 256);
    for (size_t c = 0; c < 256; ++c) {
      const image::RGBA16& e = palette.rgba(c);
      ASSERT_EQ(f.colors[3 * c], e.r >> 8) << c;
      ASSERT_EQ(f.colors[3 * c + 1], e.g >> 8) << c;
      ASSERT_EQ(f.colors[3 * c + 2], e.b >> 8) << c;
    }
    std::vector<uint8_t> want(37 * 21);
    for (int64_t y = 0; y < 21; ++y) w.frames[i]->ReadIndexRow(y, &want[static_cast<size_t>(y * 37)]);
    EXPECT_EQ(f.pixels, want);
  }
}

TEST(GifTest, FileLayout) {
  image::Palette palette(TestPaletteColors(256));
  for (size_t frames : {1, 2, 3}) {
    SCOPED_TRACE(frames);
    Written w = WriteGif(&palette, 300, 2, std::vector<int64_t>(frames, 7));
    testing::GifBlocks b = testing::ParseGifBlocks(w.bytes);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.signature, "GIF89a");
    EXPECT_EQ(b.width, 300);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.packed, 0);  // no global colour table
    EXPECT_EQ(b.background, 0);
    EXPECT_EQ(b.aspect, 0);
    EXPECT_TRUE(b.trailer);

    // Looping block first, only for an animation; then control + image per frame.
    size_t loops = 0, controls = 0;
    for (const auto& e : b.extensions) {
      if (e.label == 0xff) {
        ++loops;
        ASSERT_EQ(e.sub_blocks.size(), 2u);
        EXPECT_EQ(std::string(e.sub_blocks[0].begin(), e.sub_blocks[0].end()), "NETSCAPE2.0");
        EXPECT_EQ(e.sub_blocks[1], (std::vector<uint8_t>{1, 0, 0}));
      } else if (e.label == 0xf9) {
        ++controls;
        ASSERT_EQ(e.sub_blocks.size(), 1u);
        EXPECT_EQ(e.sub_blocks[0], (std::vector<uint8_t>{3 << 2 | 1, 7, 0, 0}));
      }
    }
    EXPECT_EQ(loops, frames > 1 ? 1u : 0u);
    EXPECT_EQ(controls, frames);
    std::string order(b.order.begin(), b.order.end());
    std::string want = frames > 1 ? "E" : "";
    for (size_t i = 0; i < frames; ++i) want += "EI";
    EXPECT_EQ(order, want);
    if (frames > 1) {
      EXPECT_EQ(b.extensions[0].label, 0xff);
    }

    ASSERT_EQ(b.images.size(), frames);
    for (const auto& im : b.images) {
      EXPECT_EQ(im.left, 0);
      EXPECT_EQ(im.top, 0);
      EXPECT_EQ(im.width, 300);
      EXPECT_EQ(im.height, 2);
      EXPECT_EQ(im.packed & 0x40, 0);  // not interlaced
      EXPECT_EQ(im.table_entries, 256u);
      EXPECT_EQ(im.code_size, 8);
      EXPECT_LE(im.max_sub_block, 255u);
    }
  }
}

TEST(GifTest, SmallPalettesArePaddedToAPowerOfTwo) {
  struct Case {
    size_t entries, table;
    int code_size;
  } cases[] = {{1, 2, 2}, {2, 2, 2}, {3, 4, 2}, {5, 8, 3}, {17, 32, 5}, {200, 256, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    image::Palette palette(TestPaletteColors(c.entries));
    Written w = WriteGif(&palette, 9, 4, {1});
    testing::GifBlocks b = testing::ParseGifBlocks(w.bytes);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.images.size(), 1u);
    EXPECT_EQ(b.images[0].table_entries, c.table);
    EXPECT_EQ(b.images[0].code_size, c.code_size);
    testing::Gif gif = testing::DecodeGif(w.bytes);
    ASSERT_TRUE(gif.ok);
    const testing::GifFrame& f = gif.frames[0];
    for (size_t i = c.entries; i < c.table; ++i)
      EXPECT_EQ(f.colors[3 * i] | f.colors[3 * i + 1] | f.colors[3 * i + 2], 0) << i;
    std::vector<uint8_t> want(36);
    for (int64_t y = 0; y < 4; ++y) w.frames[0]->ReadIndexRow(y, &want[static_cast<size_t>(y * 9)]);
    EXPECT_EQ(f.pixels, want);
  }
}

TEST(GifTest, NoTransparencyAndOtherDisposal) {
  image::Palette palette(TestPaletteColors(256));
  Output f;
  auto frame = Frame(&palette, 4, 4, 0);
  {
    GifWriter g(f.sink());
    ASSERT_TRUE((g.Begin(4, 4, 1)).ok());
    ASSERT_TRUE((g.AddFrame(*frame, 0, 1, -1)).ok());
    ASSERT_TRUE((g.End()).ok());
  }
  testing::GifBlocks b = testing::ParseGifBlocks(f.Bytes());
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.extensions.size(), 1u);
  EXPECT_EQ(b.extensions[0].sub_blocks[0], (std::vector<uint8_t>{1 << 2, 0, 0, 0}));
}

TEST(GifTest, BeginFailuresWriteNothing) {
  struct Case {
    int64_t w, h, frames;
    const char* error;
  } cases[] = {
      {10, 10, 0, "gif: must provide at least one image"},
      {65536, 10, 2, "gif: image block is too large to encode"},
      {10, 65536, 1, "gif: image block is too large to encode"},
      {65536, 65536, 0, "gif: must provide at least one image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Output f;
    {
      GifWriter g(f.sink());
      base::Status err = g.Begin(c.w, c.h, c.frames);
      ASSERT_TRUE(!err.ok());
      EXPECT_EQ(err->text, c.error);
    }
    EXPECT_TRUE(f.Bytes().empty());
  }
}

TEST(GifTest, LargestScreenIsAccepted) {
  Output f;
  GifWriter g(f.sink());
  EXPECT_TRUE((g.Begin(65535, 65535, 1)).ok());
}

// The sink's failure comes back as it is, and stays: nothing more is written.
TEST(GifTest, WriteErrorsAreValues) {
  image::Palette palette(TestPaletteColors(256));
  auto frame = Frame(&palette, 300, 300, 0);
  for (size_t room : {size_t{0}, size_t{70000}}) {
    SCOPED_TRACE(room);
    FullSink sink(room);
    GifWriter g(sink);
    base::Status err = g.Begin(300, 300, 3);
    for (int i = 0; err.ok() && i < 3; ++i) err = g.AddFrame(*frame, 1, 3, 0);
    if (err.ok()) err = g.End();
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err->text, "write full: no space left on device");
    const int writes = sink.writes();
    base::Status again = g.AddFrame(*frame, 1, 3, 0);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again->text, "write full: no space left on device");
    EXPECT_EQ(sink.writes(), writes);
  }
}

TEST(GifTest, FrameOutsideTheScreenFails) {
  image::Palette palette(TestPaletteColors(256));
  Output f;
  GifWriter g(f.sink());
  ASSERT_TRUE((g.Begin(4, 4, 2)).ok());
  auto big = Frame(&palette, 5, 4, 0);
  base::Status err = g.AddFrame(*big, 1, 3, 0);
  ASSERT_TRUE(!err.ok());
  EXPECT_EQ(err->text, "gif: image block is out of bounds");
}

}  // namespace
}  // namespace codec

namespace codec {
namespace {

// Animations whose frames change in each way a sprite's do, on a palette
// whose entry 0 is transparent (as the game's is) and, once, on one
// without a transparent entry: every frame giflib reads back, drawn as a
// player draws it, is the picture given; the file has one global table of
// the colours used (a power of two, at most, of them) and local tables only smaller
// than it; the frames after the first are stored as less than the screen
// where little changes; and over the set every disposal is chosen.
TEST(GifAnim, ChangedRectanglesDecodeToThePicturesGiven) {
  using Screen = std::vector<uint8_t>;
  const int w = 24, h = 16;
  std::vector<image::Color> colors;
  for (int i = 0; i < 256; ++i)
    colors.push_back(image::MakeRGBA8(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255));
  const image::Palette palette(colors);
  auto blank = [&] { return Screen(size_t(w) * h, 0); };
  auto rect = [&](Screen& s, int x0, int y0, int rw, int rh, uint8_t v) {
    for (int y = y0; y < y0 + rh; ++y)
      for (int x = x0; x < x0 + rw; ++x) s[size_t(y) * w + x] = v;
  };
  struct Case {
    const char* name;
    std::vector<Screen> frames;
    int transparent;
    bool smaller;  // the later frames are stored as less than the screen
  };
  std::vector<Case> cases;
  {  // a block walking over a clear screen
    Case c{"walk", {}, 0, true};
    for (int k = 0; k < 5; ++k) {
      Screen f = blank();
      rect(f, 2 + 3 * k, 4, 5, 6, 40);
      rect(f, 3 + 3 * k, 5, 2, 2, 41);
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // a backdrop that stays, with a spark that comes and goes
    Case c{"blink", {}, 0, true};
    Screen back = blank();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) back[size_t(y) * w + x] = uint8_t(1 + (x * 3 + y * 5) % 90);
    for (int k = 0; k < 6; ++k) {
      Screen f = back;
      if (k % 2 == 1) rect(f, 4 + k, 3, 3, 3, 200);
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // what one frame adds, the next takes away while keeping something else:
     // A, A and B, B alone (no disposal of the second frame clears A)
    Case c{"stale", {}, 0, false};
    Screen a = blank(), ab, b = blank();
    rect(a, 1, 1, 6, 6, 10);
    ab = a;
    rect(ab, 14, 8, 6, 6, 20);
    rect(b, 14, 8, 6, 6, 20);
    c.frames = {a, ab, b, b, a};
    cases.push_back(c);
  }
  {  // few colours on a screen of many: frames of two colours at small codes
    Case c{"few", {}, 0, false};
    for (int k = 0; k < 4; ++k) {
      Screen f = blank();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = uint8_t(k == 0 ? 1 + (x * 7 + y * 11) % 250 : 0);
      if (k > 0) rect(f, 2 * k, 3, 10, 8, uint8_t(k % 2 == 0 ? 30 : 31));
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  {  // no transparent entry: the first frame covers the screen
    Case c{"opaque", {}, -1, true};
    for (int k = 0; k < 4; ++k) {
      Screen f(size_t(w) * h, 5);
      rect(f, 3 + 2 * k, 2, 4, 4, 0);
      c.frames.push_back(f);
    }
    cases.push_back(c);
  }
  std::set<int> disposals;
  bool local = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifAnimEncoder enc;
    ASSERT_TRUE(enc.Begin(w, h, int64_t(c.frames.size()), palette, c.transparent).ok());
    for (const Screen& f : c.frames) ASSERT_TRUE(enc.Add(f.data(), 8).ok());
    std::vector<uint8_t> bytes;
    base::MemorySink sink(bytes);
    ASSERT_TRUE(enc.End(sink).ok());
    const fixture::Gif gif = fixture::DecodeGIFBytes(bytes);
    EXPECT_EQ(gif.version, "GIF89a");
    EXPECT_EQ(gif.width, w);
    EXPECT_EQ(gif.height, h);
    EXPECT_TRUE(gif.has_loop);
    EXPECT_EQ(gif.loop_count, 0);
    std::set<uint8_t> used;
    for (const Screen& f : c.frames) used.insert(f.begin(), f.end());
    size_t table = 2;
    while (table < used.size()) table *= 2;
    EXPECT_LE(gif.global_colors.size(), table);  // the colours stored: the transparent one may be none
    ASSERT_EQ(gif.frames.size(), c.frames.size());
    for (size_t k = 0; k < c.frames.size(); ++k) {
      const fixture::GifFrame& f = gif.frames[k];
      Screen want(size_t(w) * h * 4, 0);
      for (size_t i = 0; i < c.frames[k].size(); ++i) {
        const uint8_t v = c.frames[k][i];
        if (v == c.transparent) continue;
        want[4 * i] = uint8_t(v), want[4 * i + 1] = uint8_t(255 - v), want[4 * i + 2] = uint8_t(v * 7);
        want[4 * i + 3] = 255;
      }
      EXPECT_EQ(f.screen, want) << "frame " << k;
      EXPECT_EQ(f.delay, 8);
      EXPECT_LT(f.colors.size(), f.colors.empty() ? 1 : gif.global_colors.size());
      local |= !f.colors.empty();
      if (k > 0 && c.smaller) {
        EXPECT_LT(f.width * f.height, w * h) << "frame " << k;
      }
      if (k + 1 < c.frames.size()) disposals.insert(f.disposal);
    }
  }
  EXPECT_EQ(disposals, (std::set<int>{1, 2, 3}));
  EXPECT_TRUE(local);
}

TEST(GifAnim, RefusesWhatItCannotWrite) {
  std::vector<image::Color> one = {image::MakeRGBA8(1, 2, 3, 255)};
  const image::Palette palette(one);
  const image::Palette empty(std::vector<image::Color>{});
  GifAnimEncoder enc;
  std::vector<uint8_t> bytes;
  base::MemorySink sink(bytes);
  const struct {
    int64_t w, h, frames;
    const image::Palette* p;
    const char* error;
  } cases[] = {
      {4, 4, 0, &palette, "gif: must provide at least one image"},
      {65536, 4, 1, &palette, "gif: image block is too large to encode"},
      {0, 4, 1, &palette, "gif: image block is too large to encode"},
      {4, 4, 1, &empty, "gif: cannot encode image block with empty palette"},
  };
  for (const auto& c : cases) {
    const base::Status st = enc.Begin(c.w, c.h, c.frames, *c.p, 0);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, c.error);
  }
  ASSERT_TRUE(enc.Begin(1, 1, 1, palette, -1).ok());
  EXPECT_FALSE(enc.End(sink).ok());  // no frame
  EXPECT_TRUE(bytes.empty());
  ASSERT_TRUE(enc.Begin(1, 1, 1, palette, -1).ok());
  const uint8_t px = 0;
  ASSERT_TRUE(enc.Add(&px, 1).ok());
  EXPECT_FALSE(enc.Add(&px, 1).ok());  // more than announced
  ASSERT_TRUE(enc.End(sink).ok());
  EXPECT_EQ(fixture::DecodeGIFBytes(bytes).frames.size(), 1u);
}

}  // namespace
}  // namespace codec
