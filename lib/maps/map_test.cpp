// The map reader on maps the fixture writer makes in both layouts, on a
// table of damaged headers, and on every map of the corpus (skipped when it
// is absent): both layouts of the same map read to the same cells.
#include "maps/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "base/le.h"
#include "map_fixture.h"
#include "testing.h"

namespace {

using fixture::MapCell;
using fixture::MapFile;
using fixture::MapLayout;

base::ByteView View(std::vector<uint8_t> b) { return base::ByteView::Adopt(std::move(b)); }

void ExpectSame(const MapCell& want, const maps::Cell& got, int x, int y) {
  SCOPED_TRACE("cell " + std::to_string(x) + "," + std::to_string(y));
  EXPECT_EQ(got.BkImg, want.back);
  EXPECT_EQ(got.MidImg, want.middle);
  EXPECT_EQ(got.FrImg, want.front);
  EXPECT_EQ(got.DoorIndex, want.door_index);
  EXPECT_EQ(got.DoorOffset, want.door_offset);
  EXPECT_EQ(got.AniFrame, want.ani_frame);
  EXPECT_EQ(got.AniTick, want.ani_tick);
  EXPECT_EQ(got.Area, want.area);
  EXPECT_EQ(got.Light, want.light);
}

class LayoutTest : public testing::TestWithParam<MapLayout> {};

// A map wider than high, so that reading rows for columns moves cells.
TEST_P(LayoutTest, ReadsEveryCellWhereTheWriterPutIt) {
  const MapFile m = fixture::SampleMap(9, 6, 3, GetParam());
  auto read = maps::Read(View(fixture::BuildMap(m)));
  ASSERT_TRUE(read.ok()) << read.error().text;
  const maps::Map& got = read.value();
  EXPECT_EQ(got.layout->name, GetParam() == MapLayout::kClassic ? "classic" : "map2010");
  EXPECT_EQ(got.width, 9);
  EXPECT_EQ(got.height, 6);
  EXPECT_EQ(got.damage, "");
  ASSERT_EQ(got.cells.size(), 54u);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) ExpectSame(m.cells[size_t(y) * 9 + x], got.At(x, y), x, y);
}

