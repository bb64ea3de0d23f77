// The sheet data formats: how a sheet's frames, pages and animations are
// described for the engine or tool that loads it. One row each; adding a
// format is one more row in DataFormats().
//
// Every format places a frame the same way: its top-left corner at its
// drawing offset from the anchor point (see sheet::AnchorOf), each in its
// own convention (an anchor fraction, margins on a common canvas, offsets
// from the bottom).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/sheet.h"

namespace sheet {

// The names a sheet's files are written under (file names only, no folders).
struct Files {
  std::string stem;                    // "walk": also Phaser's texture key
  std::vector<std::string> images;     // per page: "walk.png", "walk-1.png", ...
  std::vector<std::string> documents;  // per page ("walk.json", "walk-1.json", ...), or the one document
  // How long a frame in no animation shows (for formats that give every
  // frame a duration).
  Delay delay;
};

struct DataFormat {
  std::string_view name;       // as --format takes it
  std::string_view extension;  // of its documents, ".json"
  std::string_view title;      // one line for the help
  bool per_page;               // one document per page; else one for the whole sheet
  // The document of page `page` (per-page formats), or of the whole sheet
  // (page -1).
  std::string (*write)(const Sheet& sheet, const Files& files, int64_t page);
};

// Every format, the default (the JSON hash) first.
const std::vector<DataFormat>& DataFormats();
// The format of that name, or null.
const DataFormat* FindDataFormat(std::string_view name);

// The rows, each in the file of its family.
std::string WriteJsonHash(const Sheet& sheet, const Files& files, int64_t page);
std::string WriteJsonArray(const Sheet& sheet, const Files& files, int64_t page);
std::string WriteAseprite(const Sheet& sheet, const Files& files, int64_t page);
std::string WritePixi(const Sheet& sheet, const Files& files, int64_t page);
std::string WritePhaser(const Sheet& sheet, const Files& files, int64_t page);
std::string WriteGodot3(const Sheet& sheet, const Files& files, int64_t page);
std::string WriteGodot4(const Sheet& sheet, const Files& files, int64_t page);
std::string WriteLibgdx(const Sheet& sheet, const Files& files, int64_t page);

// The canvas a Godot animation's frames share: centred on the anchor point
// (so that an AnimatedSprite left `centered` draws the anchor at its
// position), even in both sizes, holding every whole frame. Exposed for
// tests.
struct CentredCanvas {
  int64_t width = 0, height = 0;
};
CentredCanvas CentredCanvasOf(const Sheet& sheet, const std::vector<int64_t>& frames);

}  // namespace sheet
