// Real engines load spritekit's sheets, in headless Chromium: Phaser 3 and 4
// (canvas and WebGL) through their atlas, Aseprite and multi-atlas loaders,
// and PixiJS 8 through its Assets loader (tools/res/spritekit/engines/*.html).
// Every frame the engine places by its anchor at a point must leave exactly
// the pixels that the frame's PNG from `spritekit export` leaves at its offset
// from the same point, in the same engine; and the animations each engine's
// own loader builds (Phaser from the Aseprite tags and the multi-atlas's
// animation data, PixiJS from `animations`) must hold the right frames in
// order with the right durations. On a fixture with partial alpha whose
// animations fill several pages, and on Mon1.wil of ../shared/corpus.
//
// And Chromium's own decoders (ImageDecoder) read anim's APNG, WebP and
// GIF: every frame's pixels and duration as spritekit meant them.
//
// Skipped, saying why, when Chromium is not installed or the engines are not
// (`npm ci` at the top of the tree).
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser.h"
#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;

const std::string kSource = SPRITEDUMP_SOURCE_DIR;
const std::string kCorpus = kSource + "/../shared/corpus";

std::string Missing() {
  if (fixture::Browser::Find().empty()) return "Chromium is not installed (apt-get install chromium)";
  for (const char* m : {"phaser3/dist/phaser.min.js", "phaser4/dist/phaser.min.js", "pixi.js/dist/pixi.min.js"})
    if (!stdfs::exists(kSource + "/node_modules/" + m)) return std::string("node_modules/") + m + " is missing (npm ci)";
  return {};
}

// A frame of the sheets as the test knows it from the library and the
// export: its name on the sheet and its index.
struct Named {
  std::string name;
  int64_t index;
};
// An animation as it must come out: its frames and how long each shows.
struct Anim {
  std::string name;
  std::vector<std::string> frames;
};

// The frames and animations of directions laid out in blocks (the naming
// rule ACTION:DIRECTIONS:FRAMES:BLOCK from index `first`), those with a PNG
// in the export that are no placeholders.
void Blocks(const std::string& action, int64_t first, int64_t dirs, int64_t frames, int64_t block,
            const Json& exported, std::vector<Named>& out, std::vector<Anim>& anims) {
  for (int64_t d = 0; d < dirs; ++d) {
    Anim a{action + "_" + std::to_string(d), {}};
    for (int64_t k = 0; k < frames; ++k) {
      const int64_t i = first + d * block + k;
      if (i >= static_cast<int64_t>(exported.size())) continue;
      const Json& f = exported[static_cast<size_t>(i)];
      if (!f["file"].is_string() || (f["height"] == 1 && (f["width"] == 1 || f["width"] == 4))) continue;
      char name[64];
      std::snprintf(name, sizeof name, "%s_%lld_%02lld.png", action.c_str(), static_cast<long long>(d),
                    static_cast<long long>(k));
      out.push_back({name, i});
      a.frames.push_back(name);
    }
    if (!a.frames.empty()) anims.push_back(std::move(a));
  }
}