// Every bit of every field, flags included, survives both layouts.
TEST_P(LayoutTest, KeepsFlagsAndTheHighestNumbers) {
  MapFile m;
  m.layout = GetParam(), m.width = 2, m.height = 1;
  m.cells = {{0xFFFF, 0x7FFF, 0xFFFF, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA}, {0x8000, 0, 0x8001, 0, 0, 0x80, 0, 0, 0}};
  auto read = maps::Read(View(fixture::BuildMap(m)));
  ASSERT_TRUE(read.ok()) << read.error().text;
  const maps::Map& got = read.value();
  ExpectSame(m.cells[0], got.At(0, 0), 0, 0);
  ExpectSame(m.cells[1], got.At(1, 0), 1, 0);
  const maps::Cell& a = got.At(0, 0);
  EXPECT_EQ(maps::Number(a, maps::Layer::kBack), 0x7FFF);
  EXPECT_EQ(maps::Number(a, maps::Layer::kMiddle), 0x7FFF);
  EXPECT_TRUE(a.NoWalk());
  EXPECT_TRUE(a.NoFly());
  EXPECT_TRUE(a.Door());
  EXPECT_EQ(a.DoorNumber(), 0x7F);
  const maps::Cell& b = got.At(1, 0);
  // 0x8000 alone: a flag and no picture.
  EXPECT_EQ(maps::Number(b, maps::Layer::kBack), 0);
  EXPECT_TRUE(b.NoWalk());
  EXPECT_EQ(maps::Number(b, maps::Layer::kFront), 1);
  EXPECT_EQ(maps::EntryOf(maps::Number(b, maps::Layer::kFront)), 0);
  EXPECT_TRUE(b.Blended());
  EXPECT_EQ(b.AnimationFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, testing::Values(MapLayout::kClassic, MapLayout::kMap2010),
                         [](const auto& info) { return info.param == MapLayout::kClassic ? "Classic" : "Map2010"; });

TEST(Map, FrontLibraryFollowsTheArea) {
  const struct {
    uint8_t area;
    const char* library;
  } kCases[] = {{0, "Objects"}, {1, "Objects2"}, {5, "Objects6"}, {255, "Objects256"}};
  for (const auto& c : kCases) {
    maps::Cell cell;
    cell.Area = c.area;
    EXPECT_EQ(maps::LibraryOf(cell, maps::Layer::kFront), c.library);
    EXPECT_EQ(maps::LibraryOf(cell, maps::Layer::kBack), "Tiles");
    EXPECT_EQ(maps::LibraryOf(cell, maps::Layer::kMiddle), "SmTiles");
  }
}

// Damaged and hostile files: refused, or read as far as they fit, never
// past their bytes, and never allocating for cells the file does not hold.
struct Damaged {
  const char* name;
  MapLayout layout;
  std::vector<uint8_t> (*bytes)();
  const char* error;   // refused with this text; null: read
  const char* damage;  // read, with this damage
  int64_t cells_read;
};

void PrintTo(const Damaged& d, std::ostream* os) { *os << d.name; }

MapFile Grid(MapLayout layout, int w, int h) { return fixture::SampleMap(w, h, 2, layout); }

const Damaged kDamaged[] = {
    {"Empty", MapLayout::kClassic, [] { return std::vector<uint8_t>(); },
     "not a map: 0 bytes, fewer than the 52 of a classic map's header", nullptr, 0},
    {"ShortClassicHeader", MapLayout::kClassic,
     [] {
       auto b = fixture::BuildMap(Grid(MapLayout::kClassic, 2, 2));
       b.resize(51);
       return b;
     },
     "not a map: 51 bytes, fewer than the 52 of a classic map's header", nullptr, 0},
    {"ShortMap2010Header", MapLayout::kMap2010,
     [] {
       auto b = fixture::BuildMap(Grid(MapLayout::kMap2010, 2, 2));
       b.resize(40);
       return b;
     },
     "not a map: 40 bytes, fewer than the 54 of a Map 2010 Ver 1.0 map's header", nullptr, 0},
    {"NoWidth", MapLayout::kClassic,
     [] {
       MapFile m = Grid(MapLayout::kClassic, 2, 2);
       m.header_width = 0;
       return fixture::BuildMap(m);
     },
     "the header's size 0 x 2 holds no cell", nullptr, 0},
    {"NoHeight", MapLayout::kMap2010,
     [] {
       MapFile m = Grid(MapLayout::kMap2010, 2, 2);
       m.header_height = 0;
       return fixture::BuildMap(m);
     },
     "the header's size 2 x 0 holds no cell", nullptr, 0},
    {"PastTheLimit", MapLayout::kClassic,
     [] {
       MapFile m = Grid(MapLayout::kClassic, 2, 2);
       m.header_width = 65535, m.header_height = 65535;
       return fixture::BuildMap(m);
     },
     "the header's size 65535 x 65535 (4294836225 cells) is past the limit of 67108864 cells a map may have",
     nullptr, 0},
    // Under the limit but far past the bytes: nothing allocated for them.
    {"HugeClaimSmallFile", MapLayout::kMap2010,
     [] {
       MapFile m = Grid(MapLayout::kMap2010, 2, 2);
       m.header_width = 8192, m.header_height = 8192;
       return fixture::BuildMap(m);
     },
     nullptr,
     "the header says 8192 x 8192 (67108864 cells) but the file holds 4 cells: the cells past them are left empty",
     4},
    {"CutShort", MapLayout::kClassic,
     [] {
       MapFile m = Grid(MapLayout::kClassic, 3, 4);
       m.cells_written = 7;
       m.trailer = {1, 2, 3};  // a part of a cell
       return fixture::BuildMap(m);
     },
     nullptr, "the header says 3 x 4 (12 cells) but the file holds 7 cells: the cells past them are left empty", 7},
    // EM019.map's kind: more cells than the header says.
    {"MoreThanTheHeaderSays", MapLayout::kClassic,
     [] {
       MapFile m = Grid(MapLayout::kClassic, 3, 4);
       m.cells_written = 20;
       return fixture::BuildMap(m);
     },
     nullptr,
     "the header says 3 x 4 (12 cells) but the file holds 240 bytes of cells, 96 more: read as the header says, the "
     "rest ignored",
     12},
    {"BytesAfterTheCells", MapLayout::kMap2010,
     [] {
       MapFile m = Grid(MapLayout::kMap2010, 3, 4);
       m.trailer = {9};
       return fixture::BuildMap(m);
     },
     nullptr,
     "the header says 3 x 4 (12 cells) but the file holds 181 bytes of cells, 1 more: read as the header says, the "
     "rest ignored",
     12},
};

class DamagedTest : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedTest, IsRefusedOrReadAsFarAsItFits) {
  const Damaged& d = GetParam();
  auto read = maps::Read(View(d.bytes()));
  if (d.error != nullptr) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text, d.error);
    return;
  }
  ASSERT_TRUE(read.ok()) << read.error().text;
  const maps::Map& m = read.value();
  EXPECT_EQ(m.damage, d.damage);
  EXPECT_EQ(static_cast<int64_t>(m.cells.size()), d.cells_read);
  // The cells it holds are those written; the rest of the grid is empty.
  const MapFile written = Grid(d.layout, 3, 4);
  for (int64_t k = 0; k < m.CellCount() && k < 64; ++k) {
    const int64_t x = k / m.height, y = k % m.height;
    if (k < d.cells_read && m.width == 3) {
      ExpectSame(written.cells[size_t(y) * 3 + x], m.At(x, y), int(x), int(y));
    } else if (k >= d.cells_read) {
      EXPECT_EQ(m.At(x, y), maps::Cell{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DamagedTest, testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Map, LimitIsExactAndTheFileBoundFollowsIt) {
  MapFile m = Grid(MapLayout::kClassic, 3, 4);
  maps::Limits limits;
  limits.cells = 12;
  EXPECT_TRUE(maps::Read(View(fixture::BuildMap(m)), limits).ok());
  limits.cells = 11;
  auto refused = maps::Read(View(fixture::BuildMap(m)), limits);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "the header's size 3 x 4 (12 cells) is past the limit of 11 cells a map may have");
  // The largest file a map under the limit fills: the widest cells' layout.
  EXPECT_EQ(maps::MostFileBytes(limits), 54u + 15u * 11u);
}

// ---- the corpus ---------------------------------------------------------------

const std::string kCorpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";

maps::Map ReadCorpus(const std::string& file) {
  auto read = maps::Read(View(fixture::ReadBytes(kCorpus + "/map/" + file)));
  EXPECT_TRUE(read.ok()) << file << ": " << read.error().text;
  return read.ok() ? std::move(read).value() : maps::Map{};
}

std::vector<std::string> CorpusMaps() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const char* dir : {"classic", "map2010"})
    for (const auto& e : std::filesystem::directory_iterator(kCorpus + "/map/" + dir, ec))
      if (e.path().extension() == ".map") out.push_back(std::string(dir) + "/" + e.path().filename().string());
  std::sort(out.begin(), out.end());
  if (out.empty()) out.push_back("");  // skips: no corpus
  return out;
}

