// `spritekit map info` run on fixture maps of both layouts: its standard
// output, standard error and exit status for each case of a table, and its
// JSON document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kit_test.h"
#include "codec_test_support.h"
#include "map_fixture.h"

namespace {

using namespace kittest;
using fixture::MapCell;
using fixture::MapFile;
using fixture::MapLayout;

// 4 x 2 cells using every layer, three front libraries, doors, an animated
// object, a blended cell and lights; its cells are in rows, the file's in
// columns.
MapFile Town(MapLayout layout) {
  MapFile m;
  m.layout = layout, m.width = 4, m.height = 2;
  m.cells.resize(8);
  auto at = [&m](int x, int y) -> MapCell& { return m.cells[size_t(y) * 4 + x]; };
  at(0, 0) = {0x8005, 3, 10, 0, 0, 3, 2, 0, 2};
  at(2, 0) = {7, 0, 20, 0x81, 0, 0, 0, 1, 0};
  at(1, 1) = {0, 9, 0x8004, 0x81, 1, 0x80, 0, 5, 0};
  at(3, 1) = {0, 0, 30, 0x82, 0, 0, 0, 1, 4};
  return m;
}

std::string TownText(const std::string& path, const std::string& layout, const std::string& read = "") {
  return path + "\n  layout:   " + layout + "\n  size:     4 x 2 cells, 192 x 64 pixels\n" + read +
         "  back:     2 cells\n"
         "    Tiles      2 cells, numbers up to 7\n"
         "  middle:   2 cells\n"
         "    SmTiles    2 cells, numbers up to 9\n"
         "  front:    4 cells\n"
         "    Objects    1 cell, numbers up to 10\n"
         "    Objects2   2 cells, numbers up to 30\n"
         "    Objects6   1 cell, numbers up to 4\n"
         "  doors:    2 doors over 3 cells\n"
         "  animated: 1 object, 1 blended cell\n"
         "  lights:   2 cells, levels up to 4\n";
}

const std::string kEmptyText =
    "empty.map\n  layout:   classic\n  size:     1 x 1 cells, 48 x 32 pixels\n"
    "  back:     none\n  middle:   none\n  front:    none\n"
    "  doors:    0 doors over 0 cells\n  animated: 0 objects, 0 blended cells\n  lights:   0 cells\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MapInfoTest : public KitTestBase, public testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    Write("town.map", fixture::BuildMap(Town(MapLayout::kClassic)));
    Write("town2010.map", fixture::BuildMap(Town(MapLayout::kMap2010)));
    MapFile empty;
    empty.width = 1, empty.height = 1;
    Write("empty.map", fixture::BuildMap(empty));
    MapFile cut = Town(MapLayout::kClassic);
    cut.cells_written = 5;  // (0,0) .. (2,0): the last column's cells are lost
    Write("cut.map", fixture::BuildMap(cut));
    MapFile longer = Town(MapLayout::kMap2010);
    longer.trailer.assign(30, 0);
    Write("long.map", fixture::BuildMap(longer));
    Write("tiny.map", std::vector<uint8_t>(10, 1));
    MapFile huge = Town(MapLayout::kClassic);
    huge.header_width = 65535, huge.header_height = 2000;
    Write("huge.map", fixture::BuildMap(huge));
  }
};