class EngineTest : public KitTestBase {
 protected:
  void SetUp() override {
    const std::string missing = Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Exports `lib`, makes its sheets in the formats the engines load with
  // `selection` (and `--fps 12`), and writes the job the pages read.
  void MakeJob(const std::string& lib, const std::vector<std::string>& selection, const std::string& max_size) {
    RunResult r = Kit({"export", "-q", lib, "-o", "job/export"});
    ASSERT_EQ(r.status, 0) << r.err;
    lib_name_ = stdfs::path(lib).filename().string();
    exported_ = ReadJson(dir_ / ("job/export/" + lib_name_ + "/frames.json"))["frames"];
    for (const char* format : {"aseprite", "json-hash", "phaser", "pixi"}) {
      std::vector<std::string> args = {"sheet", "-q", lib, "--format", format, "--fps", "12",
                                       "--max-size", max_size, "-o", std::string("job/") + format + "/s.png"};
      args.insert(args.end(), selection.begin(), selection.end());
      r = Kit(args);
      ASSERT_EQ(r.status, 0) << format << ": " << r.err;
    }
  }

  void WriteJob() {
    Json frames = Json::object();
    for (const Named& n : named_) {
      const Json& f = exported_[static_cast<size_t>(n.index)];
      const std::string ref = "export/" + lib_name_ + "/" + f["file"].get<std::string>();
      const fixture::Picture png = fixture::DecodePNG(dir_ / ("job/" + ref));
      int visible = 0;
      for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) visible += png.at(x, y, 3) != 0;
      frames[n.name] = {{"ref", ref}, {"x", f["offset_x"]}, {"y", f["offset_y"]}, {"w", f["width"]},
                        {"h", f["height"]}, {"visible", visible}};
    }
    Json sheets = Json::array();
    for (const char* format : {"aseprite", "json-hash", "phaser", "pixi"}) {
      Json docs = Json::array(), images = Json::array();
      const std::string dir = std::string("job/") + format;
      for (size_t p = 0;; ++p) {
        const std::string stem = p == 0 ? "s" : "s-" + std::to_string(p);
        if (!fixture::Exists(dir_ / (dir + "/" + stem + ".png"))) break;
        images.push_back(std::string(format) + "/" + stem + ".png");
        if (fixture::Exists(dir_ / (dir + "/" + stem + ".json"))) docs.push_back(std::string(format) + "/" + stem + ".json");
      }
      pages_ = images.size();
      sheets.push_back({{"name", format}, {"format", format}, {"key", "s"}, {"documents", docs}, {"images", images}});
    }
    dir_.WriteText("job/job.json", Json{{"frames", frames}, {"sheets", sheets}}.dump());
  }

  // Runs `page` (with `query`) on the job; its result.
  Json RunPage(fixture::Browser& browser, const std::string& page, const std::string& query) {
    const std::string url = "file://" + kSource + "/tools/res/spritekit/engines/" + page + "?" + query +
                            "&job=file://" + dir_.path() + "/job/";
    const auto text = browser.Await(url, "document.getElementById('result') ? document.getElementById('result').textContent : null", 240);
    std::string log;
    for (const std::string& l : browser.log()) log += l + "\n";
    if (!text) {
      ADD_FAILURE() << page << "?" << query << ": " << browser.error() << "\n" << log;
      return Json::object();
    }
    Json r = Json::parse(*text);
    EXPECT_FALSE(r.contains("error")) << r.value("error", "") << "\n" << log;
    return r;
  }

  // What an engine must have built: every animation, each frame with 83 ms
  // (12 frames a second, as Aseprite and PixiJS's documents give it in
  // whole milliseconds).
  Json WantAnimations() const {
    Json want = Json::object();
    for (const Anim& a : anims_) {
      Json frames = Json::array();
      for (const std::string& f : a.frames) frames.push_back(Json::array({f, 83}));
      want[a.name] = frames;
    }
    return want;
  }

  void CheckEngines() {
    ASSERT_NO_FATAL_FAILURE(WriteJob());
    stdfs::create_directories(dir_ / "profile");
    fixture::Browser browser(fixture::Browser::Find(), dir_ / "profile");
    ASSERT_TRUE(browser.error().empty()) << browser.error();
    const Json want = WantAnimations();
    for (const char* query : {"version=3&renderer=canvas", "version=3&renderer=webgl", "version=4&renderer=canvas",
                              "version=4&renderer=webgl"}) {
      SCOPED_TRACE(query);
      const Json r = RunPage(browser, "phaser.html", query);
      if (!r.contains("problems")) continue;
      EXPECT_EQ(r["problems"], Json::array()) << r["problems"].dump(1);
      for (const char* sheet : {"aseprite", "json-hash", "phaser"})
        EXPECT_GE(r["checked"].value(sheet, 0), static_cast<int>(named_.size())) << sheet;
      EXPECT_EQ(r["animations"]["aseprite"], want) << r["animations"]["aseprite"].dump();
      EXPECT_EQ(r["animations"]["phaser"], want) << r["animations"]["phaser"].dump();
    }
    const Json r = RunPage(browser, "pixi.html", "renderer=webgl");
    if (!r.contains("problems")) return;
    EXPECT_EQ(r["problems"], Json::array()) << r["problems"].dump(1);
    EXPECT_EQ(r["checked"].value("pixi", 0), static_cast<int>(named_.size()));
    EXPECT_EQ(r["animations"]["pixi"], want) << r["animations"]["pixi"].dump();
  }

