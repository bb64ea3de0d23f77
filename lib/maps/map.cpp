#include "maps/map.h"

#include <algorithm>

#include "base/le.h"

namespace maps {
namespace {

// Classic: u16 W, u16 H, a length-prefixed title and bytes of no fixed
// content up to 52; cells of 12 bytes as Cell holds them.
void ClassicSize(const uint8_t* h, int64_t& width, int64_t& height) {
  width = base::LoadLE16(h);
  height = base::LoadLE16(h + 2);
}

Cell ClassicCell(const uint8_t* p) {
  Cell c;
  c.BkImg = base::LoadLE16(p);
  c.MidImg = base::LoadLE16(p + 2);
  c.FrImg = base::LoadLE16(p + 4);
  c.DoorIndex = p[6], c.DoorOffset = p[7], c.AniFrame = p[8], c.AniTick = p[9], c.Area = p[10], c.Light = p[11];
  return c;
}

// "Map 2010 Ver 1.0": the sizes at 21 and 25 and the first four u16 of each
// 15-byte cell are stored XOR this key (which the header also holds at 23).
constexpr uint16_t kKey = 0xAA38;

void Map2010Size(const uint8_t* h, int64_t& width, int64_t& height) {
  width = base::LoadLE16(h + 21) ^ kKey;
  height = base::LoadLE16(h + 25) ^ kKey;
}

// Back number without its flag, 0x2000 where the classic flag is set, the
// middle number, the front number with its flag; then the classic cell's
// bytes 6..11, and a byte of no known use.
Cell Map2010Cell(const uint8_t* p) {
  Cell c;
  const uint16_t back = base::LoadLE16(p) ^ kKey, flag = base::LoadLE16(p + 2) ^ kKey;
  c.BkImg = static_cast<uint16_t>((back & 0x7FFF) | ((flag & 0x2000) != 0 ? 0x8000 : 0));
  c.MidImg = base::LoadLE16(p + 4) ^ kKey;
  c.FrImg = base::LoadLE16(p + 6) ^ kKey;
  c.DoorIndex = p[8], c.DoorOffset = p[9], c.AniFrame = p[10], c.AniTick = p[11], c.Area = p[12], c.Light = p[13];
  return c;
}

constexpr std::string_view kMap2010Signature{"\x10Map 2010 Ver 1.0", 17};

const Layout kLayouts[] = {
    {"map2010", "Map 2010 Ver 1.0", kMap2010Signature, 54, 15, Map2010Size, Map2010Cell},
    {"classic", "classic", {}, 52, 12, ClassicSize, ClassicCell},
};

std::string Cells(int64_t n) { return std::to_string(n) + (n == 1 ? " cell" : " cells"); }

}  // namespace

LayoutTable Layouts() { return kLayouts; }

std::string_view LayerName(Layer layer) {
  switch (layer) {
    case Layer::kBack: return "back";
    case Layer::kMiddle: return "middle";
    case Layer::kFront: return "front";
  }
  return "";
}

int Number(const Cell& cell, Layer layer) {
  switch (layer) {
    case Layer::kBack: return cell.BkImg & 0x7FFF;
    case Layer::kMiddle: return cell.MidImg & 0x7FFF;
    case Layer::kFront: return cell.FrImg & 0x7FFF;
  }
  return 0;
}

std::string LibraryOf(const Cell& cell, Layer layer) {
  switch (layer) {
    case Layer::kBack: return "Tiles";
    case Layer::kMiddle: return "SmTiles";
    case Layer::kFront: return cell.Area == 0 ? "Objects" : "Objects" + std::to_string(cell.Area + 1);
  }
  return "";
}

uint64_t MostFileBytes(const Limits& limits, LayoutTable table) {
  uint64_t most = 0;
  for (const Layout& l : table)
    most = std::max<uint64_t>(most, l.header_bytes + l.cell_bytes * static_cast<uint64_t>(std::max<int64_t>(limits.cells, 0)));
  return most;
}

const Layout* LayoutOf(const base::ByteView& bytes, LayoutTable table) {
  const Layout* unsigned_row = nullptr;
  for (const Layout& l : table) {
    if (l.signature.empty()) {
      if (unsigned_row == nullptr) unsigned_row = &l;
    } else if (bytes.str().substr(0, l.signature.size()) == l.signature) {
      return &l;
    }
  }
  return unsigned_row;
}

base::Result<Map> Read(const base::ByteView& bytes, const Limits& limits, LayoutTable table) {
  const Layout* layout = LayoutOf(bytes, table);
  if (layout == nullptr) return base::Error{"not a map of a known layout"};
  if (bytes.size() < layout->header_bytes)
    return base::Error{"not a map: " + std::to_string(bytes.size()) + " bytes, fewer than the " +
                       std::to_string(layout->header_bytes) + " of a " + std::string(layout->title) +
                       " map's header"};
  Map m;
  m.layout = layout;
  layout->size(bytes.data(), m.width, m.height);
  const std::string size = std::to_string(m.width) + " x " + std::to_string(m.height);
  if (m.width <= 0 || m.height <= 0) return base::Error{"the header's size " + size + " holds no cell"};
  // Both sides are at most 65535: the product fits, and is checked before
  // anything is allocated.
  const int64_t claimed = m.width * m.height;
  if (claimed > limits.cells)
    return base::Error{"the header's size " + size + " (" + Cells(claimed) + ") is past the limit of " +
                       Cells(limits.cells) + " a map may have"};
  const size_t after = bytes.size() - layout->header_bytes;
  const int64_t held = static_cast<int64_t>(after / layout->cell_bytes);
  const int64_t read = std::min(held, claimed);
  if (held < claimed) {
    m.damage = "the header says " + size + " (" + Cells(claimed) + ") but the file holds " + Cells(held) +
               ": the cells past them are left empty";
  } else if (after != static_cast<size_t>(claimed) * layout->cell_bytes) {
    const size_t extra = after - static_cast<size_t>(claimed) * layout->cell_bytes;
    m.damage = "the header says " + size + " (" + Cells(claimed) + ") but the file holds " +
               std::to_string(after) + " bytes of cells, " + std::to_string(extra) +
               " more: read as the header says, the rest ignored";
  }
  m.cells.reserve(static_cast<size_t>(read));
  const uint8_t* p = bytes.data() + layout->header_bytes;
  for (int64_t i = 0; i < read; ++i, p += layout->cell_bytes) m.cells.push_back(layout->cell(p));
  return m;
}

}  // namespace maps
