// spritekit on the real libraries of ../shared/corpus (skipped when it is
// absent): every library exports every frame that has pixels, with exit
// status 0, and the pictures are checked against small decoders written here
// from the format notes (WIL and client WZL frame by frame; Crystal by its
// straight alpha, which the old palette path loses).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing.h"
#include "zuncolor/palette.h"

namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

const std::string kBin = SPRITEKIT_BIN;
const std::string kCorpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";

std::vector<uint8_t> Bytes(const std::string& path) { return fixture::ReadBytes(path); }

int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("read past the end");
  return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                              uint32_t{b[at + 3]} << 24);
}
int16_t I16(const std::vector<uint8_t>& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("read past the end");
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// A frame as the notes describe it: size and straight RGBA, top row first.
struct Expected {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// The index positions of a .wzx/.wix file: N at 44, N positions from 48.
std::vector<int32_t> IndexPositions(const std::string& path) {
  const std::vector<uint8_t> b = Bytes(path);
  std::vector<int32_t> pos;
  for (int32_t i = 0, n = I32(b, 44); i < n; ++i) pos.push_back(I32(b, 48 + 4 * size_t(i)));
  return pos;
}

// WIL: palette of B, G, R, 0 at 56; record W, H, X, Y then W*H indexes bottom-up, 0 clear.
std::map<int, Expected> DecodeWil(const std::string& wil, const std::string& wix) {
  const std::vector<uint8_t> b = Bytes(wil);
  std::map<int, Expected> out;
  const std::vector<int32_t> pos = IndexPositions(wix);
  for (size_t i = 0; i < pos.size(); ++i) {
    if (pos[i] == 0) continue;
    const size_t p = static_cast<size_t>(pos[i]);
    Expected e{I16(b, p), I16(b, p + 2), {}};
    if (e.w < 1 || e.h < 1) continue;
    e.rgba.resize(size_t(e.w) * e.h * 4);
    for (int y = 0; y < e.h; ++y)
      for (int x = 0; x < e.w; ++x) {
        const uint8_t idx = b.at(p + 8 + size_t(e.h - 1 - y) * e.w + x);
        uint8_t* d = &e.rgba[(size_t(y) * e.w + x) * 4];
        if (idx == 0) continue;
        d[0] = b[56 + 4 * idx + 2], d[1] = b[56 + 4 * idx + 1], d[2] = b[56 + 4 * idx], d[3] = 255;
      }
    out[static_cast<int>(i)] = std::move(e);
  }
  return out;
}

// Client WZL: header mode, _, W, H, X, Y, size; rows padded to 4 bytes,
// bottom-up; zlib when size > 0. 565 widened by repeating the top bits.
std::map<int, Expected> DecodeClientWzl(const std::string& wzl, const std::string& wzx) {
  const std::vector<uint8_t> b = Bytes(wzl);
  const image::Palette& pal = zuncolor::GamePalette();
  std::map<int, Expected> out;
  const std::vector<int32_t> pos = IndexPositions(wzx);
  for (size_t i = 0; i < pos.size(); ++i) {
    if (pos[i] == 0) continue;
    const size_t p = static_cast<size_t>(pos[i]);
    const int mode = I16(b, p) & 0xff;
    Expected e{I16(b, p + 4), I16(b, p + 6), {}};
    if (e.w < 1 || e.h < 1) continue;
    const size_t bpp = mode == 3 ? 1 : mode == 5 ? 2 : mode == 6 ? 3 : 4;
    const size_t stride = (size_t(e.w) * bpp + 3) & ~size_t{3};
    const uint32_t size = static_cast<uint32_t>(I32(b, p + 12));
    std::vector<uint8_t> data(stride * e.h);
    if (size > 0) {
      uLongf n = data.size();
      EXPECT_EQ(uncompress(data.data(), &n, &b.at(p + 16), size), Z_OK) << wzl << " frame " << i;
    } else {
      std::copy(b.begin() + p + 16, b.begin() + p + 16 + data.size(), data.begin());
    }
    e.rgba.resize(size_t(e.w) * e.h * 4);
    for (int y = 0; y < e.h; ++y)
      for (int x = 0; x < e.w; ++x) {
        const uint8_t* s = &data[size_t(e.h - 1 - y) * stride + x * bpp];
        uint8_t* d = &e.rgba[(size_t(y) * e.w + x) * 4];
        if (mode == 3) {
          if (s[0] == 0) continue;
          const image::RGBA16 c = pal.rgba(s[0]);
          d[0] = c.r >> 8, d[1] = c.g >> 8, d[2] = c.b >> 8, d[3] = 255;
        } else if (mode == 5) {
          const unsigned v = s[0] | s[1] << 8;
          if (v == 0) continue;
          const unsigned r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
          d[0] = uint8_t(r << 3 | r >> 2), d[1] = uint8_t(g << 2 | g >> 4), d[2] = uint8_t(bl << 3 | bl >> 2);
          d[3] = 255;
        } else {
          if (s[0] == 0 && s[1] == 0 && s[2] == 0 && (bpp == 3 || s[3] == 0)) continue;
          d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
        }
      }
    out[static_cast<int>(i)] = std::move(e);
  }
  return out;
}

std::vector<uint8_t> RGBA(const fixture::Picture& p) {
  EXPECT_EQ(p.png_color_type, 6);
  EXPECT_EQ(p.bit_depth, 8);
  return std::vector<uint8_t>(p.samples.begin(), p.samples.end());
}

// The partner of `data` in its folder whose extension is `ext` in any case.
std::string Partner(const stdfs::path& data, const std::string& ext) {
  for (const auto& e : stdfs::directory_iterator(data.parent_path())) {
    std::string x = e.path().extension().string();
    for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.path().stem() == data.stem() && x == ext) return e.path().string();
  }
  return "";
}

class Corpus : public testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  }
  fixture::TempDir dir_;
};