  std::string lib_name_;
  Json exported_;
  std::vector<Named> named_;
  std::vector<Anim> anims_;
  size_t pages_ = 0;
};

// A frame with a soft rim and colour left under its clear pixels.
CrystalFrame Sprite(uint16_t w, uint16_t h, int16_t ox, int16_t oy, uint8_t seed) {
  CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.bgra.assign(size_t{w} * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.bgra[(size_t(y) * w + x) * 4];
      const int dx = 2 * x - w, dy = 2 * y - h, r = std::min(w, h) - 2;
      const int d = dx * dx + dy * dy;
      p[0] = static_cast<uint8_t>(seed + 9 * x), p[1] = static_cast<uint8_t>(seed * 5 + 7 * y), p[2] = seed;
      p[3] = d > r * r ? 0 : d > (r - 6) * (r - 6) ? static_cast<uint8_t>(40 + (x * 13 + y * 7) % 180) : 255;
    }
  return f;
}

// Three directions of four frames in blocks of five (a placeholder after
// each), one frame without pixels, one with the pixels of another at other
// offsets; pages of 96 x 96 hold a direction but not all three.
TEST_F(EngineTest, FixtureFramesAndAnimationsLandWhereExportPutsThem) {
  CrystalLib lib;
  for (int d = 0; d < 3; ++d) {
    for (int k = 0; k < 4; ++k) {
      const uint16_t w = static_cast<uint16_t>(22 + 5 * k + 3 * d), h = static_cast<uint16_t>(30 - 2 * k + 4 * d);
      lib.frames.push_back(Sprite(w, h, static_cast<int16_t>(-w / 2 - 7 * d + k), static_cast<int16_t>(-h + 3 * k - 5 * d),
                                  static_cast<uint8_t>(40 * d + 11 * k + 3)));
    }
    CrystalFrame dot;
    dot.width = dot.height = 1;
    dot.bgra = {41, 41, 41, 255};
    lib.frames.push_back(dot);
  }
  lib.frames[6] = CrystalFrame{};                      // direction 1, frame 1: no pixels
  lib.frames[12] = lib.frames[2];                      // the same pixels ...
  lib.frames[12].offset_x = 17, lib.frames[12].offset_y = 9;  // ... elsewhere
  WriteLib("job/k.lib", lib);
  ASSERT_NO_FATAL_FAILURE(MakeJob(dir_ / "job/k.lib", {"--naming", "walk:3:4:5"}, "96"));
  Blocks("walk", 0, 3, 4, 5, exported_, named_, anims_);
  ASSERT_EQ(named_.size(), 11u);
  CheckEngines();
  EXPECT_GT(pages_, 1u);
}

TEST_F(EngineTest, CorpusMonsterFramesAndAnimationsLandWhereExportPutsThem) {
  const std::string lib = kCorpus + "/wil/Mon1.wil";
  if (!stdfs::exists(lib)) GTEST_SKIP() << lib << " is absent";
  ASSERT_NO_FATAL_FAILURE(MakeJob(lib, {"--preset", "monster:280"}, "1024"));
  for (const auto& [action, start, dirs, frames, block] :
       std::vector<std::tuple<const char*, int64_t, int64_t, int64_t, int64_t>>{
           {"stand", 0, 8, 4, 8}, {"walk", 64, 8, 6, 8}, {"attack", 128, 8, 6, 8}, {"struck", 192, 8, 2, 2},
           {"die", 208, 8, 4, 8}})
    Blocks(action, 280 + start, dirs, frames, block, exported_, named_, anims_);
  ASSERT_FALSE(named_.empty());
  CheckEngines();
}

// Chromium's pixels against what libpng, libwebp's demuxer and giflib read:
// alpha exactly, no colour under a clear pixel (Chromium keeps none), and
// the colour as Chromium holds it, premultiplied by the alpha (rounded to
// the nearest), whatever it is asked: exactly, from which its straight
// colour is made again.
void ExpectPixels(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); i += 4) {
    const int a = want[i + 3];
    ASSERT_EQ(got[i + 3], a) << what << " pixel " << i / 4;
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ((got[i + c] * a + 127) / 255, (want[i + c] * a + 127) / 255) << what << " pixel " << i / 4 << " channel " << c;
  }
}

