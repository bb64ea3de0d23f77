// The table of sheet data formats.
#include "sheet/data_formats.h"

namespace sheet {

const std::vector<DataFormat>& DataFormats() {
  static const std::vector<DataFormat> kFormats = {
      {"json-hash", ".json", "TexturePacker's JSON hash, a document per page (the default)", true, WriteJsonHash},
      {"json-array", ".json", "TexturePacker's JSON array, a document per page", true, WriteJsonArray},
      {"aseprite", ".json", "Aseprite's JSON: frames by position with durations, frameTags (Phaser's createFromAseprite)",
       true, WriteAseprite},
      {"pixi", ".json", "PixiJS: the JSON hash with animations and related_multi_packs", true, WritePixi},
      {"phaser", ".json", "Phaser's multi-atlas: every page in one document, with Phaser's animations", false,
       WritePhaser},
      {"godot3", ".tres", "a Godot 3 SpriteFrames resource (AnimatedSprite)", false, WriteGodot3},
      {"godot4", ".tres", "a Godot 4 SpriteFrames resource (AnimatedSprite2D)", false, WriteGodot4},
      {"libgdx", ".atlas", "a libGDX texture atlas", false, WriteLibgdx},
  };
  return kFormats;
}

const DataFormat* FindDataFormat(std::string_view name) {
  for (const DataFormat& f : DataFormats())
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace sheet
