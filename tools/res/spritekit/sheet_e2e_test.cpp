// End-to-end tests of sheet, anim and pack: the real binary on fixture
// libraries, every output decoded again by an independent reader (libpng,
// an APNG chunk reader, libwebp's demuxer, giflib, nlohmann-json) and
// compared with the frames as the library stores them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary


std::string IndexName(size_t i) {
  char b[32];
  std::snprintf(b, sizeof b, "%05zu.png", i);
  return b;
}

// A frame whose opaque part is the box (bx, by, bw, bh), coloured from
// `seed` and the position, with a half-transparent rim and colour left
// under zero alpha outside it: trimming must keep exactly the box plus rim.
CrystalFrame Sprite(uint16_t w, uint16_t h, int16_t ox, int16_t oy, int bx, int by, int bw, int bh,
                    uint8_t seed) {
  CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.bgra.assign(size_t{w} * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.bgra[(size_t(y) * w + x) * 4];
      const bool inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
      p[0] = static_cast<uint8_t>(seed + 13 * x);
      p[1] = static_cast<uint8_t>(seed * 7 + 29 * y);
      p[2] = static_cast<uint8_t>(200 + x - y);
      const bool rim = inside && (x == bx || y == by);
      p[3] = inside ? (rim ? 90 : 255) : 0;
    }
  return f;
}

std::vector<uint8_t> Samples(const fixture::Picture& p) {
  return std::vector<uint8_t>(p.samples.begin(), p.samples.end());
}

// The frames drawn on their common canvas as spritedump places them: the
// canvas spans every frame and the anchor point, each frame at its offset.
struct Canvas {
  int64_t w = 0, h = 0, xf = 0, yf = 0;
};
Canvas CanvasOf(const std::vector<const CrystalFrame*>& frames) {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const CrystalFrame* f : frames) {
    x0 = std::min<int64_t>(x0, f->offset_x), y0 = std::min<int64_t>(y0, f->offset_y);
    x1 = std::max<int64_t>(x1, f->offset_x + f->width), y1 = std::max<int64_t>(y1, f->offset_y + f->height);
  }
  return {x1 - x0, y1 - y0, x0, y0};
}
std::vector<uint8_t> Placed(const CrystalFrame& f, const Canvas& c) {
  std::vector<uint8_t> out(size_t(c.w * c.h) * 4, 0);
  const std::vector<uint8_t> px = Rgba(f);
  for (int y = 0; y < f.height; ++y)
    std::copy_n(&px[size_t(y) * f.width * 4], size_t{f.width} * 4,
                &out[(size_t(f.offset_y - c.yf + y) * c.w + size_t(f.offset_x - c.xf)) * 4]);
  return out;
}