// Chromium's ImageDecoder on anim's files: the pixels those of libpng,
// libwebp's demuxer and giflib (soft edges in APNG and WebP; the GIF cut at
// its threshold), and the durations: the APNG's 1/12 s in Chromium's whole
// milliseconds (it drops the fraction), WebP's whole milliseconds (the
// repeated frames merged), GIF's whole hundredths.
class DecoderTest : public KitTestBase {};

TEST_F(DecoderTest, ChromiumDecodesAnimationsAsWritten) {
  const std::string chromium = fixture::Browser::Find();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (apt-get install chromium)";
  CrystalLib lib;
  lib.frames = {Sprite(14, 12, -7, -12, 20), Sprite(14, 12, -7, -12, 20), Sprite(10, 16, -2, -14, 90), Sprite(8, 8, 3, -4, 160)};
  WriteLib("job/a.lib", lib);
  for (const char* out : {"job/a.png", "job/a.webp", "job/a.gif"}) {
    const RunResult r = Kit({"anim", "-q", "job/a.lib", "--fps", "12", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  dir_.WriteText("job/job.json", R"({"files": [{"path": "a.png", "type": "image/png"}, {"path": "a.webp", "type": "image/webp"},
                                              {"path": "a.gif", "type": "image/gif"}]})");
  stdfs::create_directories(dir_ / "profile");
  fixture::Browser browser(chromium, dir_ / "profile");
  ASSERT_TRUE(browser.error().empty()) << browser.error();
  const auto text = browser.Await("file://" + kSource + "/tools/res/spritekit/engines/decoders.html?job=file://" +
                                      dir_.path() + "/job/",
                                  "document.getElementById('result') ? document.getElementById('result').textContent : null", 120);
  ASSERT_TRUE(text.has_value()) << browser.error();
  const Json r = Json::parse(*text);
  ASSERT_FALSE(r.contains("error")) << r["error"];

  auto pixels = [](const Json& frame) {
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : frame["rgba"].get<std::string>()) {
      if (c == '=') break;
      acc = acc << 6 | static_cast<uint32_t>(kDigits.find(c));
      if ((bits += 6) >= 8) out.push_back(static_cast<uint8_t>(acc >> (bits -= 8)));
    }
    return out;
  };
  const fixture::Apng apng = fixture::DecodeAPNG(dir_ / "job/a.png");
  const Json& png = r["files"]["a.png"]["frames"];
  ASSERT_EQ(png.size(), apng.frames.size());
  for (size_t k = 0; k < png.size(); ++k) {
    ExpectPixels(pixels(png[k]), apng.frames[k].rgba, "APNG frame " + std::to_string(k));
    EXPECT_EQ(png[k]["duration"], 83000) << "APNG frame " << k;
  }
  const fixture::WebpAnim webp = fixture::DecodeWebPAnim(dir_ / "job/a.webp");
  const Json& wf = r["files"]["a.webp"]["frames"];
  ASSERT_EQ(wf.size(), 3u);  // the first two frames are one
  for (size_t k = 0; k < wf.size(); ++k) {
    ExpectPixels(pixels(wf[k]), webp.frames[k], "WebP frame " + std::to_string(k));
    EXPECT_EQ(wf[k]["duration"], k == 0 ? 166000 : 83000) << "WebP frame " << k;
  }
  const fixture::Gif gif = fixture::DecodeGIF(dir_ / "job/a.gif");
  const Json& gf = r["files"]["a.gif"]["frames"];
  ASSERT_EQ(gf.size(), gif.frames.size());
  for (size_t k = 0; k < gf.size(); ++k) {
    const std::vector<uint8_t>& want = gif.frames[k].screen;
    const std::vector<uint8_t> got = pixels(gf[k]);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i += 4)
      if (want[i + 3] == 0) EXPECT_EQ(got[i + 3], 0) << "GIF frame " << k;
      else EXPECT_TRUE(std::equal(want.begin() + i, want.begin() + i + 4, got.begin() + i)) << "GIF frame " << k;
    EXPECT_EQ(gf[k]["duration"], 80000) << "GIF frame " << k;
  }
}

}  // namespace
