// `spritekit map info` run on fixture maps of both layouts: its standard
// output, standard error and exit status for each case of a table, and its
// JSON document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_test.h"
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

}  // namespace