class SheetKitTest : public KitTestBase {
 protected:
  // Checks every frame of a sheet document against `frames` (by key): the
  // page's pixels in its rectangle are the trimmed frame, spriteSourceSize
  // is the trim, and the anchor leads back to the drawing offset.
  void ExpectSheet(const std::string& json_name, const std::map<std::string, const CrystalFrame*>& frames,
                   size_t* seen = nullptr) {
    const Json doc = ReadJson(dir_ / json_name);
    const Json& meta = doc["meta"];
    const fixture::Picture page = fixture::DecodePNG(dir_ / ("out/" + meta["image"].get<std::string>()));
    ASSERT_EQ(page.channels, 4);
    EXPECT_EQ(meta["size"]["w"], page.width);
    EXPECT_EQ(meta["size"]["h"], page.height);
    EXPECT_EQ(meta["format"], "RGBA8888");
    EXPECT_EQ(meta["scale"], "1");
    for (const auto& [key, f] : doc["frames"].items()) {
      SCOPED_TRACE(json_name + " " + key);
      ASSERT_TRUE(frames.count(key));
      const CrystalFrame& src = *frames.at(key);
      const std::vector<uint8_t> px = Rgba(src);
      const Json& r = f["frame"];
      const Json& t = f["spriteSourceSize"];
      EXPECT_EQ(f["rotated"], false);
      EXPECT_EQ(f["sourceSize"]["w"], src.width);
      EXPECT_EQ(f["sourceSize"]["h"], src.height);
      EXPECT_EQ(r["w"], t["w"]);
      EXPECT_EQ(r["h"], t["h"]);
      EXPECT_EQ(f["trimmed"], !(t["x"] == 0 && t["y"] == 0 && t["w"] == src.width && t["h"] == src.height));
      EXPECT_EQ(f["offset"]["x"], src.offset_x);
      EXPECT_EQ(f["offset"]["y"], src.offset_y);
      const int tx = t["x"], ty = t["y"], tw = t["w"], th = t["h"], fx = r["x"], fy = r["y"];
      // The anchor, as a fraction of the whole frame, leads back to the
      // drawing offset; "pivot" is the same point under the older name.
      EXPECT_NEAR(-f["anchor"]["x"].get<double>() * src.width, src.offset_x, 1e-9);
      EXPECT_NEAR(-f["anchor"]["y"].get<double>() * src.height, src.offset_y, 1e-9);
      EXPECT_EQ(f["pivot"], f["anchor"]);
      // Inside the trim: the frame's pixels; outside it: nothing but zero alpha.
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
          const uint8_t* s = &px[(size_t(y) * src.width + x) * 4];
          if (x >= tx && x < tx + tw && y >= ty && y < ty + th) {
            for (int c = 0; c < 4; ++c)
              ASSERT_EQ(page.at(fx + x - tx, fy + y - ty, c), s[c]) << x << "," << y;
          } else {
            ASSERT_EQ(s[3], 0) << "trimmed away a visible pixel at " << x << "," << y;
          }
        }
      if (seen) ++*seen;
    }
  }
};

CrystalLib SheetLibrary() {
  CrystalLib lib;
  lib.frames.push_back(Sprite(20, 16, -10, -16, 3, 2, 12, 11, 1));  // 0
  lib.frames.push_back(Sprite(9, 30, 4, -30, 0, 0, 9, 30, 2));      // 1: nothing to trim
  lib.frames.push_back(CrystalFrame{});                             // 2: empty record
  lib.frames.push_back(Sprite(20, 16, 5, 5, 3, 2, 12, 11, 1));      // 3: the pixels of 0 again
  lib.frames.push_back(Sprite(1, 1, 0, 0, 0, 0, 1, 1, 3));          // 4: a single pixel
  lib.frames.push_back(Sprite(8, 8, -2, -2, 0, 0, 0, 0, 4));        // 5: fully transparent
  lib.frames.push_back(Sprite(31, 7, -40, 12, 30, 6, 1, 1, 5));     // 6: one pixel in a corner
  return lib;
}