TEST_F(Corpus, EveryLibraryExportsEveryFrameWithItsPixels) {
  const fixture::RunResult r =
      fixture::Run(kBin, {"export", "--quiet", "-o", dir_ / "out", kCorpus + "/crystal", kCorpus + "/wzl", kCorpus + "/wil"}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  size_t libraries = 0, partial_alpha = 0;
  for (const char* sub : {"crystal", "wzl", "wil"}) {
    for (const auto& entry : stdfs::directory_iterator(kCorpus + "/" + sub)) {
      std::string ext = entry.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext != ".lib" && ext != ".wzl" && ext != ".wil") continue;
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      ++libraries;
      const std::string folder = dir_ / "out/" + name;
      const Json doc = Json::parse(fixture::ReadBytes(folder + "/frames.json"));
      std::map<int, Expected> expected;
      if (ext == ".wil") expected = DecodeWil(entry.path().string(), Partner(entry.path(), ".wix"));
      if (ext == ".wzl") expected = DecodeClientWzl(entry.path().string(), Partner(entry.path(), ".wzx"));
      size_t with_pixels = 0;
      for (const Json& f : doc["frames"]) {
        const int i = f["index"].get<int>();
        if (f["status"] == "absent" || f["status"] == "empty") {
          EXPECT_TRUE(f["width"].is_null() || f["width"] == 0 || f["height"] == 0) << i;
          continue;
        }
        ASSERT_EQ(f["status"], "exported") << i;
        ++with_pixels;
        const fixture::Picture p = fixture::DecodePNG(folder + "/" + f["file"].get<std::string>());
        ASSERT_EQ(p.width, f["width"].get<int>()) << i;
        ASSERT_EQ(p.height, f["height"].get<int>()) << i;
        const std::vector<uint8_t> px = RGBA(p);
        if (ext == ".lib") {
          bool partial = false;
          for (size_t k = 3; k < px.size(); k += 4) partial |= px[k] != 0 && px[k] != 255;
          partial_alpha += partial;
          continue;
        }
        ASSERT_TRUE(expected.count(i)) << i;
        ASSERT_EQ(px, expected[i].rgba) << "frame " << i;
      }
      if (ext != ".lib") {
        EXPECT_EQ(with_pixels, expected.size());
      }
      EXPECT_GT(with_pixels, 0u);
    }
  }
  // Whatever the corpus holds: every library found there has its folder, and no other.
  size_t folders = 0;
  for (const auto& entry : stdfs::directory_iterator(dir_ / "out")) folders += entry.is_directory();
  EXPECT_GT(libraries, 0u);
  EXPECT_EQ(folders, libraries);
  // Soft shadows and glows keep their alpha.
  EXPECT_GE(partial_alpha, 340u);
  const fixture::Picture glow = fixture::DecodePNG(dir_ / "out/dnitems.Lib/04470.png");
  std::set<uint32_t> levels;
  for (size_t k = 3; k < glow.samples.size(); k += 4) levels.insert(glow.samples[k]);
  EXPECT_GE(levels.size(), 230u);
}