const Case kCases[] = {
    {"Classic", {"map", "info", "town.map"}, TownText("town.map", "classic"), "", 0},
    {"Map2010", {"map", "info", "town2010.map"}, TownText("town2010.map", "map2010"), "", 0},
    {"NothingOnIt", {"map", "info", "empty.map"}, kEmptyText, "", 0},
    {"TwoMaps", {"map", "info", "empty.map", "town.map"}, kEmptyText + "\n" + TownText("town.map", "classic"), "", 0},
    // Read as far as it fits: (3,1), a door and a light are lost with the last column.
    {"CutShort",
     {"map", "info", "cut.map"},
     "cut.map\n  layout:   classic\n  size:     4 x 2 cells, 192 x 64 pixels\n  read:     5 cells (damaged header)\n"
     "  back:     2 cells\n    Tiles      2 cells, numbers up to 7\n"
     "  middle:   2 cells\n    SmTiles    2 cells, numbers up to 9\n"
     "  front:    3 cells\n    Objects    1 cell, numbers up to 10\n    Objects2   1 cell, numbers up to 20\n"
     "    Objects6   1 cell, numbers up to 4\n"
     "  doors:    1 door over 2 cells\n  animated: 1 object, 1 blended cell\n  lights:   1 cell, levels up to 2\n",
     "spritekit: cut.map: the header says 4 x 2 (8 cells) but the file holds 5 cells: the cells past them are left "
     "empty\n",
     1},
    {"LongerThanItsHeader",
     {"map", "info", "long.map"},
     TownText("long.map", "map2010", "  read:     8 cells (damaged header)\n"),
     "spritekit: long.map: the header says 4 x 2 (8 cells) but the file holds 150 bytes of cells, 30 more: read as "
     "the header says, the rest ignored\n",
     1},
    // What cannot be read is said, the others still described.
    {"NotAMap",
     {"map", "info", "tiny.map", "empty.map"},
     kEmptyText,
     "spritekit: tiny.map: not a map: 10 bytes, fewer than the 52 of a classic map's header\n",
     1},
    {"PastTheLimit",
     {"map", "info", "huge.map"},
     "",
     "spritekit: huge.map: the header's size 65535 x 2000 (131070000 cells) is past the limit of 67108864 cells a "
     "map may have\n",
     1},
    {"Missing", {"map", "info", "none.map"}, "", "spritekit: open none.map: no such file or directory\n", 1},
    {"Folder", {"map", "info", "."}, "", "spritekit: read .: is a directory\n", 1},
    {"NoMap",
     {"map", "info"},
     "",
     "spritekit: map info needs MAP (Map files (.map, classic or Map 2010 layout))\nsee 'spritekit map info --help'\n",
     2},
    {"StandardInput",
     {"map", "info", "-"},
     "",
     "spritekit: a map cannot come from standard input: name its file\nsee 'spritekit map info --help'\n",
     2},
    {"NoCommand", {"map"}, "", "spritekit: map: A subcommand is required\nsee 'spritekit map --help'\n", 2},
};

