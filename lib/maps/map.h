// The game's maps (Map/*.map): a grid of cells of 48 x 32 pixels, each
// naming up to three pictures of the tile libraries (a back tile, a middle
// tile, a front object). Two layouts are found in real files; each is a row
// of the table (Layouts()), and one reader reads them all, so a layout is
// added by adding a row. The reader never prints or raises: a map or an
// error, and what was wrong with a map it could still read, are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace maps {

// A cell as the classic layout stores it; the other layouts are read into
// this form. Numbers count from 1 (0: no picture); bit 15 of BkImg and of
// FrImg is a flag, not a part of the number.
struct Cell {
  uint16_t BkImg = 0, MidImg = 0, FrImg = 0;
  uint8_t DoorIndex = 0, DoorOffset = 0, AniFrame = 0, AniTick = 0, Area = 0, Light = 0;

  bool operator==(const Cell&) const = default;
  // The game's reading of the flags: the cell cannot be walked on (BkImg)
  // or flown over (FrImg).
  bool NoWalk() const { return (BkImg & 0x8000) != 0; }
  bool NoFly() const { return (FrImg & 0x8000) != 0; }
  // DoorIndex bit 7: the cell is a part of a door, the low 7 bits its number.
  bool Door() const { return (DoorIndex & 0x80) != 0; }
  int DoorNumber() const { return DoorIndex & 0x7F; }
  // AniFrame: bit 7 drawn blended (lights, fire), the low 7 bits the frames
  // of an animated front object (its next pictures follow FrImg).
  bool Blended() const { return (AniFrame & 0x80) != 0; }
  int AnimationFrames() const { return AniFrame & 0x7F; }
};

// The three pictures of a cell, in the order they are drawn.
enum class Layer : uint8_t { kBack, kMiddle, kFront };
inline constexpr Layer kLayers[] = {Layer::kBack, Layer::kMiddle, Layer::kFront};
std::string_view LayerName(Layer layer);  // "back", "middle", "front"

// The number a cell gives a layer, without its flag: 0 for no picture.
int Number(const Cell& cell, Layer layer);
// The library a layer of a cell draws on, by the stem of its file name:
// Tiles (back), SmTiles (middle), Objects (front, Area 0), Objects{Area+1}
// (front, Area 1 and up: Objects2, ...).
std::string LibraryOf(const Cell& cell, Layer layer);
// The library entry a number names: number - 1 (-1 for no picture).
inline int64_t EntryOf(int number) { return int64_t{number} - 1; }

// The pixels of a cell, and of a back tile (2 x 2 cells).
inline constexpr int kCellWidth = 48, kCellHeight = 32;

// One layout: a row of the table.
struct Layout {
  std::string_view name;   // "classic": in `map info` and its JSON
  std::string_view title;  // "Map 2010 Ver 1.0": in messages
  // The bytes a file of this layout begins with; empty: none (the layout of
  // files no other row claims; one such row, last).
  std::string_view signature;
  size_t header_bytes = 0;  // the cells begin here
  size_t cell_bytes = 0;
  // The grid's width and height, from the first header_bytes bytes.
  void (*size)(const uint8_t* header, int64_t& width, int64_t& height) = nullptr;
  // A cell from its cell_bytes bytes.
  Cell (*cell)(const uint8_t* bytes) = nullptr;
};

using LayoutTable = std::span<const Layout>;

// Classic, then "Map 2010 Ver 1.0": the layouts of real files.
LayoutTable Layouts();

struct Limits {
  // Cells of one map: 8192 x 8192 (the largest real maps are about
  // 1000 x 1000). A header that claims more is refused before anything is
  // allocated.
  int64_t cells = int64_t{1} << 26;
};

// The bytes a file of any layout of `table` may hold under `limits`: a file
// past them is a map past the cell limit, refused unread.
uint64_t MostFileBytes(const Limits& limits = {}, LayoutTable table = Layouts());

class Map {
 public:
  const Layout* layout = nullptr;
  int64_t width = 0, height = 0;  // as the header says
  // The cells the file holds, column by column: cell (x, y) at x * height + y.
  // Fewer than width * height in a file cut short (the rest are empty).
  std::vector<Cell> cells;
  // What was wrong with a file that was still read (its header's size does
  // not fit the bytes after it), in a sentence; empty when nothing was.
  std::string damage;

  int64_t CellCount() const { return width * height; }
  // The cell at (x, y), inside the grid; an empty cell past what the file holds.
  const Cell& At(int64_t x, int64_t y) const {
    static const Cell kEmpty;
    const int64_t i = x * height + y;
    return i < static_cast<int64_t>(cells.size()) ? cells[static_cast<size_t>(i)] : kEmpty;
  }
};

// The layout of `table` whose signature the bytes begin with, else the one
// without a signature (null when none).
const Layout* LayoutOf(const base::ByteView& bytes, LayoutTable table = Layouts());

// Reads a map. Refused (an error): bytes too short for the header, a grid
// without cells (a side of 0), or past limits.cells. A header whose size does
// not fit the bytes after it is read as far as it fits and said in
// Map::damage: the cells the header counts that the file holds (the rest
// empty), and bytes past them left unread. Time and memory are those of the
// cells the file holds.
base::Result<Map> Read(const base::ByteView& bytes, const Limits& limits = {}, LayoutTable table = Layouts());

}  // namespace maps