// The other compression settings give back the pixels of the default one
// (which the test above checks against the libraries), file for file.
TEST_F(Corpus, EveryCompressionSettingKeepsThePixels) {
  const std::vector<std::string> inputs = {kCorpus + "/crystal", kCorpus + "/wzl", kCorpus + "/wil"};
  std::map<std::string, std::vector<std::string>> pngs;  // setting -> the PNG files, relative
  for (const char* setting : {"default", "fast", "small"}) {
    std::vector<std::string> args = {"export", "--quiet", "--compression", setting, "-o", dir_ / setting};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const fixture::RunResult r = fixture::Run(kBin, args, dir_.path());
    ASSERT_EQ(r.status, 0) << setting << ": " << r.err;
    for (const auto& e : stdfs::recursive_directory_iterator(dir_ / setting))
      if (e.path().extension() == ".png")
        pngs[setting].push_back(stdfs::relative(e.path(), dir_ / setting).string());
    std::sort(pngs[setting].begin(), pngs[setting].end());
  }
  ASSERT_FALSE(pngs["default"].empty());
  uint64_t sizes[2] = {};
  for (const char* setting : {"fast", "small"}) {
    SCOPED_TRACE(setting);
    ASSERT_EQ(pngs[setting], pngs["default"]);
    for (const std::string& name : pngs["default"]) {
      const std::vector<uint8_t> want = fixture::StraightRGBA(fixture::DecodePNG(dir_ / "default/" + name));
      ASSERT_EQ(fixture::StraightRGBA(fixture::DecodePNG(dir_ / std::string(setting) + "/" + name)), want) << name;
      sizes[setting[0] == 's'] += stdfs::file_size(dir_ / std::string(setting) + "/" + name);
    }
  }
  EXPECT_LT(sizes[1], sizes[0]);
}

// ---- the way back -----------------------------------------------------------------

// Every library file of the corpus (a pair counts once), or one empty name
// when there is no corpus.
std::vector<std::string> CorpusLibraries() {
  std::vector<std::string> out;
  for (const char* sub : {"crystal", "wzl", "wil"}) {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(kCorpus + "/" + sub, ec)) {
      std::string ext = e.path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".lib" || ext == ".wzl" || ext == ".wil") out.push_back(std::string(sub) + "/" + e.path().filename().string());
    }
  }
  std::sort(out.begin(), out.end());
  if (out.empty()) out.push_back("");
  return out;
}

// An export as the frames it holds: status, size, offsets and pixels.
struct Exported {
  struct Frame {
    std::string status;
    Json width, height, offset_x, offset_y;
    std::vector<uint8_t> rgba;
  };
  std::vector<Frame> frames;
};

Exported ExportOf(const std::string& lib, const fixture::TempDir& dir, const std::string& out) {
  const fixture::RunResult r = fixture::Run(kBin, {"export", "-q", "--force", "-o", dir / out, lib}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string folder = dir / (out + "/" + stdfs::path(lib).filename().string());
  const Json doc = Json::parse(fixture::ReadBytes(folder + "/frames.json"));
  Exported e;
  for (const Json& f : doc["frames"]) {
    Exported::Frame fr{f["status"], f["width"], f["height"], f["offset_x"], f["offset_y"], {}};
    if (f["file"].is_string()) fr.rgba = RGBA(fixture::DecodePNG(folder + "/" + f["file"].get<std::string>()));
    e.frames.push_back(std::move(fr));
  }
  return e;
}

// What a write said it changed: pixels and frames per kind, from lines such
// as "spritekit: x.wzl: 12 frames with partial alpha, 3,406 pixels made ...".
struct Said {
  std::map<std::string, std::pair<int64_t, int64_t>> kinds;  // kind -> frames, pixels
  int64_t Pixels() const {
    int64_t n = 0;
    for (const auto& [k, v] : kinds) n += v.second;
    return n;
  }
};
Said SaidIn(const std::string& err) {
  Said said;
  const std::regex line(R"(: ([0-9,]+) frames? with (.+), ([0-9,]+) pixels? )");
  const auto number = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ','), t.end());
    return std::stoll(t);
  };
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    said.kinds[(*it)[2]] = {number((*it)[1]), number((*it)[3])};
  return said;
}

class CorpusWrite : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  }
  fixture::TempDir dir_;
};

// export, pack into the library's own format, export again: the same
// frames, statuses, sizes, offsets and pixels; the packed pair read by the
// decoders written here from the format notes gives those pixels too.
TEST_P(CorpusWrite, PackIntoItsOwnFormatGivesBackEveryFrame) {
  const std::string lib = kCorpus + "/" + GetParam();
  const std::string name = stdfs::path(lib).filename().string();
  const Exported before = ExportOf(lib, dir_, "e1");
  const fixture::RunResult r = fixture::Run(kBin, {"pack", "-q", dir_ / ("e1/" + name), "-o", dir_ / ("p/" + name)}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // nothing changed, nothing to say
  const Exported after = ExportOf(dir_ / ("p/" + name), dir_, "e2");
  ASSERT_EQ(before.frames.size(), after.frames.size());
  for (size_t i = 0; i < before.frames.size(); ++i) {
    const Exported::Frame &a = before.frames[i], &b = after.frames[i];
    ASSERT_EQ(a.status, b.status) << i;
    ASSERT_EQ(a.width, b.width) << i;
    ASSERT_EQ(a.height, b.height) << i;
    ASSERT_EQ(a.offset_x, b.offset_x) << i;
    ASSERT_EQ(a.offset_y, b.offset_y) << i;
    ASSERT_EQ(a.rgba, b.rgba) << i;
  }
  std::string ext = stdfs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".lib") return;
  const std::string data = dir_ / ("p/" + name);
  const std::map<int, Expected> notes = ext == ".wil" ? DecodeWil(data, Partner(data, ".wix"))
                                                      : DecodeClientWzl(data, Partner(data, ".wzx"));
  size_t with_pixels = 0;
  for (size_t i = 0; i < before.frames.size(); ++i) {
    if (before.frames[i].rgba.empty()) continue;
    ++with_pixels;
    ASSERT_TRUE(notes.count(static_cast<int>(i))) << i;
    ASSERT_EQ(notes.at(static_cast<int>(i)).rgba, before.frames[i].rgba) << i;
  }
  EXPECT_EQ(notes.size(), with_pixels);
}