TEST_F(SheetKitTest, SheetHoldsEveryFrameTrimmedAndOnce) {
  const CrystalLib lib = SheetLibrary();
  WriteLib("a.lib", lib);
  RunResult r = Kit({"sheet", "a.lib", "-o", "out/s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "s.png: 6 frames (5 distinct) on 1 page")) << r.err;
  std::map<std::string, const CrystalFrame*> frames;
  for (size_t i : {0, 1, 3, 4, 5, 6}) frames[IndexName(i)] = &lib.frames[i];
  size_t seen = 0;
  ExpectSheet("out/s.json", frames, &seen);
  EXPECT_EQ(seen, 6u);
  const Json doc = ReadJson(dir_ / "out/s.json");
  EXPECT_EQ(doc["frames"]["00000.png"]["frame"], doc["frames"]["00003.png"]["frame"]);
  EXPECT_EQ(doc["frames"]["00001.png"]["trimmed"], false);
  EXPECT_EQ(doc["frames"]["00005.png"]["spriteSourceSize"]["w"], 1);
  EXPECT_EQ(doc["meta"]["image"], "s.png");
  EXPECT_TRUE(doc["meta"]["frameTags"].empty());
  EXPECT_FALSE(doc["meta"].contains("related_multi_packs"));
  // Reproducible to the byte.
  r = Kit({"sheet", "a.lib", "-q", "-o", "out/again.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::ReadBytes(dir_ / "out/s.png"), fixture::ReadBytes(dir_ / "out/again.png"));
}

TEST_F(SheetKitTest, SheetSplitsIntoPagesAtMaxSize) {
  CrystalLib lib;
  for (int k = 0; k < 7; ++k) lib.frames.push_back(Sprite(30, 30, -15, -30, 0, 0, 30, 30, static_cast<uint8_t>(k)));
  WriteLib("a.lib", lib);
  RunResult r = Kit({"sheet", "a.lib", "--max-size", "64", "--range", "1-6", "-q", "-o", "out/p.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "out"),
            (std::vector<std::string>{"p-1.json", "p-1.png", "p.json", "p.png"}));
  std::map<std::string, const CrystalFrame*> frames;
  for (size_t i = 1; i <= 6; ++i) frames[IndexName(i)] = &lib.frames[i];
  size_t seen = 0;
  ExpectSheet("out/p.json", frames, &seen);
  ExpectSheet("out/p-1.json", frames, &seen);
  EXPECT_EQ(seen, 6u);
  EXPECT_EQ(ReadJson(dir_ / "out/p.json")["meta"]["related_multi_packs"], Json::array({"p-1.json"}));
  EXPECT_EQ(ReadJson(dir_ / "out/p-1.json")["meta"]["image"], "p-1.png");
  // A frame larger than a page is refused.
  r = Kit({"sheet", "a.lib", "--max-size", "20", "-o", "out/x.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "does not fit on a page of 20x20")) << r.err;
}

TEST_F(SheetKitTest, NamingRuleNamesAndTagsFramesAsSpritedumpCountsThem) {
  CrystalLib lib;
  for (int k = 0; k < 8; ++k) lib.frames.push_back(Sprite(6, 6, static_cast<int16_t>(-k), -6, 1, 1, 4, 4, static_cast<uint8_t>(10 * k)));
  lib.frames[4] = CrystalFrame{};  // position 3 of the range: no pixels, but it still counts
  WriteLib("a.lib", lib);
  RunResult r = Kit({"sheet", "a.lib", "--range", "1-7", "--naming", "walk:2:4", "-q", "-o", "out/n.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = ReadJson(dir_ / "out/n.json");
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc["frames"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"walk_0_00.png", "walk_0_01.png", "walk_0_02.png",
                                            "walk_1_00.png", "walk_1_01.png", "walk_1_02.png"}));
  EXPECT_EQ(doc["meta"]["frameTags"],
            Json::parse(R"([{"name":"walk_0","from":0,"to":2,"direction":"forward"},
                            {"name":"walk_1","from":3,"to":5,"direction":"forward"}])"));
  std::map<std::string, const CrystalFrame*> frames{
      {"walk_0_00.png", &lib.frames[1]}, {"walk_0_01.png", &lib.frames[2]}, {"walk_0_02.png", &lib.frames[3]},
      {"walk_1_00.png", &lib.frames[5]}, {"walk_1_01.png", &lib.frames[6]}, {"walk_1_02.png", &lib.frames[7]}};
  ExpectSheet("out/n.json", frames);
}

TEST_F(SheetKitTest, AnimationsDecodeToTheFramesOnTheirCanvas) {
  CrystalLib lib;
  lib.frames.push_back(Sprite(10, 12, -10, -20, 1, 1, 8, 10, 1));
  lib.frames.push_back(CrystalFrame{});  // left out
  lib.frames.push_back(Sprite(5, 5, 5, -5, 0, 0, 5, 5, 2));
  lib.frames.push_back(Sprite(7, 3, 2, 4, 1, 0, 5, 3, 3));  // below and right of the anchor
  WriteLib("a.lib", lib);
  const std::vector<const CrystalFrame*> shown = {&lib.frames[0], &lib.frames[2], &lib.frames[3]};
  const Canvas c = CanvasOf(shown);
  ASSERT_EQ(c.w, 20);
  ASSERT_EQ(c.h, 27);

  RunResult r = Kit({"anim", "a.lib", "--fps", "20", "-o", "a.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "a.png: 3 frames of 20x27, 50 ms each")) << r.err;
  const fixture::Apng a = fixture::DecodeAPNG(dir_ / "a.png");
  EXPECT_TRUE(a.complete && a.sequence_ok && a.default_is_frame);
  EXPECT_EQ(a.width, c.w);
  EXPECT_EQ(a.height, c.h);
  EXPECT_EQ(a.num_frames, 3u);
  ASSERT_EQ(a.frames.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(a.frames[k].rgba, Placed(*shown[k], c)) << "APNG frame " << k;
    EXPECT_EQ(a.frames[k].delay_num * 1000 / a.frames[k].delay_den, 50);
  }

  // The format from the name; the file's folder is made.
  r = Kit({"anim", "a.lib", "--fps", "8", "-q", "-o", "new/a.webp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fixture::WebpAnim w = fixture::DecodeWebPAnim(dir_ / "new/a.webp");
  EXPECT_EQ(w.width, c.w);
  ASSERT_EQ(w.frames.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(w.frames[k], Placed(*shown[k], c)) << "WebP frame " << k;
    EXPECT_EQ(w.end_times[k], 125 * static_cast<int>(k + 1));
  }

  // Frames far apart would need a canvas of gigabytes: refused.
  CrystalLib far;
  far.frames = {Sprite(2, 2, -32768, -32768, 0, 0, 2, 2, 1), Sprite(2, 2, 32767, 32767, 0, 0, 2, 2, 2)};
  WriteLib("far.lib", far);
  r = Kit({"anim", "far.lib", "-o", "far.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "the common canvas of 65537x65537 is too large")) << r.err;

  r = Kit({"anim", "a.lib", "--format", "gif", "--range", "2-3", "-q", "-o", "g.GIF"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fixture::Gif g = fixture::DecodeGIF(dir_ / "g.GIF");
  const Canvas c2 = CanvasOf({&lib.frames[2], &lib.frames[3]});
  EXPECT_EQ(g.width, c2.w);
  ASSERT_EQ(g.frames.size(), 2u);
  EXPECT_EQ(g.frames[0].delay, 10);
  EXPECT_EQ(g.frames[0].screen.at(3), 0);  // the canvas around the frame is transparent
  // 6 frames a second are 167 ms; a GIF holds whole hundredths, and says so.
  r = Kit({"anim", "a.lib", "--fps", "6", "--range", "2-3", "-o", "g6.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "g6.gif: 2 frames of ")) << r.err;
  EXPECT_TRUE(Contains(r.err, ", 170 ms each, ")) << r.err;
  EXPECT_EQ(fixture::DecodeGIF(dir_ / "g6.gif").frames.at(1).delay, 17);
}

TEST_F(SheetKitTest, ActionsComeFromTheFrameTable) {
  CrystalLib lib;
  lib.version = 3;
  for (int k = 0; k < 20; ++k) lib.frames.push_back(Sprite(4, 4, static_cast<int16_t>(k), 0, 0, 0, 4, 4, static_cast<uint8_t>(k)));
  // ActionWalking: 2 frames a direction, 1 skipped after each, 150 ms.
  lib.frame_table.push_back(fixture::FrameEntry{1, 3, 2, 1, 150, 0, 0, 0, 0, 0, 0});
  lib.frame_table.push_back(fixture::FrameEntry{21, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  WriteLib("v3.lib", lib);
  CrystalLib v2 = lib;
  v2.version = 2;
  WriteLib("v2.lib", v2);

  RunResult r = Kit({"anim", "v3.lib", "--action", "walking", "-q", "-o", "walk/"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Directions 0..7 start at 3, 6, ..., 24; the last ones run past the 20 frames.
  EXPECT_EQ(fixture::ListFiles(dir_ / "walk"),
            (std::vector<std::string>{"ActionWalking_0.png", "ActionWalking_1.png", "ActionWalking_2.png",
                                      "ActionWalking_3.png", "ActionWalking_4.png", "ActionWalking_5.png"}));
  const fixture::Apng a = fixture::DecodeAPNG(dir_ / "walk/ActionWalking_1.png");
  ASSERT_EQ(a.frames.size(), 2u);
  EXPECT_EQ(a.frames[0].delay_num * 1000 / a.frames[0].delay_den, 150);
  const Canvas c = CanvasOf({&lib.frames[6], &lib.frames[7]});
  EXPECT_EQ(a.frames[1].rgba, Placed(lib.frames[7], c));
  EXPECT_EQ(fixture::DecodeAPNG(dir_ / "walk/ActionWalking_5.png").frames.size(), 2u);  // 18 and 19
  // --fps overrides the table's interval.
  r = Kit({"anim", "v3.lib", "--action", "ACTIONWALKING", "--fps", "4", "-q", "-o", "walk4/"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fixture::Apng b = fixture::DecodeAPNG(dir_ / "walk4/ActionWalking_0.png");
  EXPECT_EQ(b.frames[0].delay_num * 1000 / b.frames[0].delay_den, 250);

  r = Kit({"sheet", "v3.lib", "--action", "Walking", "-q", "-o", "out/w.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = ReadJson(dir_ / "out/w.json");
  EXPECT_EQ(doc["meta"]["frameTags"][1], Json::parse(R"({"name":"ActionWalking_1","from":2,"to":3,"direction":"forward"})"));
  EXPECT_TRUE(doc["frames"].contains("00006.png"));

  r = Kit({"anim", "v3.lib", "--action", "run", "-o", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "no action run; its frame table has ActionWalking, ActionDie")) << r.err;
  r = Kit({"sheet", "v2.lib", "--action", "walking", "-o", "x.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "has no frame table")) << r.err;
  r = Kit({"sheet", "v3.lib", "--action", "walking", "--range", "0-3", "-o", "x.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "--range and --action cannot be given together")) << r.err;
  r = Kit({"anim", "v3.lib", "--naming", "walk:8", "-o", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "ACTION:DIRECTIONS:FRAMES")) << r.err;
  EXPECT_FALSE(fixture::Exists(dir_ / "x"));
  EXPECT_FALSE(fixture::Exists(dir_ / "x.png"));
}

// export, pack, export again: the same pixels and offsets, also when the
// offsets come from edited placements files instead of frames.json.
TEST_F(SheetKitTest, PackThenExportRoundTrips) {
  CrystalLib lib = SheetLibrary();
  lib.frames[2].offset_x = -3;  // an empty record keeps its offsets
  lib.frames.push_back(Sprite(3, 0, 7, 8, 0, 0, 0, 0, 0));  // a zero height with a width
  WriteLib("a.lib", lib);
  RunResult r = Kit({"export", "a.lib", "--placements", "-q", "-o", "e1"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kit({"pack", "e1/a.lib", "-o", "b.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "b.lib: 8 frames: 5 pictures, 1 placeholder, 2 empty, 0 absent; ")) << r.err;
  r = Kit({"export", "b.lib", "-q", "-o", "e2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j1 = ReadJson(dir_ / "e1/a.lib/frames.json"), j2 = ReadJson(dir_ / "e2/b.lib/frames.json");
  ASSERT_EQ(j2["frames"].size(), lib.frames.size());
  for (size_t i = 0; i < lib.frames.size(); ++i) {
    SCOPED_TRACE(i);
    for (const char* key : {"status", "file", "width", "height", "offset_x", "offset_y"})
      EXPECT_EQ(j1["frames"][i][key], j2["frames"][i][key]) << key;
    if (j1["frames"][i]["file"].is_string()) {
      const std::string name = j1["frames"][i]["file"];
      EXPECT_EQ(Samples(fixture::DecodePNG(dir_ / ("e2/b.lib/" + name))), Rgba(lib.frames[i]));
    }
  }

  // Without frames.json, from the PNGs and their placements, one of them edited.
  std::filesystem::remove(dir_ / "e1/a.lib/frames.json");
  dir_.WriteText("e1/a.lib/Placements/00001.txt", "-100\n77\n");
  r = Kit({"pack", "e1/a.lib", "-q", "-o", "new/c.lib"});  // its folder is made
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kit({"export", "new/c.lib", "-q", "-o", "e3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j3 = ReadJson(dir_ / "e3/c.lib/frames.json");
  ASSERT_EQ(j3["frames"].size(), 7u);  // up to the last frame file
  EXPECT_EQ(j3["frames"][1]["offset_x"], -100);
  EXPECT_EQ(j3["frames"][1]["offset_y"], 77);
  EXPECT_EQ(j3["frames"][6]["offset_x"], lib.frames[6].offset_x);
  EXPECT_EQ(Samples(fixture::DecodePNG(dir_ / "e3/c.lib/00006.png")), Rgba(lib.frames[6]));

  // A folder with neither is refused; a damaged PNG names itself.
  std::filesystem::create_directories(dir_ / "nothing");
  r = Kit({"pack", "nothing", "-o", "d.lib"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "neither frames.json nor frame files")) << r.err;
  dir_.WriteText("e1/a.lib/00000.png", "not a png");
  r = Kit({"pack", "e1/a.lib", "-o", "d.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "00000.png: png:")) << r.err;
  EXPECT_FALSE(fixture::Exists(dir_ / "d.lib"));
}

// Every real library of the corpus (skipped when it is absent): the sheet
// holds every frame `export` writes, each page's rectangles hold exactly the
// exported pixels, and the pages are filled as tightly as the README says.
TEST_F(SheetKitTest, CorpusSheetsHoldEveryExportedFrame) {
  const std::string corpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << corpus << " is absent";
  std::vector<std::string> libs;
  for (const char* sub : {"crystal", "wzl", "wil"})
    for (const auto& e : std::filesystem::directory_iterator(corpus + "/" + sub)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".lib" || ext == ".wzl" || ext == ".wil") libs.push_back(e.path().string());
    }
  ASSERT_FALSE(libs.empty());
  std::sort(libs.begin(), libs.end());
  for (const std::string& lib : libs) {
    const std::string name = std::filesystem::path(lib).filename().string();
    SCOPED_TRACE(name);
    RunResult r = Kit({"export", "-q", "-o", "e", lib});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Kit({"sheet", "-q", lib, "-o", "s/" + name + ".png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = ReadJson(dir_ / ("s/" + name + ".json"));
    const fixture::Picture page = fixture::DecodePNG(dir_ / ("s/" + name + ".png"));
    ASSERT_EQ(page.channels, 4);
    size_t pngs = 0;
    for (const std::string& f : fixture::ListFiles(dir_ / ("e/" + name))) pngs += f.ends_with(".png");
    EXPECT_EQ(doc["frames"].size(), pngs);
    double used = 0;
    std::set<std::vector<int>> rects;
    for (const auto& [key, f] : doc["frames"].items()) {
      const fixture::Picture src = fixture::DecodePNG(dir_ / ("e/" + name + "/" + key));
      const Json& t = f["spriteSourceSize"];
      const int tx = t["x"], ty = t["y"], tw = t["w"], th = t["h"];
      const int fx = f["frame"]["x"], fy = f["frame"]["y"];
      ASSERT_EQ(f["sourceSize"]["w"], src.width) << key;
      if (rects.insert({fx, fy, tw, th}).second) used += double(tw) * th;
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
          const bool inside = x >= tx && x < tx + tw && y >= ty && y < ty + th;
          if (!inside) {
            ASSERT_EQ(src.at(x, y, 3), 0u) << key << " " << x << "," << y;
            continue;
          }
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(page.at(fx + x - tx, fy + y - ty, c), src.at(x, y, c)) << key << " " << x << "," << y;
        }
    }
    EXPECT_GT(used / (double(page.width) * page.height), 0.92);
    std::filesystem::remove_all(dir_ / "e");
  }
}

}  // namespace