TEST_P(MapInfoTest, PrintsWhatTheMapHolds) {
  const Case& c = GetParam();
  const RunResult r = Kit(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapInfoTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class MapInfoJsonTest : public MapInfoTest {};

TEST_F(MapInfoJsonTest, DocumentHoldsEveryCountAndTheDamage) {
  const RunResult r = Kit({"map", "info", "--json", "town2010.map", "cut.map", "tiny.map"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "spritekit: cut.map: the header says 4 x 2 (8 cells) but the file holds 5 cells: the cells past them are "
            "left empty\nspritekit: tiny.map: not a map: 10 bytes, fewer than the 52 of a classic map's header\n");
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["command"], "map info");
  EXPECT_EQ(doc["status"], 1);
  ASSERT_EQ(doc["maps"].size(), 3u);
  const Json want = Json::parse(R"({
    "path": "town2010.map", "layout": "map2010", "width": 4, "height": 2,
    "pixel_width": 192, "pixel_height": 64, "cells": 8, "cells_read": 8, "damage": null,
    "layers": {
      "back": {"cells": 2, "libraries": [{"library": "Tiles", "cells": 2, "largest_number": 7}]},
      "middle": {"cells": 2, "libraries": [{"library": "SmTiles", "cells": 2, "largest_number": 9}]},
      "front": {"cells": 4, "libraries": [{"library": "Objects", "cells": 1, "largest_number": 10},
                                          {"library": "Objects2", "cells": 2, "largest_number": 30},
                                          {"library": "Objects6", "cells": 1, "largest_number": 4}]}},
    "doors": {"cells": 3, "doors": 2},
    "animated": {"objects": 1, "blended_cells": 1},
    "lights": {"cells": 2, "largest": 4}})");
  EXPECT_EQ(doc["maps"][0], want) << doc["maps"][0].dump(2);
  EXPECT_EQ(doc["maps"][1]["cells_read"], 5);
  EXPECT_EQ(doc["maps"][1]["damage"],
            "the header says 4 x 2 (8 cells) but the file holds 5 cells: the cells past them are left empty");
  EXPECT_EQ(doc["maps"][2], Json({{"path", "tiny.map"},
                                  {"error", "tiny.map: not a map: 10 bytes, fewer than the 52 of a classic map's header"}}));
  ASSERT_EQ(doc["problems"].size(), 2u);
  EXPECT_EQ(doc["problems"][1], "tiny.map: not a map: 10 bytes, fewer than the 52 of a classic map's header");
}

// ---- map render ----------------------------------------------------------------

namespace render {

// Straight RGBA, top row first.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// The test palette's colour of a WIL index (0: transparent).
void WilColour(uint8_t i, uint8_t* p) {
  const std::vector<uint8_t> pal = fixture::TestPalette();
  if (i == 0) {
    p[0] = p[1] = p[2] = p[3] = 0;
    return;
  }
  p[0] = pal[i * 4 + 2], p[1] = pal[i * 4 + 1], p[2] = pal[i * 4], p[3] = 255;
}

// A WIL frame of w x h (w a multiple of 4) with a clear hole, and its pixels.
std::pair<fixture::WilFrame, Picture> WilTile(int w, int h, int seed) {
  std::vector<uint8_t> rows(size_t(w) * h);
  Picture pic{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool hole = x > w / 3 && x < w / 2 && y > h / 4 && y < h / 2;
      const uint8_t i = hole ? 0 : static_cast<uint8_t>(1 + (seed * 37 + x * 3 + y * 5) % 254);
      rows[size_t(y) * w + x] = i;
      WilColour(i, &pic.rgba[(size_t(y) * w + x) * 4]);
    }
  fixture::WilFrame f;
  f.width = static_cast<int16_t>(w), f.height = static_cast<int16_t>(h);
  f.offset_x = 7, f.offset_y = -44;  // offsets a map does not use
  f.indexes = fixture::BottomUp(rows, size_t(w));
  return {f, pic};
}

// Draws opaque pixels of `src` with its top-left at (x, y), cut at the edges.
void Paint(Picture& dst, const Picture& src, int x, int y) {
  for (int sy = 0; sy < src.h; ++sy)
    for (int sx = 0; sx < src.w; ++sx) {
      const int dx = x + sx, dy = y + sy;
      const uint8_t* s = &src.rgba[(size_t(sy) * src.w + sx) * 4];
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h || s[3] == 0) continue;
      std::copy(s, s + 4, &dst.rgba[(size_t(dy) * dst.w + dx) * 4]);
    }
}

Picture ReadPng(const std::string& path) {
  const codec::testing::Png png = codec::testing::DecodePng(fixture::ReadBytes(path));
  Picture p;
  if (!png.ok || png.color_type != 6 || png.bit_depth != 8) return p;
  p.w = int(png.width), p.h = int(png.height);
  for (const auto& row : png.rows) p.rgba.insert(p.rgba.end(), row.begin(), row.end());
  return p;
}

}  // namespace render