// convert into each other format: every pixel that differs from the
// original's export is one the write said it changed, and of the kind it
// said (partial alpha, a colour under a transparent pixel, an opaque colour
// the format does not hold); into Crystal nothing changes.
TEST_P(CorpusWrite, ConvertChangesOnlyWhatItSays) {
  const std::string lib = kCorpus + "/" + GetParam();
  const std::string name = stdfs::path(lib).filename().string();
  const std::string stem = stdfs::path(name).stem().string();
  std::string ext = stdfs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Exported before = ExportOf(lib, dir_, "e");
  for (const std::string target : {".lib", ".wzl", ".wil"}) {
    if (target == ext) continue;
    SCOPED_TRACE(target);
    const std::string out = dir_ / ("c/" + stem + target);
    const fixture::RunResult r = fixture::Run(kBin, {"convert", "-q", lib, "-o", out}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Said said = SaidIn(r.err);
    const Exported after = ExportOf(out, dir_, target == ".lib" ? "xlib" : target == ".wzl" ? "xwzl" : "xwil");
    ASSERT_EQ(before.frames.size(), after.frames.size());
    // Differences by kind: frames, pixels.
    std::map<std::string, std::pair<int64_t, int64_t>> seen;
    for (size_t i = 0; i < before.frames.size(); ++i) {
      const Exported::Frame &a = before.frames[i], &b = after.frames[i];
      // An absent frame becomes an empty record in a format without absent ones.
      if (!(a.status == "absent" && b.status == "empty")) {
        ASSERT_EQ(a.status, b.status) << i;
      }
      ASSERT_EQ(a.offset_x.is_null() ? Json(0) : a.offset_x, b.offset_x.is_null() ? Json(0) : b.offset_x) << i;
      ASSERT_EQ(a.rgba.size(), b.rgba.size()) << i;
      std::map<std::string, int64_t> in_frame;
      for (size_t k = 0; k < a.rgba.size(); k += 4) {
        if (std::equal(&a.rgba[k], &a.rgba[k] + 4, &b.rgba[k])) continue;
        const uint8_t alpha = a.rgba[k + 3];
        ASSERT_TRUE(b.rgba[k + 3] == 0 || b.rgba[k + 3] == 255) << i;
        const std::string kind = alpha != 0 && alpha != 255 ? "partial alpha"
                                 : alpha == 0               ? "a colour under transparent pixels"
                                                            : "opaque colours";
        if (alpha == 255) {
          ASSERT_EQ(b.rgba[k + 3], 255) << i << " " << k;  // never made transparent
        }
        ++in_frame[kind];
      }
      for (const auto& [kind, n] : in_frame) seen[kind].first += 1, seen[kind].second += n;
    }
    int64_t opaque_said = 0, opaque_frames_said = 0;
    for (const auto& [kind, v] : said.kinds) {
      if (kind == "partial alpha" || kind == "a colour under transparent pixels") {
        EXPECT_EQ(seen[kind], v) << kind;
      } else {
        opaque_said += v.second;
        opaque_frames_said = std::max(opaque_frames_said, v.first);
      }
    }
    for (const char* kind : {"partial alpha", "a colour under transparent pixels"})
      if (!said.kinds.count(kind)) {
        EXPECT_EQ(seen[kind].second, 0) << kind;
      }
    EXPECT_EQ(seen["opaque colours"].second, opaque_said);
    EXPECT_GE(seen["opaque colours"].first, opaque_frames_said);
    if (target == ".lib") {
      EXPECT_EQ(said.Pixels(), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Library, CorpusWrite, testing::ValuesIn(CorpusLibraries()),
                         [](const testing::TestParamInfo<std::string>& p) {
                           std::string n = p.param.empty() ? "none" : p.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
