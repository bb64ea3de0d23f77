// End-to-end tests of how sheet and anim choose and draw their frames from
// real layouts: the naming rule with blocks, frames past the last direction
// refused, placeholders left out, the presets (on a Mon1.wil-like fixture
// and on the real libraries when ../shared/corpus is there), layers of
// several libraries, and the animated files as decoders read them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;

const std::string kCorpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";

std::vector<std::string> Keys(const Json& doc) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc["frames"].items()) keys.push_back(k);
  return keys;
}

// The tags of a sheet: name -> the frame names from..to.
std::map<std::string, std::vector<std::string>> Tags(const Json& doc) {
  const std::vector<std::string> keys = Keys(doc);
  std::map<std::string, std::vector<std::string>> out;
  for (const Json& t : doc["meta"]["frameTags"]) {
    auto& names = out[t["name"]];
    for (int i = t["from"]; i <= t["to"].get<int>(); ++i) names.push_back(keys.at(static_cast<size_t>(i)));
  }
  return out;
}

std::string Name(const std::string& action, int d, int k) {
  char b[64];
  std::snprintf(b, sizeof b, "%s_%d_%02d.png", action.c_str(), d, k);
  return b;
}

class LayoutTest : public KitTestBase {};

TEST_F(LayoutTest, BlockNamingTakesEachBlocksFramesAndLeavesItsPlaceholders) {
  const fixture::WilLibrary lib = MonsterLibrary(1);
  WriteWil("mon", lib);
  RunResult r = Kit({"sheet", "-q", "mon.wil", "--naming", "walk:8:6:8", "--range", "64-127", "-o", "b/w.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = ReadJson(dir_ / "b/w.json");
  std::vector<std::string> want;
  for (int d = 0; d < 8; ++d)
    for (int k = 0; k < 6; ++k) want.push_back(Name("walk", d, k));
  EXPECT_EQ(Keys(doc), want);
  const auto tags = Tags(doc);
  ASSERT_EQ(tags.size(), 8u);
  for (int d = 0; d < 8; ++d) {
    const std::string tag = "walk_" + std::to_string(d);
    EXPECT_EQ(tags.at(tag).size(), 6u) << tag;
    for (int k = 0; k < 6; ++k) {
      // Frame k of direction d is entry 64 + 8d + k.
      const Json& f = doc["frames"][Name("walk", d, k)];
      const fixture::WilFrame& src = lib.frames[static_cast<size_t>(64 + 8 * d + k)];
      EXPECT_EQ(f["sourceSize"]["w"], src.width) << d << "," << k;
      EXPECT_EQ(f["offset"]["x"], src.offset_x) << d << "," << k;
    }
  }

  // Without the block the placeholders still stay out of the animations,
  // by their size; with --placeholders they are frames like the others.
  r = Kit({"sheet", "-q", "mon.wil", "--naming", "walk:8:8", "--range", "64-127", "-o", "n/w.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Keys(ReadJson(dir_ / "n/w.json")), want);
  r = Kit({"sheet", "-q", "mon.wil", "--naming", "walk:8:8", "--range", "64-127", "--placeholders", "-o", "p/w.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json all = ReadJson(dir_ / "p/w.json");
  EXPECT_EQ(all["frames"].size(), 64u);
  EXPECT_EQ(all["frames"][Name("walk", 0, 6)]["sourceSize"], Json::parse(R"({"w":4,"h":1})"));
  EXPECT_EQ(all["frames"][Name("walk", 0, 7)]["sourceSize"], Json::parse(R"({"w":1,"h":1})"));
  EXPECT_EQ(Tags(all).at("walk_3").size(), 8u);

  // anim: one animation per direction, six frames each.
  r = Kit({"anim", "-q", "mon.wil", "--naming", "walk:8:6:8", "--range", "64-127", "-o", "a/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "a").size(), 8u);
  EXPECT_EQ(fixture::DecodeAPNG(dir_ / "a/walk_7.png").frames.size(), 6u);
  // A plain range animates no placeholder either, unless asked.
  r = Kit({"anim", "mon.wil", "--range", "0-7", "-o", "stand.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "stand.png: 4 frames of ")) << r.err;
  r = Kit({"anim", "mon.wil", "--range", "0-7", "--placeholders", "-o", "stand8.png"});
  EXPECT_TRUE(Contains(r.err, "stand8.png: 8 frames of ")) << r.err;
  // A sheet of a plain range holds every frame export writes, placeholders too.
  r = Kit({"sheet", "-q", "mon.wil", "--range", "0-7", "-o", "r/s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadJson(dir_ / "r/s.json")["frames"].size(), 8u);
}

TEST_F(LayoutTest, FramesPastTheLastDirectionAreRefused) {
  WriteWil("mon", MonsterLibrary(1));
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--naming", "walk:8:6", "--range", "0-49"}, 2},    // a 9th direction of two frames
      {{"--naming", "walk:8:6", "--range", "0-47"}, 0},
      {{"--naming", "walk:8:6:8", "--range", "64-128"}, 2},
      {{"--naming", "walk:8:6:8", "--range", "64-127"}, 0},  // the last block's placeholders are no frames
      {{"--naming", "walk:8:6:8"}, 2},                       // the whole library
  };
  for (const auto& c : cases)
    for (const char* command : {"sheet", "anim"}) {
      const std::string out = std::string("o") + command;
      std::vector<std::string> args = {command, "mon.wil", "-o", command == std::string("sheet") ? out + "/s.png" : out + "/"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = Kit(args);
      SCOPED_TRACE(command + (" " + c.args[1]) + " " + (c.args.size() > 2 ? c.args[3] : ""));
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 2) {
        EXPECT_TRUE(Contains(r.err, "frames past the last direction are refused")) << r.err;
        EXPECT_FALSE(fixture::Exists(dir_ / out));
      }
      stdfs::remove_all(dir_ / out);
    }
  const RunResult r = Kit({"sheet", "mon.wil", "--naming", "walk:8:6", "--range", "0-49", "-o", "x.png"});
  EXPECT_TRUE(Contains(r.err, "the naming rule walk:8:6 takes 48 entries (8 directions of 6), but the range holds 50"))
      << r.err;
}

TEST_F(LayoutTest, PresetsLayOutEveryActionOfAMonster) {
  const fixture::WilLibrary lib = MonsterLibrary(2);
  WriteWil("mon", lib);
  RunResult r = Kit({"sheet", "-q", "mon.wil", "--preset", "monster:280", "-o", "s/m.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = ReadJson(dir_ / "s/m.json");
  const auto tags = Tags(doc);
  // stand, walk and attack in eight directions; the struck and die blocks
  // hold only placeholders here, so those animations are not there.
  ASSERT_EQ(tags.size(), 24u);
  for (int d = 0; d < 8; ++d) {
    EXPECT_EQ(tags.at("stand_" + std::to_string(d)).size(), 4u);
    EXPECT_EQ(tags.at("walk_" + std::to_string(d)).size(), 6u);
    EXPECT_EQ(tags.at("attack_" + std::to_string(d)).size(), 6u);
  }
  // The second monster's frames: stand from 280, attack from 280 + 128.
  for (const auto& [name, index] : std::vector<std::pair<std::string, size_t>>{
           {Name("stand", 3, 2), 280 + 24 + 2}, {Name("attack", 7, 5), 280 + 128 + 56 + 5}}) {
    const fixture::WilFrame& src = lib.frames[index];
    EXPECT_EQ(doc["frames"][name]["sourceSize"]["h"], src.height) << name;
    EXPECT_EQ(doc["frames"][name]["offset"]["y"], src.offset_y) << name;
  }
  r = Kit({"anim", "-q", "mon.wil", "--preset", "monster", "-o", "a/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "a").size(), 24u);
  EXPECT_EQ(fixture::DecodeAPNG(dir_ / "a/walk_2.png").frames.size(), 6u);

  r = Kit({"sheet", "mon.wil", "--preset", "dragon", "-o", "x.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "no preset dragon; there are monster, human")) << r.err;
  r = Kit({"anim", "mon.wil", "--preset", "monster", "--range", "0-9", "-o", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "--range and --preset cannot be given together")) << r.err;
}

// info with a layout says where each action and direction lies: a line
// each with its frame indexes, and the same as data with --json, the
// frames those of sheet and anim (placeholders left out unless asked).
TEST_F(LayoutTest, InfoListsEachActionAndDirectionWithItsIndexes) {
  WriteWil("mon", MonsterLibrary(2));
  WriteLib("sample.lib", fixture::SampleLibrary());
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // lines of the table, each whole
    std::string animation;           // one animation of the --json layout ...
    std::vector<int64_t> indexes;    // ... and its frames' indexes
    std::string first_name;          // and its first frame's name
    size_t animations;               // in the layout
  } cases[] = {
      {{"mon.wil", "--preset", "monster"},
       {"  action  direction  frames  indexes", "  walk            3       6  88-93", "  stand           0       4  0-3",
        "  attack          7       6  184-189"},
       "walk_3", {88, 89, 90, 91, 92, 93}, "walk_3_00.png", 24},
      {{"mon.wil", "--preset", "monster:280"}, {"  walk            3       6  368-373"}, "walk_3",
       {368, 369, 370, 371, 372, 373}, "walk_3_00.png", 24},
      {{"mon.wil", "--naming", "walk:8:6:8", "--range", "64-127"}, {"  walk            3       6  88-93"}, "walk_3",
       {88, 89, 90, 91, 92, 93}, "walk_3_00.png", 8},
      // Placeholders asked for: the block's 4x1 and 1x1 entries too.
      {{"mon.wil", "--naming", "stand:8:8", "--range", "0-63", "--placeholders"},
       {"  stand           1       8  8-15"}, "stand_1", {8, 9, 10, 11, 12, 13, 14, 15}, "stand_1_00.png", 8},
      // The frame table's action, its empty record left out.
      {{"sample.lib", "--action", "walking"},
       {"  action         direction  frames  indexes", "  ActionWalking          0       8  0-3, 5-8"},
       "ActionWalking_0", {0, 1, 2, 3, 5, 6, 7, 8}, "00000.png", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"info"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const std::string& line : c.lines) EXPECT_TRUE(Contains(r.out, "\n" + line + "\n")) << line << "\n" << r.out;
    // The layout stands in the place of the frame rows.
    EXPECT_FALSE(Contains(r.out, "stored    decoded")) << r.out;
    args.push_back("--json");
    r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json lib = Json::parse(r.out)["libraries"][0];
    ASSERT_EQ(lib["layout"].size(), c.animations);
    EXPECT_FALSE(lib["frames"].empty());  // the frames as without a layout
    bool found = false;
    for (const Json& a : lib["layout"]) {
      if (a["animation"] != c.animation) continue;
      found = true;
      std::vector<int64_t> indexes;
      for (const Json& f : a["frames"]) indexes.push_back(f["index"]);
      EXPECT_EQ(indexes, c.indexes);
      EXPECT_EQ(a["frames"][0]["name"], c.first_name);
      EXPECT_EQ(a["animation"], a["action"].get<std::string>() + "_" + std::to_string(a["direction"].get<int>()));
    }
    EXPECT_TRUE(found) << c.animation;
  }
  // A layout that finds nothing is said, and so is an action the library has not.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } refused[] = {
      {{"info", "mon.wil", "--preset", "monster:600"}, 1, "mon.wil: no frame with pixels in the layout --preset monster:600"},
      {{"info", "mon.wil", "--action", "walk"}, 1, "mon.wil: has no frame table, so no action walk"},
      {{"info", "sample.lib", "--action", "run"}, 1, "sample.lib: no action run; its frame table has ActionWalking"},
      {{"info", "mon.wil", "--preset", "dragon"}, 2, "no preset dragon; there are monster, human"},
      {{"info", "mon.wil", "--preset", "monster", "--range", "0-9"}, 2, "--range and --preset cannot be given together"},
      {{"info", "mon.wil", "--naming", "walk:8"}, 2, "expected ACTION:DIRECTIONS:FRAMES"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
  }
}

// Every sheet document with a place for it carries each frame's library
// index beside its name: the JSON formats as "index", libGDX's atlas as the
// region's value "libraryindex"; the same indexes info lists for the layout.
TEST_F(LayoutTest, SheetDocumentsCarryEachFramesLibraryIndex) {
  WriteWil("mon", MonsterLibrary(2));
  RunResult r = Kit({"info", "--json", "mon.wil", "--preset", "monster:280"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int64_t> want;  // frame name -> index
  const Json info = Json::parse(r.out);
  for (const Json& a : info["libraries"][0]["layout"])
    for (const Json& f : a["frames"]) want[f["name"].get<std::string>()] = f["index"].get<int64_t>();
  ASSERT_EQ(want.size(), 8u * (4 + 6 + 6));
  for (const char* format : {"json-hash", "json-array", "aseprite", "pixi", "phaser", "libgdx"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("f/") + format;
    const bool atlas = std::string(format) == "libgdx";
    r = Kit({"sheet", "-q", "mon.wil", "--preset", "monster:280", "--format", format, "-o", out + "/m.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int64_t> got;
    if (atlas) {
      // Regions: the animation's name, then its values; "index" its place in the animation.
      std::string region;
      int64_t place = -1;
      std::istringstream lines(ReadText(dir_ / (out + "/m.atlas")));
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line.find(':') == std::string::npos) region = line;
        if (line.starts_with("  index: ")) place = std::stoll(line.substr(9));
        if (line.starts_with("  libraryindex: ")) got[Name(region.substr(0, region.size() - 2), region.back() - '0', static_cast<int>(place))] = std::stoll(line.substr(16));
      }
    } else {
      const Json doc = ReadJson(dir_ / (out + "/m.json"));
      std::vector<Json> frames;
      if (doc.contains("textures"))
        for (const Json& t : doc["textures"]) frames.insert(frames.end(), t["frames"].begin(), t["frames"].end());
      else if (doc["frames"].is_array())
        frames.assign(doc["frames"].begin(), doc["frames"].end());
      else
        for (const auto& [key, f] : doc["frames"].items()) {
          Json named = f;
          if (!named.contains("filename")) named["filename"] = key;
          frames.push_back(named);
        }
      for (const Json& f : frames) got[f["filename"].get<std::string>()] = f["index"].get<int64_t>();
    }
    EXPECT_EQ(got, want);
  }
}

// The presets against the real files they were read from: every action of
// every look holds exactly the frames the preset gives it.
TEST_F(LayoutTest, PresetsMatchTheCorpus) {
  if (!stdfs::is_directory(kCorpus)) GTEST_SKIP() << kCorpus << " is absent";
  const struct {
    const char* lib;
    const char* preset;
    std::vector<int> firsts;
    std::map<std::string, size_t> frames;  // per action
  } cases[] = {
      {"wil/Mon1.wil", "monster", {0}, {{"stand", 4}, {"walk", 6}, {"attack", 6}}},
      {"wil/Mon1.wil", "monster", {280}, {{"stand", 4}, {"walk", 6}, {"attack", 6}, {"struck", 2}, {"die", 4}}},
      {"wil/Hair.wil", "human", {1200, 1800, 2400, 3000},
       {{"stand", 4}, {"walk", 6}, {"run", 6}, {"stance", 1}, {"attack", 6}, {"heavyattack", 6},
        {"bigattack", 8}, {"spell", 6}, {"sitdown", 2}, {"struck", 3}, {"die", 4}}},
      {"wil/hair2.wil", "human", {600, 1200, 1800, 3600, 4200},
       {{"stand", 4}, {"walk", 6}, {"run", 6}, {"stance", 1}, {"attack", 6}, {"heavyattack", 6},
        {"bigattack", 8}, {"spell", 6}, {"sitdown", 2}, {"struck", 3}, {"die", 4}}},
  };
  for (const auto& c : cases)
    for (int first : c.firsts) {
      SCOPED_TRACE(std::string(c.lib) + " " + c.preset + ":" + std::to_string(first));
      const RunResult r = Kit({"sheet", "-q", kCorpus + "/" + c.lib, "--preset", std::string(c.preset) + ":" + std::to_string(first),
                               "-o", "c/s.png"});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto tags = Tags(ReadJson(dir_ / "c/s.json"));
      EXPECT_EQ(tags.size(), 8 * c.frames.size());
      for (const auto& [action, n] : c.frames)
        for (int d = 0; d < 8; ++d) EXPECT_EQ(tags.at(action + "_" + std::to_string(d)).size(), n) << action << " " << d;
    }
  // The naming rule with a block on the real monster: its walk.
  const RunResult r = Kit({"sheet", "-q", kCorpus + "/wil/Mon1.wil", "--naming", "walk:8:6:8", "--range", "64-127", "-o", "w/s.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = ReadJson(dir_ / "w/s.json");
  EXPECT_EQ(doc["frames"].size(), 48u);
  for (const auto& [tag, names] : Tags(doc)) EXPECT_EQ(names.size(), 6u) << tag;
}

// Straight RGBA of a Crystal frame at (x, y) of its own pixels.
std::array<int, 4> At(const CrystalFrame& f, int x, int y) {
  const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
  return {p[2], p[1], p[0], p[3]};
}

// A frame with a soft edge: alpha falls off towards the right.
CrystalFrame Soft(uint16_t w, uint16_t h, int16_t ox, int16_t oy, uint8_t seed) {
  CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.bgra.resize(size_t{w} * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.bgra[(size_t(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(seed + 20 * x), p[1] = static_cast<uint8_t>(seed * 3 + 30 * y), p[2] = seed;
      p[3] = static_cast<uint8_t>(x == 0 ? 0 : 255 - (255 * (x - 1)) / w);
    }
  return f;
}

// Layers: each frame is the body's frame with the hair's frame index + 1
// drawn over it, each at its own offsets, source over in straight alpha.
TEST_F(LayoutTest, LayersDrawSeveralLibrariesTogether) {
  CrystalLib body, hair;
  body.frames = {Soft(6, 5, -3, -5, 10), Soft(4, 4, -1, -6, 70), Soft(5, 3, 0, -2, 130)};
  hair.frames = {Soft(3, 3, 9, 9, 1), Soft(4, 3, -5, -8, 200), Soft(3, 2, 1, -3, 230), CrystalFrame{}};
  hair.frames[3].width = hair.frames[3].height = 1;  // a placeholder: not drawn
  hair.frames[3].bgra = {255, 255, 255, 255};
  WriteLib("body.lib", body);
  WriteLib("hair.lib", hair);

  // The drawn frames, computed here: body j, then hair j + 1 (none for j = 2).
  struct Drawn {
    int x0, y0, w, h;
    std::vector<std::array<double, 4>> px;
  };
  auto draw = [&](int j) {
    std::vector<const CrystalFrame*> parts = {&body.frames[size_t(j)]};
    if (j + 1 < 3) parts.push_back(&hair.frames[size_t(j + 1)]);
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    for (const CrystalFrame* p : parts) {
      x0 = std::min<int>(x0, p->offset_x), y0 = std::min<int>(y0, p->offset_y);
      x1 = std::max<int>(x1, p->offset_x + p->width), y1 = std::max<int>(y1, p->offset_y + p->height);
    }
    Drawn d{x0, y0, x1 - x0, y1 - y0, std::vector<std::array<double, 4>>(size_t((x1 - x0) * (y1 - y0)), {0, 0, 0, 0})};
    for (const CrystalFrame* p : parts)
      for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
          auto& o = d.px[size_t((p->offset_y - y0 + y) * d.w + (p->offset_x - x0 + x))];
          const auto s = At(*p, x, y);
          const double a = s[3] / 255.0, b = o[3] / 255.0, out = a + b * (1 - a);
          std::array<double, 4> r{0, 0, 0, out * 255};
          for (int c = 0; c < 3 && out > 0; ++c) r[c] = (s[c] * a + o[c] * b * (1 - a)) / out;
          if (s[3] == 0) continue;
          o = r;
        }
    return d;
  };

  RunResult r = Kit({"anim", "body.lib", "--layer", "hair.lib:+1", "-o", "l.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fixture::Apng a = fixture::DecodeAPNG(dir_ / "l.png");
  ASSERT_EQ(a.frames.size(), 3u);
  int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // the canvas: every drawn frame and the anchor
  for (int j = 0; j < 3; ++j) {
    const Drawn d = draw(j);
    cx0 = std::min(cx0, d.x0), cy0 = std::min(cy0, d.y0);
    cx1 = std::max(cx1, d.x0 + d.w), cy1 = std::max(cy1, d.y0 + d.h);
  }
  EXPECT_EQ(a.width, cx1 - cx0);
  EXPECT_EQ(a.height, cy1 - cy0);
  for (int j = 0; j < 3; ++j) {
    const Drawn d = draw(j);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const int fx = x + cx0 - d.x0, fy = y + cy0 - d.y0;
        std::array<double, 4> want{0, 0, 0, 0};
        if (fx >= 0 && fy >= 0 && fx < d.w && fy < d.h) want = d.px[size_t(fy * d.w + fx)];
        const uint8_t* got = &a.frames[size_t(j)].rgba[(size_t(y) * a.width + x) * 4];
        if (want[3] == 0) {
          ASSERT_EQ(got[3], 0) << j << " at " << x << "," << y;
          continue;
        }
        for (int c = 0; c < 4; ++c) ASSERT_NEAR(got[c], want[c], 0.5 + 1e-9) << j << " at " << x << "," << y << " channel " << c;
      }
  }

  // The sheet holds the drawn frames: their size and offset span the layers.
  r = Kit({"sheet", "-q", "body.lib", "--layer", "hair.lib:+1", "-o", "s/l.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = ReadJson(dir_ / "s/l.json");
  for (int j = 0; j < 3; ++j) {
    const Drawn d = draw(j);
    char key[16];
    std::snprintf(key, sizeof key, "%05d.png", j);
    const Json& f = doc["frames"][key];
    EXPECT_EQ(f["sourceSize"], (Json{{"w", d.w}, {"h", d.h}})) << j;
    EXPECT_EQ(f["offset"], (Json{{"x", d.x0}, {"y", d.y0}})) << j;
  }
  // A layer takes one library: before the main one on the line, too.
  r = Kit({"anim", "-q", "--layer", "hair.lib:+1", "body.lib", "-o", "l2.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::ReadBytes(dir_ / "l2.png"), fixture::ReadBytes(dir_ / "l.png"));
  r = Kit({"anim", "body.lib", "--layer", "nothere.lib", "-o", "x.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "nothere.lib")) << r.err;
  EXPECT_FALSE(fixture::Exists(dir_ / "x.png"));
}

// What decoders read from the animated files: APNG delays as the exact
// fraction, WebP's merged frames told, GIF's partial alpha cut at the
// threshold.
TEST_F(LayoutTest, AnimatedFilesHoldWhatTheyClaim) {
  CrystalLib lib;
  CrystalFrame a = Soft(4, 2, -2, -2, 40), b = Soft(4, 2, -2, -2, 90);
  lib.frames = {a, a, a, b};
  WriteLib("a.lib", lib);
  RunResult r = Kit({"anim", "a.lib", "--fps", "12", "-o", "a.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "a.png: 4 frames of 4x2, 1/12 s each, ")) << r.err;
  for (const fixture::ApngFrame& f : fixture::DecodeAPNG(dir_ / "a.png").frames) {
    EXPECT_EQ(f.delay_num, 1);
    EXPECT_EQ(f.delay_den, 12);
  }
  r = Kit({"anim", "a.lib", "--fps", "12", "-o", "a.webp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "a.webp: 4 frames of 4x2, 83 ms each (2 in the file: repeated frames merged into longer ones)"))
      << r.err;
  const fixture::WebpAnim w = fixture::DecodeWebPAnim(dir_ / "a.webp");
  EXPECT_EQ(w.frame_count, 2);
  EXPECT_EQ(w.end_times, (std::vector<int>{249, 332}));
  EXPECT_EQ(w.background, 0u);

  // GIF: alpha rising across the rows (4 x 2: a 4 x 1 frame would be a
  // placeholder); below the threshold is the clear entry 0, from it on the
  // colour's own entry.
  CrystalLib g;
  CrystalFrame ramp;
  ramp.width = 4, ramp.height = 2, ramp.offset_x = 0, ramp.offset_y = 0;
  ramp.bgra = {0, 0, 255, 60, 0, 0, 255, 127, 0, 0, 255, 128, 0, 0, 255, 255,
               0, 0, 255, 60, 0, 0, 255, 127, 0, 0, 255, 128, 0, 0, 255, 255};
  g.frames = {ramp};
  WriteLib("g.lib", g);
  for (const auto& [threshold, want] : std::vector<std::pair<std::string, std::vector<bool>>>{
           {"", {false, false, true, true}}, {"50", {true, true, true, true}}, {"200", {false, false, false, true}}}) {
    std::vector<std::string> args = {"anim", "-q", "g.lib", "-o", "g.gif"};
    if (!threshold.empty()) args.insert(args.end(), {"--alpha-threshold", threshold});
    r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const fixture::Gif gif = fixture::DecodeGIF(dir_ / "g.gif");
    ASSERT_EQ(gif.frames.size(), 1u);
    const std::vector<uint8_t>& screen = gif.frames[0].screen;
    ASSERT_EQ(screen.size(), 8u * 4);
    const std::vector<uint8_t> red(screen.begin() + 12, screen.begin() + 16), clear(4, 0);
    EXPECT_EQ(red[3], 255);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(std::vector<uint8_t>(screen.begin() + 4 * i, screen.begin() + 4 * i + 4), want[i % 4] ? red : clear)
          << "threshold " << threshold << " pixel " << i;
  }
  r = Kit({"anim", "g.lib", "--alpha-threshold", "0", "-o", "g.gif"});
  EXPECT_EQ(r.status, 2);
}

// Pillow and libwebp's webpmux, where installed, read the same: the APNG's
// exact 1/12 s, the GIF's 80 ms, the WebP's clear background and the frames
// it holds, and every frame's pixels as the decoders of the tests read them.
TEST_F(LayoutTest, PillowAndWebpmuxReadTheAnimationsAsWritten) {
  const bool pillow = fixture::Run("/usr/bin/python3", {"-c", "import PIL"}, dir_.path()).status == 0;
  const bool webpmux = fixture::Exists("/usr/bin/webpmux");
  if (!pillow && !webpmux) GTEST_SKIP() << "neither Pillow (python3-pil) nor webpmux (webp) is installed";
  CrystalLib lib;
  lib.frames = {Soft(6, 5, -3, -5, 10), Soft(6, 5, -3, -5, 10), Soft(4, 6, 1, -7, 150)};
  WriteLib("a.lib", lib);
  for (const char* out : {"a.png", "a.webp", "a.gif"}) {
    const RunResult r = Kit({"anim", "-q", "a.lib", "--fps", "12", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  if (webpmux) {
    const RunResult r = fixture::Run("/usr/bin/webpmux", {"-info", "a.webp"}, dir_.path());
    EXPECT_TRUE(Contains(r.out, "Background color : 0x00000000")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Number of frames: 2")) << r.out;
  }
  if (!pillow) return;
  const char* script = R"(
import json, sys
from PIL import Image
out = {}
for name in ['a.png', 'a.webp', 'a.gif']:
    im = Image.open(name)
    frames = []
    for i in range(im.n_frames):
        im.seek(i)
        frames.append({'duration': im.info.get('duration'), 'rgba': list(im.convert('RGBA').tobytes())})
    out[name] = {'frames': frames, 'background': im.info.get('background')}
print(json.dumps(out))
)";
  const RunResult r = fixture::Run("/usr/bin/python3", {"-c", script}, dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const fixture::Apng apng = fixture::DecodeAPNG(dir_ / "a.png");
  ASSERT_EQ(doc["a.png"]["frames"].size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(doc["a.png"]["frames"][k]["duration"].get<double>(), 1000.0 / 12) << k;
    EXPECT_EQ(doc["a.png"]["frames"][k]["rgba"].get<std::vector<uint8_t>>(), apng.frames[k].rgba) << k;
  }
  EXPECT_EQ(doc["a.webp"]["background"], Json::array({0, 0, 0, 0}));
  const fixture::WebpAnim webp = fixture::DecodeWebPAnim(dir_ / "a.webp");
  ASSERT_EQ(doc["a.webp"]["frames"].size(), webp.frames.size());
  for (size_t k = 0; k < webp.frames.size(); ++k)
    EXPECT_EQ(doc["a.webp"]["frames"][k]["rgba"].get<std::vector<uint8_t>>(), webp.frames[k]) << k;
  for (const Json& f : doc["a.gif"]["frames"]) EXPECT_EQ(f["duration"], 80);
}

}  // namespace