class MapRenderTest : public KitTestBase {
 protected:
  // Libraries in three formats, their extensions in any case: Tiles (WIL,
  // 96 x 64), SmTiles (WIL named .WIL/.WIX, 48 x 32), Objects (WIL, a tall
  // object, a short one and a large one) and Objects2 (Crystal, opaque and clear pixels).
  void SetUp() override {
    std::vector<render::Picture> tiles, small, objects;
    fixture::WilLibrary t, s, ob;
    for (int k = 0; k < 2; ++k) {
      auto [f, p] = render::WilTile(96, 64, 1 + k);
      t.frames.push_back(f), tiles_.push_back(p);
      auto [g, q] = render::WilTile(48, 32, 10 + k);
      s.frames.push_back(g), small_.push_back(q);
    }
    auto [tall, tall_pic] = render::WilTile(48, 80, 20);
    auto [low, low_pic] = render::WilTile(52, 20, 21);
    auto [big, big_pic] = render::WilTile(60, 50, 22);
    ob.frames = {tall, low, big}, objects_ = {tall_pic, low_pic, big_pic};
    WriteWil("libs/Tiles", t);
    const fixture::WilFiles sf = fixture::BuildWil(s);
    Write("libs/SMTILES.WIL", sf.wil);
    Write("libs/SMTILES.WIX", sf.wix);
    WriteWil("libs/objects", ob);
    CrystalLib c;
    c.frames = {Frame(40, 40, 3, 3, [](size_t x, size_t y, uint8_t* p) {
      const bool clear = (x / 8 + y / 8) % 3 == 0;
      p[0] = uint8_t(x * 6), p[1] = uint8_t(y * 6), p[2] = 200, p[3] = clear ? 0 : 255;
    })};
    crystal_ = {40, 40, Rgba(c.frames[0])};
    WriteLib("libs/Objects2.lib", c);

    fixture::MapFile m;
    m.width = 4, m.height = 4;
    m.cells.resize(16);
    auto at = [&m](int x, int y) -> fixture::MapCell& { return m.cells[size_t(y) * 4 + x]; };
    at(0, 0).back = 1;
    at(2, 2).back = 0x8002;
    at(1, 0).back = 2;  // an odd cell: no back tile is drawn there
    at(1, 1).middle = 1;
    at(2, 1).middle = 2;
    at(3, 3).middle = 5;  // past SmTiles' end
    at(1, 2).front = 1;   // the tall object, rising over two rows
    at(1, 1).front = 0x8001, at(1, 1).area = 1;  // Objects2, drawn before the row below
    at(3, 2).front = 2;                          // under the next row's (2, 3), drawn after it
    at(2, 3).front = 3;                          // wider and taller than its cell
    at(3, 3).front = 2;                          // cut at the right edge
    at(3, 0).front = 1, at(3, 0).area = 4;       // Objects5: not in the folder
    Write("town.map", fixture::BuildMap(m));
  }

  // The picture composed here, from the frames' pixels, in the game's order.
  render::Picture Expected(bool back, bool middle, bool front) const {
    render::Picture p{192, 128, std::vector<uint8_t>(192 * 128 * 4, 0)};
    if (back) {
      render::Paint(p, tiles_[0], 0, 0);
      render::Paint(p, tiles_[1], 96, 64);
    }
    if (middle) {
      render::Paint(p, small_[0], 48, 32);
      render::Paint(p, small_[1], 96, 32);
    }
    if (front) {
      render::Paint(p, crystal_, 48, 64 - 40);     // row 1
      render::Paint(p, objects_[0], 48, 96 - 80);  // row 2
      render::Paint(p, objects_[1], 144, 96 - 20);
      render::Paint(p, objects_[2], 96, 128 - 50);  // row 3
      render::Paint(p, objects_[1], 144, 128 - 20);
    }
    return p;
  }

  std::vector<render::Picture> tiles_, small_, objects_;
  render::Picture crystal_;
};

TEST_F(MapRenderTest, DrawsEveryLayerAsTheGameDoesPixelForPixel) {
  const RunResult r = Kit({"map", "render", "town.map", "--libs", "libs", "-o", "out/town.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "spritekit: libs: no library Objects5 (.lib, .wzl, .wil in any case): its pictures are skipped\n"
            "spritekit: town.map: 1 picture skipped: its library is not in libs\n"
            "spritekit: town.map: 1 picture skipped: a number past its library's end\n"
            "out/town.png: 192 x 128 pixels, 9 pictures drawn\n");
  const render::Picture got = render::ReadPng(dir_ / "out/town.png");
  const render::Picture want = Expected(true, true, true);
  ASSERT_EQ(got.w, want.w);
  ASSERT_EQ(got.h, want.h);
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) {
      const size_t i = (size_t(y) * want.w + x) * 4;
      ASSERT_TRUE(std::equal(&want.rgba[i], &want.rgba[i] + 4, &got.rgba[i])) << "pixel " << x << "," << y;
    }
}

