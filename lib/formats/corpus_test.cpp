// Every frame of every real library in ../shared/corpus, decoded in true
// colour and compared with a small decoder written here from the layouts in
// FORMATS.md, on zlib rather than the codec's libdeflate. Skips itself when
// the corpus is absent. With READERS_PNG_DIR set, a few frames of each kind
// are written there as PNG files to look at.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "base/format.h"
#include "formats/crystal/crystal.h"
#include "open_for_test.h"
#include "formats/wzl/wzl.h"
#include "frames.h"
#include "library/decode.h"
#include "testing.h"
#include "zuncolor/palette.h"

namespace formats {
namespace {

namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kCorpus = std::string(READERS_SOURCE_DIR) + "/../shared/corpus";

uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
int16_t I16(const Bytes& b, size_t at) { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// zlib (window_bits 15) or gzip (31) data inflated whole.
Bytes Inflate(const uint8_t* in, size_t n, int window_bits) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, window_bits), Z_OK);
  Bytes out;
  uint8_t buf[1 << 16];
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  int rc;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

struct Expected {
  int w = 0, h = 0;
  Bytes rgba;
};

uint8_t W5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t W6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// One stored pixel of `bpp` bytes to R, G, B, A; `pal` holds B, G, R, x entries.
void Pixel(const uint8_t* s, int bpp, const uint8_t* pal, uint8_t* d) {
  switch (bpp) {
    case 1:
      d[0] = pal[s[0] * 4 + 2], d[1] = pal[s[0] * 4 + 1], d[2] = pal[s[0] * 4], d[3] = s[0] ? 255 : 0;
      if (s[0] == 0) d[0] = d[1] = d[2] = 0;
      break;
    case 2: {
      const unsigned v = s[0] | s[1] << 8;
      d[0] = W5(v >> 11), d[1] = W6(v >> 5 & 63), d[2] = W5(v & 31), d[3] = v ? 255 : 0;
      break;
    }
    default: {
      const bool zero = s[0] == 0 && s[1] == 0 && s[2] == 0 && (bpp == 3 || s[3] == 0);
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = zero ? 0 : 255;
    }
  }
}

// Rows bottom-up, `stride` bytes apart.
Expected Rows(const uint8_t* data, int w, int h, int bpp, size_t stride, const uint8_t* pal) {
  Expected e{w, h, Bytes(size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      Pixel(data + size_t(h - 1 - y) * stride + size_t(x) * bpp, bpp, pal,
            &e.rgba[(size_t(y) * w + x) * 4]);
  return e;
}

const uint8_t* GamePaletteBGRX() {
  static Bytes pal = [] {
    Bytes p(1024);
    for (int i = 0; i < 256; ++i) {
      const image::RGBA16 c = zuncolor::GamePalette().rgba(i);
      p[i * 4] = c.b >> 8, p[i * 4 + 1] = c.g >> 8, p[i * 4 + 2] = c.r >> 8;
    }
    return p;
  }();
  return pal.data();
}

// frame index -> its expected pixels, for frames with pixels.
using Reference = std::map<int64_t, Expected>;

// The frames of a pair: the index file holds their count at 44 and their
// positions in the data file from 48 (0: no frame); `read` gives a frame's
// pixels from its position, or nothing for a frame without pixels.
template <class Read>
Reference PairReference(const Bytes& index, Read read) {
  Reference ref;
  const uint32_t n = U32(index, 44);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = U32(index, 48 + 4 * i);
    if (p == 0) continue;
    if (std::optional<Expected> e = read(i, p)) ref[i] = std::move(*e);
  }
  return ref;
}

Reference WzlReference(const Bytes& wzx, const Bytes& wzl) {
  return PairReference(wzx, [&](uint32_t i, uint32_t p) -> std::optional<Expected> {
    const int mode = U16(wzl, p) & 0xFF, w = I16(wzl, p + 4), h = I16(wzl, p + 6);
    const uint32_t size = U32(wzl, p + 12);
    if (w <= 0 || h <= 0) return std::nullopt;
    const int bpp = mode == 3 ? 1 : mode == 5 ? 2 : mode == 6 ? 3 : 4;
    const size_t stride = (size_t(w) * bpp + 3) & ~size_t{3};
    Bytes raw = size > 0 ? Inflate(&wzl[p + 16], size, 15)
                         : Bytes(wzl.begin() + p + 16, wzl.begin() + p + 16 + stride * h);
    EXPECT_EQ(raw.size(), stride * h) << i;
    return Rows(raw.data(), w, h, bpp, stride, GamePaletteBGRX());
  });
}

Reference WilReference(const Bytes& wix, const Bytes& wil) {
  return PairReference(wix, [&](uint32_t, uint32_t p) -> std::optional<Expected> {
    const int w = I16(wil, p), h = I16(wil, p + 2);
    if (w <= 0 || h <= 0) return std::nullopt;
    return Rows(&wil[p + 8], w, h, 1, size_t(w), &wil[56]);
  });
}

Reference CrystalReference(const Bytes& lib) {
  Reference ref;
  const uint32_t version = U32(lib, 0), total = U32(lib, 4);
  const size_t index = version == 3 ? 12 : 8;
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t p = U32(lib, index + 4 * i);
    const int w = U16(lib, p), h = U16(lib, p + 2);
    const uint32_t len = U32(lib, p + 13);
    if (w == 0 || h == 0) continue;
    const Bytes bgra = Inflate(&lib[p + 17], len, 31);
    EXPECT_EQ(bgra.size(), size_t(w) * h * 4) << i;
    Expected e{w, h, Bytes(size_t(w) * h * 4)};
    for (size_t k = 0; k + 3 < e.rgba.size() && k + 3 < bgra.size(); k += 4)
      e.rgba[k] = bgra[k + 2], e.rgba[k + 1] = bgra[k + 1], e.rgba[k + 2] = bgra[k], e.rgba[k + 3] = bgra[k + 3];
    ref[i] = std::move(e);
  }
  return ref;
}

void WritePNG(const std::string& path, int w, int h, const Bytes& rgba) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, &rgba[size_t(y) * w * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

struct Corpus {
  std::string file;     // as opened, relative to the corpus
  std::string partner;  // index file for pairs
  Format format;
};

// Every library the corpus holds, whatever their number: the data files of
// its crystal/, wzl/ and wil/ folders with their index partners (any case).
std::vector<Corpus> CorpusLibraries() {
  std::vector<Corpus> out;
  const struct {
    const char* dir;
    const char* data;
    const char* index;
    Format format;
  } kinds[] = {{"crystal", ".lib", "", Format::kCrystal},
               {"wzl", ".wzl", ".wzx", Format::kWzl},
               {"wil", ".wil", ".wix", Format::kWil}};
  auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  for (const auto& k : kinds) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(kCorpus + "/" + k.dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::string ext = lower(stdfs::path(n).extension().string());
      if (ext != k.data) continue;
      Corpus c{std::string(k.dir) + "/" + n, "", k.format};
      if (*k.index != 0)
        for (const std::string& p : names)
          if (lower(stdfs::path(p).extension().string()) == k.index && stdfs::path(p).stem() == stdfs::path(n).stem())
            c.partner = std::string(k.dir) + "/" + p;
      out.push_back(c);
    }
  }
  if (out.empty()) out.push_back({"", "", Format::kCrystal});  // skips: no corpus
  return out;
}

class CorpusTest : public testing::TestWithParam<Corpus> {};

TEST_P(CorpusTest, EveryFrameDecodesAsTheIndependentDecoderSays) {
  const Corpus& c = GetParam();
  if (!stdfs::is_directory(kCorpus) || c.file.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  auto opened = OpenLibrary(kCorpus + "/" + c.file);
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  const Library& lib = opened.value();
  EXPECT_EQ(lib.format, c.format);
  EXPECT_EQ(lib.index_path, c.partner.empty() ? "" : kCorpus + "/" + c.partner);
  if (c.format == Format::kWzl) {
    EXPECT_EQ(lib.kind, "WZL (client)");
  }

  const Bytes data = fixture::ReadBytes(kCorpus + "/" + c.file);
  Reference ref;
  if (c.format == Format::kCrystal) ref = CrystalReference(data);
  if (c.format == Format::kWzl) ref = WzlReference(fixture::ReadBytes(lib.index_path), data);
  if (c.format == Format::kWil) ref = WilReference(fixture::ReadBytes(lib.index_path), data);
  ASSERT_FALSE(ref.empty());

  const char* png_dir = std::getenv("READERS_PNG_DIR");
  std::map<std::string, int> written;  // per kind of frame
  Bytes rgba;
  int64_t with_pixels = 0;
  for (int64_t i = 0; i < lib.lib->GetTotal(); ++i) {
    const library::LibImage* f = lib.lib->GetImage(i);
    if (f == nullptr || f->GetWidth() <= 0 || f->GetHeight() <= 0) {
      EXPECT_EQ(ref.count(i), 0u) << c.file << " " << i;
      continue;
    }
    ++with_pixels;
    const base::Status st = library::DecodeRGBA(*f, rgba);
    ASSERT_TRUE(st.ok()) << c.file << " frame " << i << ": " << st->text;
    auto it = ref.find(i);
    ASSERT_NE(it, ref.end()) << c.file << " " << i;
    ASSERT_EQ(f->GetWidth(), it->second.w);
    ASSERT_EQ(f->GetHeight(), it->second.h);
    ASSERT_EQ(rgba, it->second.rgba) << c.file << " frame " << i;
    if (png_dir != nullptr) {
      std::string kind = "all";
      if (const auto* z = dynamic_cast<const wzl::WzlImage*>(f)) kind = base::Format("%X", unsigned{z->ColorMode.value()});
      if (written[kind]++ < 3 && f->GetWidth() * f->GetHeight() >= 64) {
        const std::string name = stdfs::path(c.file).filename().string() + "-" + kind + "-" +
                                 std::to_string(i) + ".png";
        WritePNG(std::string(png_dir) + "/" + name, static_cast<int>(f->GetWidth()),
                 static_cast<int>(f->GetHeight()), rgba);
      }
    }
  }
  EXPECT_EQ(with_pixels, static_cast<int64_t>(ref.size())) << c.file;
}

// Known frames whose top rows are nearly empty and whose bottom rows are
// full (interface bars that stand on the screen's bottom edge): an upside-down
// reading would show the opposite.
TEST(CorpusFacts, KnownFramesAreUpright) {
  if (!stdfs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const struct {
    const char* file;
    int64_t index;
  } cases[] = {{"wzl/98k.wzl", 4}, {"wzl/98k.wzl", 0}, {"wil/Prguse.wil", 1}};
  for (const auto& c : cases) {
    auto r = OpenLibrary(kCorpus + "/" + c.file);
    ASSERT_TRUE(r.ok()) << r.error().text;
    const library::LibImage* f = r.value().lib->GetImage(c.index);
    ASSERT_NE(f, nullptr);
    Bytes rgba;
    ASSERT_TRUE(library::DecodeRGBA(*f, rgba).ok());
    const int64_t w = f->GetWidth(), h = f->GetHeight();
    auto opaque = [&](int64_t y) {
      int64_t n = 0;
      for (int64_t x = 0; x < w; ++x) n += rgba[static_cast<size_t>((y * w + x) * 4 + 3)] != 0;
      return n;
    };
    EXPECT_LT(opaque(0), w / 10) << c.file << " " << c.index;
    EXPECT_GT(opaque(h - 1), w * 9 / 10) << c.file << " " << c.index;
  }
}

// Client frames whose compressed size happens to equal W*H or W*H*2 are still
// inflated (spritedump would take them for raw pixels).
TEST(CorpusFacts, CoincidentSizesAreStillZlib) {
  if (!stdfs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const struct {
    const char* file;
    std::vector<int64_t> frames;
  } cases[] = {{"wzl/DnItems.wzl", {163, 671, 673, 752, 813, 856, 1712}}, {"wzl/Items.wzl", {892, 1459}}};
  for (const auto& c : cases) {
    auto r = OpenLibrary(kCorpus + "/" + c.file);
    ASSERT_TRUE(r.ok()) << r.error().text;
    for (int64_t i : c.frames) {
      const auto* f = dynamic_cast<const wzl::WzlImage*>(r.value().lib->GetImage(i));
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->Profile, wzl::Profile::kClient) << i;
      const uint32_t pixels = uint32_t(f->Width) * uint32_t(f->Height);
      EXPECT_TRUE(f->RawDataSize == pixels || f->RawDataSize == 2 * pixels) << i;
      EXPECT_FALSE(f->IsCompressed()) << i;  // what spritedump's reading would think
      Bytes rgba;
      EXPECT_TRUE(library::DecodeRGBA(*f, rgba).ok()) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusTest, testing::ValuesIn(CorpusLibraries()),
                         [](const testing::TestParamInfo<Corpus>& i) {
                           std::string n = i.param.file.empty() ? "none" : i.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace formats