class CorpusMapTest : public testing::TestWithParam<std::string> {};

TEST_P(CorpusMapTest, ReadsAndAgreesWithItsOtherLayout) {
  const std::string& file = GetParam();
  if (file.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  const maps::Map m = ReadCorpus(file);
  ASSERT_NE(m.layout, nullptr);
  const bool in_2010 = file.rfind("map2010/", 0) == 0;
  EXPECT_EQ(m.layout->name, in_2010 ? "map2010" : "classic");
  // The one damaged header of the corpus is said, and its cells are read.
  const bool damaged = file == "classic/EM019.map";
  EXPECT_EQ(m.damage.empty(), !damaged) << m.damage;
  EXPECT_EQ(static_cast<int64_t>(m.cells.size()), m.CellCount());
  // The same map in the other layout gives the same cells.
  const std::string other = (in_2010 ? "classic/" : "map2010/") + file.substr(file.find('/') + 1);
  if (!std::filesystem::exists(kCorpus + "/map/" + other)) return;
  const maps::Map o = ReadCorpus(other);
  EXPECT_EQ(o.width, m.width);
  EXPECT_EQ(o.height, m.height);
  EXPECT_TRUE(o.cells == m.cells) << file << " and " << other << " differ";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusMapTest, testing::ValuesIn(CorpusMaps()), [](const auto& info) {
  std::string n = info.param.empty() ? "none" : info.param;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// The middle layer lands inside SmTiles.wil (its count at 44 of the index)
// by the rule number - 1, on the maps that draw on it.
TEST(CorpusMap, MiddleNumbersFitSmTiles) {
  if (!std::filesystem::is_directory(kCorpus + "/map")) GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::vector<uint8_t> wix = fixture::ReadBytes(kCorpus + "/wil/SmTiles.WIX");
  ASSERT_GE(wix.size(), 48u);
  const int64_t count = base::LoadLE32s(wix.data() + 44);
  for (const char* file : {"classic/hero001.map", "classic/G001.map", "map2010/G001.map"}) {
    const maps::Map m = ReadCorpus(file);
    int64_t used = 0;
    for (const maps::Cell& c : m.cells) {
      const int n = maps::Number(c, maps::Layer::kMiddle);
      if (n == 0) continue;
      ++used;
      EXPECT_LT(maps::EntryOf(n), count) << file;
    }
    EXPECT_GT(used, 300) << file;
  }
}

}  // namespace