TEST_F(MapRenderTest, LayersAreChosenAndTheDocumentCountsWhatWasSkipped) {
  const struct {
    std::string layers;
    bool back, middle, front;
    int drawn, missing, past_end, status;
  } kCases[] = {
      {"back", true, false, false, 2, 0, 0, 0},
      {"middle", false, true, false, 2, 0, 1, 1},
      {"front,back", true, false, true, 7, 1, 0, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.layers);
    const RunResult r = Kit({"map", "render", "town.map", "--libs", "libs", "-o", "t.png", "--layers", c.layers, "--json", "-q"});
    EXPECT_EQ(r.status, c.status) << r.err;
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["drawn"], c.drawn);
    EXPECT_EQ(doc["skipped"]["missing_library"], c.missing);
    EXPECT_EQ(doc["skipped"]["past_end"], c.past_end);
    EXPECT_EQ(doc["width"], 192);
    const render::Picture got = render::ReadPng(dir_ / "t.png");
    EXPECT_TRUE(got.rgba == Expected(c.back, c.middle, c.front).rgba);
  }
  const RunResult bad = Kit({"map", "render", "town.map", "--libs", "libs", "-o", "t.png", "--layers", "back,roof"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "spritekit: --layers: roof is not a layer: back, middle, front, separated by commas\n"
            "see 'spritekit map render --help'\n");
}

}  // namespace

