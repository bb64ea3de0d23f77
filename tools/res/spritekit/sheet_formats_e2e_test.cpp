// End-to-end tests of sheet's options and data formats: each option's
// pages and description checked against the frames as export writes them;
// on several pages every page's tags name frames of that page; the libGDX
// atlas read by a reader written from libGDX's description of the format.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

std::string IndexName(size_t i) {
  char b[32];
  std::snprintf(b, sizeof b, "%05zu.png", i);
  return b;
}

// Frames with margins to trim, a soft edge, and one twice (other offsets).
CrystalLib Library() {
  CrystalLib lib;
  auto frame = [](uint16_t w, uint16_t h, int16_t ox, int16_t oy, uint8_t seed) {
    CrystalFrame f;
    f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
    f.bgra.assign(size_t{w} * h * 4, 0);
    for (int y = 2; y < h - 1; ++y)
      for (int x = 1; x < w - 2; ++x) {
        uint8_t* p = &f.bgra[(size_t(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(seed + 17 * x), p[1] = static_cast<uint8_t>(seed + 29 * y), p[2] = seed;
        p[3] = x == 1 ? 100 : 255;
      }
    return f;
  };
  lib.frames = {frame(12, 10, -6, -10, 5), frame(9, 14, 3, -20, 60), frame(16, 7, -20, 4, 110),
                frame(12, 10, 2, 2, 5), frame(7, 7, 0, 0, 170)};
  return lib;
}

class SheetFormatsTest : public KitTestBase {
 protected:
  void SetUp() override {
    lib_ = Library();
    WriteLib("a.lib", lib_);
    const RunResult r = Kit({"export", "-q", "a.lib", "-o", "e"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Frame i's exported pixels.
  fixture::Picture Exported(size_t i) { return fixture::DecodePNG(dir_ / ("e/a.lib/" + IndexName(i))); }

  CrystalLib lib_;
};

// Each option, and what the description and the page must then show.
TEST_F(SheetFormatsTest, EveryOptionIsDescribedExactly) {
  struct Case {
    std::vector<std::string> args;
    int scale = 1, extrude = 0, border = 0;
    bool trim = true, merge = true, pot = false;
  };
  std::vector<Case> cases(7);
  cases[0] = {{}};
  cases[1] = {{"--no-trim"}};
  cases[1].trim = false;
  cases[2] = {{"--no-merge-duplicates"}};
  cases[2].merge = false;
  cases[3] = {{"--extrude", "2"}};
  cases[3].extrude = 2;
  cases[4] = {{"--border-padding", "3"}};
  cases[4].border = 3;
  cases[5] = {{"--power-of-two"}};
  cases[5].pot = true;
  cases[6] = {{"--scale", "3", "--extrude", "1", "--padding", "1"}};
  cases[6].scale = 3, cases[6].extrude = 1;
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> args = {"sheet", "-q", "a.lib", "-o", "s/s.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = ReadJson(dir_ / "s/s.json");
    const fixture::Picture page = fixture::DecodePNG(dir_ / "s/s.png");
    EXPECT_EQ(doc["meta"]["scale"], std::to_string(c.scale));
    EXPECT_EQ(doc["meta"]["size"], (Json{{"w", page.width}, {"h", page.height}}));
    if (c.pot) {
      EXPECT_EQ(page.width & (page.width - 1), 0);
      EXPECT_EQ(page.height & (page.height - 1), 0);
    }
    const int s = c.scale, e = c.extrude;
    std::vector<std::vector<int>> rects;
    int right = 0, bottom = 0;
    for (size_t i = 0; i < lib_.frames.size(); ++i) {
      const Json& f = doc["frames"][IndexName(i)];
      const fixture::Picture src = Exported(i);
      const Json &t = f["spriteSourceSize"], &r2 = f["frame"];
      const int tx = t["x"], ty = t["y"], tw = t["w"], th = t["h"], fx = r2["x"], fy = r2["y"];
      // The whole frame and its offset in the sheet's pixels; the anchor
      // the same fraction of it whatever the scale.
      EXPECT_EQ(f["sourceSize"], (Json{{"w", src.width * s}, {"h", src.height * s}}));
      EXPECT_EQ(f["offset"], (Json{{"x", lib_.frames[i].offset_x * s}, {"y", lib_.frames[i].offset_y * s}}));
      EXPECT_NEAR(f["anchor"]["x"].get<double>(), -double(lib_.frames[i].offset_x) / src.width, 1e-12);
      EXPECT_EQ(f["trimmed"], c.trim);
      if (!c.trim) {
        EXPECT_EQ(t, (Json{{"x", 0}, {"y", 0}, {"w", src.width * s}, {"h", src.height * s}}));
      }
      EXPECT_EQ(r2["w"], tw);
      EXPECT_GE(fx, c.border + e);
      EXPECT_GE(fy, c.border + e);
      right = std::max(right, fx + tw + e), bottom = std::max(bottom, fy + th + e);
      rects.push_back({fx, fy, tw, th});
      // Each pixel of the stored part is the exported pixel of its place,
      // scaled; around it, for `e` pixels, the part's nearest edge pixel.
      for (int y = -e; y < th + e; ++y)
        for (int x = -e; x < tw + e; ++x) {
          const int sx = (tx + std::clamp(x, 0, tw - 1)) / s, sy = (ty + std::clamp(y, 0, th - 1)) / s;
          for (int ch = 0; ch < 4; ++ch)
            ASSERT_EQ(page.at(fx + x, fy + y, ch), src.at(sx, sy, ch)) << i << " at " << x << "," << y;
        }
      // Outside the stored part the frame has nothing to show.
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
          if (x * s < tx || y * s < ty || x * s >= tx + tw || y * s >= ty + th) {
            ASSERT_EQ(src.at(x, y, 3), 0u) << i;
          }
    }
    // Frames 0 and 3 have the same pixels: one rectangle, unless told not to.
    EXPECT_EQ(rects[0] == rects[3], c.merge);
    if (!c.pot) {
      EXPECT_EQ(page.width, right + c.border);
      EXPECT_EQ(page.height, bottom + c.border);
    }
    std::sort(rects.begin(), rects.end());
    rects.erase(std::unique(rects.begin(), rects.end()), rects.end());
    for (size_t a = 0; a < rects.size(); ++a)
      for (size_t b = 0; b < a; ++b) {
        const auto &p = rects[a], &q = rects[b];
        const bool apart = p[0] >= q[0] + q[2] + 2 * e || q[0] >= p[0] + p[2] + 2 * e ||
                           p[1] >= q[1] + q[3] + 2 * e || q[1] >= p[1] + p[3] + 2 * e;
        EXPECT_TRUE(apart) << "rectangles overlap with their extrusion";
      }
  }
  const RunResult r = Kit({"sheet", "a.lib", "--scale", "0", "-o", "x.png"});
  EXPECT_EQ(r.status, 2);
}

// On several pages each page's document (one per page) tags only frames of
// its own, counting from its own first frame, and an animation is never cut.
TEST_F(SheetFormatsTest, EveryPagesTagsResolveOnThatPage) {
  CrystalLib lib;
  for (int k = 0; k < 12; ++k) {
    CrystalFrame f = fixture::SolidFrame(20, 20, static_cast<int16_t>(-k), -20, static_cast<uint8_t>(10 * k), 9,
                                         static_cast<uint8_t>(200 - 10 * k), 255);
    lib.frames.push_back(f);
  }
  WriteLib("t.lib", lib);
  for (const char* format : {"json-hash", "json-array", "aseprite", "pixi"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("m/") + format + "/s.png";
    RunResult r = Kit({"sheet", "-q", "t.lib", "--naming", "walk:3:4", "--max-size", "45", "--format", format, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> tagged;
    size_t pages = 0;
    for (;; ++pages) {
      std::string stem = "s";
      if (pages > 0) stem += base::Format("-%zu", pages);
      const std::string doc_path = dir_ / (std::string("m/") + format + "/" + stem + ".json");
      if (!fixture::Exists(doc_path)) break;
      const Json doc = ReadJson(doc_path);
      std::vector<std::string> names;  // the page's frames by position
      for (const auto& [k, f] : doc["frames"].items())
        names.push_back(f.is_object() && f.contains("filename") ? f["filename"].get<std::string>() : k);
      for (const Json& t : doc["meta"]["frameTags"]) {
        const std::string tag = t["name"];
        ASSERT_TRUE(tagged.insert(tag).second) << tag << " on two pages";
        ASSERT_LT(t["to"].get<size_t>(), names.size()) << tag;
        ASSERT_EQ(t["to"].get<int>() - t["from"].get<int>(), 3) << tag;
        for (int i = t["from"], k = 0; i <= t["to"].get<int>(); ++i, ++k)
          EXPECT_EQ(names[size_t(i)], tag + "_0" + std::to_string(k) + ".png") << tag;
      }
      if (std::string(format) == "pixi") {
        for (const auto& [name, frames] : doc["animations"].items())
          for (const Json& f : frames) EXPECT_TRUE(doc["frames"].contains(f.get<std::string>())) << name;
      }
    }
    EXPECT_EQ(pages, 3u);  // a direction a page: 45 x 45 holds four frames of 20 x 20
    EXPECT_EQ(tagged, (std::set<std::string>{"walk_0", "walk_1", "walk_2"}));
  }
}

// ---- libGDX's atlas ----------------------------------------------------------
//
// As libGDX describes it: pages, each its image's file name on a line, then
// "key: values" lines of the page (size, format, filter, repeat); then its
// regions, each a name on a line and "key: values" lines (bounds: x, y, w, h
// on the page; offsets: the packed part's x from the left and y from the
// bottom of the original image, and the original's width and height; index:
// the region's place among those of its name, -1 for none; other keys are
// kept as values); a blank line before the next page.
struct AtlasRegion {
  std::string name;
  std::map<std::string, std::vector<std::string>> fields;
  int Int(const std::string& key, size_t i) const { return std::stoi(fields.at(key).at(i)); }
};
struct AtlasPage {
  std::string image;
  std::map<std::string, std::vector<std::string>> fields;
  std::vector<AtlasRegion> regions;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::vector<AtlasPage> ReadAtlas(const std::string& text) {
  std::vector<AtlasPage> pages;
  std::istringstream in(text);
  std::string line;
  bool new_page = true;
  auto entry = [](const std::string& l, std::string& key, std::vector<std::string>& values) {
    const size_t colon = l.find(':');
    if (colon == std::string::npos) return false;
    key = std::string(Trim(l.substr(0, colon)));
    values.clear();
    std::istringstream v(l.substr(colon + 1));
    for (std::string part; std::getline(v, part, ',');) values.push_back(std::string(Trim(part)));
    return true;
  };
  while (std::getline(in, line)) {
    if (Trim(line).empty()) {
      new_page = true;
      continue;
    }
    std::string key;
    std::vector<std::string> values;
    if (new_page) {
      pages.push_back({std::string(Trim(line)), {}, {}});
      new_page = false;
    } else if (entry(line, key, values)) {
      if (pages.back().regions.empty()) pages.back().fields[key] = values;
      else pages.back().regions.back().fields[key] = values;
    } else {
      pages.back().regions.push_back({std::string(Trim(line)), {}});
    }
  }
  return pages;
}

TEST_F(SheetFormatsTest, LibgdxAtlasPlacesEveryRegionAsExportDoes) {
  // Two animations of two frames, trimmed unevenly (2 rows off the top, 3
  // off the bottom), each page holding one.
  CrystalLib walk;
  for (int k = 0; k < 4; ++k) {
    CrystalFrame f = fixture::SolidFrame(20, 16, static_cast<int16_t>(-10 + 3 * k), static_cast<int16_t>(-16 + k),
                                         static_cast<uint8_t>(40 * k), 99, static_cast<uint8_t>(250 - 40 * k), 255);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x)
        if (y < 2 || y >= 13 || x < 1 || x >= 16) f.bgra[(size_t(y) * 20 + x) * 4 + 3] = 0;
    walk.frames.push_back(f);
  }
  lib_ = walk;
  WriteLib("w.lib", walk);
  RunResult r = Kit({"export", "-q", "w.lib", "-o", "e"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto exported = [&](size_t i) { return fixture::DecodePNG(dir_ / ("e/w.lib/" + IndexName(i))); };
  r = Kit({"sheet", "-q", "w.lib", "--naming", "walk:2:2", "--format", "libgdx", "--max-size", "24", "-o", "g/s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<AtlasPage> pages = ReadAtlas(ReadText(dir_ / "g/s.atlas"));
  ASSERT_EQ(pages.size(), 2u);
  std::map<std::string, std::vector<std::pair<int, size_t>>> by_name;  // name -> (index, frame)
  for (const AtlasPage& p : pages) {
    const fixture::Picture image = fixture::DecodePNG(dir_ / ("g/" + p.image));
    EXPECT_EQ(p.fields.at("size"), (std::vector<std::string>{std::to_string(image.width), std::to_string(image.height)}));
    EXPECT_EQ(p.fields.at("format"), std::vector<std::string>{"RGBA8888"});
    EXPECT_EQ(p.fields.at("repeat"), std::vector<std::string>{"none"});
    for (const AtlasRegion& reg : p.regions) {
      SCOPED_TRACE(reg.name + " " + reg.fields.at("index").at(0));
      const int index = reg.Int("index", 0);
      // walk_D frame K is library frame 2D + K.
      const size_t frame = size_t(2 * (reg.name.back() - '0') + index);
      by_name[reg.name].push_back({index, frame});
      const fixture::Picture src = exported(frame);
      const int bx = reg.Int("bounds", 0), by = reg.Int("bounds", 1), bw = reg.Int("bounds", 2), bh = reg.Int("bounds", 3);
      const int left = reg.Int("offsets", 0), from_bottom = reg.Int("offsets", 1);
      ASSERT_EQ(reg.Int("offsets", 2), src.width);
      ASSERT_EQ(reg.Int("offsets", 3), src.height);
      EXPECT_EQ(reg.Int("drawoffset", 0), lib_.frames[frame].offset_x);
      EXPECT_EQ(reg.Int("drawoffset", 1), lib_.frames[frame].offset_y);
      // The packed part's top row is this far below the original's top.
      const int top = src.height - from_bottom - bh;
      int visible = 0, inside = 0;
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) visible += src.at(x, y, 3) != 0;
      for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
          for (int c = 0; c < 4; ++c) ASSERT_EQ(image.at(bx + x, by + y, c), src.at(left + x, top + y, c)) << x << "," << y;
          inside += src.at(left + x, top + y, 3) != 0;
        }
      EXPECT_EQ(inside, visible);
    }
  }
  // findRegions("walk_1") in index order: frames 2 and 3.
  for (auto& [name, list] : by_name) std::sort(list.begin(), list.end());
  EXPECT_EQ(by_name["walk_0"], (std::vector<std::pair<int, size_t>>{{0, 0}, {1, 1}}));
  EXPECT_EQ(by_name["walk_1"], (std::vector<std::pair<int, size_t>>{{0, 2}, {1, 3}}));
  // A frame in no animation is a region of its own name, index -1.
  r = Kit({"sheet", "-q", "a.lib", "--range", "4", "--format", "libgdx", "-o", "g/one.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<AtlasPage> one = ReadAtlas(ReadText(dir_ / "g/one.atlas"));
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].regions.size(), 1u);
  EXPECT_EQ(one[0].regions[0].name, "00004");
  EXPECT_EQ(one[0].regions[0].Int("index", 0), -1);
}

}  // namespace
