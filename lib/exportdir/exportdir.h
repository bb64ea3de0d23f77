// The export folder of one library, as `spritekit export` writes it and
// `spritekit pack` reads it back: the frames as PNG files named by index
// (00012.png), frames.json describing the library and every index, and,
// on request, Placements/00012.txt with a frame's drawing offsets (X on the
// first line, Y on the second), the way library editors import them.
//
// frames.json, schema version 1 (schema_version): the library's path,
// index_path, format, kind, version and frame_count, then `frames`, one
// entry per index: index, status (exported, empty, absent, damaged), file,
// width, height, offset_x, offset_y, placement, reason (nulls where a value
// does not apply). This module is its one definition.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace exportdir {

using Json = nlohmann::ordered_json;

inline constexpr int kSchemaVersion = 1;
inline constexpr const char kFramesJson[] = "frames.json";
inline constexpr const char kPlacementsDir[] = "Placements";
// The most frames a folder may describe: far above any real library
// (the largest hold about 100,000).
inline constexpr int64_t kMaxFrames = int64_t{1} << 24;

enum class Status { kExported, kEmpty, kAbsent, kDamaged };
const char* StatusName(Status s);

// "00012.png" for index 12 and "png".
std::string FrameFile(int64_t index, const char* ext);
// "Placements/00012.txt".
std::string PlacementFile(int64_t index);
// "X\nY\n".
std::string PlacementText(int64_t x, int64_t y);
// X on the first line, Y on the second (any white space between).
std::optional<std::pair<int64_t, int64_t>> ParsePlacement(const std::string& text);

// One index as frames.json records it.
struct FrameRecord {
  int64_t index = 0;
  Status status = Status::kAbsent;
  bool has_file = false;  // exported, or kept from an earlier run
  std::optional<int64_t> width, height, offset_x, offset_y;  // absent frames have none
  bool has_placement = false;
  std::string reason;  // damaged frames
};

// frames.json for `library` (the description's keys in their order) and
// its frames, as text.
std::string FramesJson(const Json& library, const std::vector<FrameRecord>& frames);

// What pack needs of a frames.json: one entry per index up to the last one
// it names; entries with a file name that file, relative to the folder.
struct Entry {
  std::string file;  // empty: no picture
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
};
// Reads frames.json text; an error for a document that is not one (its
// text names `name`).
base::Result<std::vector<Entry>> ReadFramesJson(const std::string& text, const std::string& name);

}  // namespace exportdir