namespace {

// A picture past the canvas limit is refused before anything is drawn or written.
TEST_F(MapRenderTest, APicturePastTheLimitIsRefusedAndNothingWritten) {
  fixture::MapFile m;
  m.width = 512, m.height = 512;
  Write("big.map", fixture::BuildMap(m));
  const RunResult r = Kit({"map", "render", "big.map", "--libs", "libs", "-o", "big.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "spritekit: big.map: its picture of 24576 x 16384 pixels is past the limit of 268435456 pixels\n");
  EXPECT_FALSE(fixture::Exists(dir_ / "big.png"));
}

}  // namespace

namespace {

// A region is the same part of the whole picture, pixel for pixel: pictures
// of cells outside it that reach into it (the tall object, the wide one)
// included.
TEST_F(MapRenderTest, ARegionIsThatPartOfTheWholePicture) {
  const render::Picture whole = Expected(true, true, true);
  const struct {
    int x, y, w, h;
  } kRegions[] = {{0, 0, 4, 4}, {1, 1, 2, 2}, {2, 0, 2, 4}, {0, 3, 4, 1}, {3, 2, 1, 1}, {1, 0, 1, 1}};
  for (const auto& g : kRegions) {
    const std::string region = std::to_string(g.x) + "," + std::to_string(g.y) + "," + std::to_string(g.w) + "," +
                               std::to_string(g.h);
    SCOPED_TRACE(region);
    const RunResult r = Kit({"map", "render", "town.map", "--libs", "libs", "-o", "r.png", "--region", region, "-q"});
    EXPECT_EQ(r.status, 1) << r.err;  // the skipped pictures of the map are still said
    const render::Picture got = render::ReadPng(dir_ / "r.png");
    ASSERT_EQ(got.w, g.w * 48);
    ASSERT_EQ(got.h, g.h * 32);
    render::Picture want{g.w * 48, g.h * 32, {}};
    for (int y = 0; y < want.h; ++y) {
      const size_t from = (size_t(g.y * 32 + y) * whole.w + size_t(g.x * 48)) * 4;
      want.rgba.insert(want.rgba.end(), whole.rgba.begin() + long(from), whole.rgba.begin() + long(from + size_t(want.w) * 4));
    }
    EXPECT_TRUE(got.rgba == want.rgba);
  }
  const struct {
    std::string region, err;
  } kRefused[] = {
      {"3,3,2,1", "spritekit: town.map: the region 3,3,2,1 does not lie inside its 4 x 4 cells\n"},
      {"1,1,0,2",
       "spritekit: --region: 1,1,0,2 is not X,Y,W,H: the first cell's column and row, then the cells across and down "
       "(W and H above 0)\nsee 'spritekit map render --help'\n"},
      {"1,1,2",
       "spritekit: --region: 1,1,2 is not X,Y,W,H: the first cell's column and row, then the cells across and down "
       "(W and H above 0)\nsee 'spritekit map render --help'\n"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.region);
    const RunResult r = Kit({"map", "render", "town.map", "--libs", "libs", "-o", "no.png", "--region", c.region});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fixture::Exists(dir_ / "no.png"));
  }
}

}  // namespace

namespace {

// The real middle layer: every cell of hero001.map with a middle number shows
// that entry of the corpus' SmTiles.wil (read here from its bytes: the
// index's positions, each record's size and bottom-up palette indexes, the
// file's palette), and every other cell stays clear.
TEST_F(MapRenderTest, CorpusMiddleLayerIsSmTilesCellForCell) {
  const std::string corpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";
  if (!std::filesystem::is_directory(corpus + "/map")) GTEST_SKIP() << "no corpus at " << corpus;
  const RunResult r = Kit({"map", "render", corpus + "/map/classic/hero001.map", "--libs", corpus + "/wil", "--layers",
                           "middle", "-o", "hero.png", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  const render::Picture got = render::ReadPng(dir_ / "hero.png");
  ASSERT_EQ(got.w, 60 * 48);
  ASSERT_EQ(got.h, 60 * 32);
  const std::vector<uint8_t> wil = fixture::ReadBytes(corpus + "/wil/SmTiles.wil");
  const std::vector<uint8_t> wix = fixture::ReadBytes(corpus + "/wil/SmTiles.WIX");
  const std::vector<uint8_t> map = fixture::ReadBytes(corpus + "/map/classic/hero001.map");
  auto u16 = [](const std::vector<uint8_t>& b, size_t at) { return int(b[at] | b[at + 1] << 8); };
  auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
    return size_t(b[at]) | size_t(b[at + 1]) << 8 | size_t(b[at + 2]) << 16 | size_t(b[at + 3]) << 24;
  };
  const size_t count = u32(wix, 44);
  int64_t checked = 0;
  for (int x = 0; x < 60; ++x)
    for (int y = 0; y < 60; ++y) {
      const int number = u16(map, 52 + 12 * size_t(x * 60 + y) + 2) & 0x7FFF;
      const size_t rec = number > 0 && size_t(number - 1) < count ? u32(wix, 48 + 4 * size_t(number - 1)) : 0;
      const int w = rec > 0 ? u16(wil, rec) : 0, h = rec > 0 ? u16(wil, rec + 2) : 0;
      for (int py = 0; py < 32; ++py)
        for (int px = 0; px < 48; ++px) {
          const uint8_t* p = &got.rgba[(size_t(y * 32 + py) * got.w + size_t(x * 48 + px)) * 4];
          uint8_t want[4] = {0, 0, 0, 0};
          if (px < w && py < h) {
            const uint8_t i = wil[rec + 8 + size_t(h - 1 - py) * size_t(w) + size_t(px)];
            if (i != 0) want[0] = wil[56 + i * 4 + 2], want[1] = wil[56 + i * 4 + 1], want[2] = wil[56 + i * 4], want[3] = 255;
          }
          ASSERT_TRUE(std::equal(want, want + 4, p)) << "cell " << x << "," << y << " pixel " << px << "," << py;
        }
      checked += number > 0;
    }
  EXPECT_EQ(checked, 1014);
}

}  // namespace
