// The one description of a library and its frames, and its JSON: what
// spritekit knows of them without decoding a pixel. `info` prints it,
// export's frames.json holds it (with what a writer keeps of the library)
// and pack reads it back from there; the keys are spelled here alone
// (docs/schemas.md lists them).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "library/library.h"
#include "library/open.h"

namespace describe {

using Json = nlohmann::ordered_json;

// The name of a frame table's action byte ("ActionWalking",
// "ZunAction(200)"): the game's, which the program gives (lib knows
// numbers only).
using ActionNamer = std::function<std::string(uint8_t number)>;
// "Action(200)", for a caller that knows no names.
std::string NumberedAction(uint8_t number);

// A library, without its frames.
struct Library {
  std::string path, index_path;  // index_path empty: a one-file format
  std::string format;            // the format's name in the table ("crystal", "wzl", "wil")
  std::string kind;              // what the format calls itself ("LibV2", "WZL", ...)
  int64_t frame_count = 0;
  bool carries_frame_table = false;  // the format has a place for one (Crystal v3)
  // What a writer keeps: the version, the frame table, headers, palette.
  library::Container container;
};

Library Describe(const library::Opened& lib);

// {"path", "index_path", "format", "kind", "version", "frame_count"} and,
// where the format carries one, "frame_table" (its actions named by
// `name_of`); with `kept`, also "data_header", "index_header" and
// "palette" (hexadecimal text of the bytes stored, null where the format
// has none), as frames.json holds them.
Json LibraryJson(const Library& lib, const ActionNamer& name_of, bool kept);

// What a document written by LibraryJson(..., kept) says of the library:
// its format, version, frame table and kept bytes. Values of the wrong
// kind are refused (the message names `name` and the key), since a writer
// would make of them a library unlike the one described; keys that are
// missing or null are left as they were in `lib`.
base::Status ReadLibrary(const nlohmann::json& doc, const std::string& name, Library& lib);

// One index: "index", "present"; for a frame also "width", "height",
// "offset_x", "offset_y", "stored_bytes", "decoded_bytes", what its format
// adds (color_mode and profile for WZL; shadow, shadow_x, shadow_y, mask
// for Crystal), and "damage" for a record that cannot be read.
Json FrameJson(const library::LibFile& lib, int64_t index);

// The keys of a frame's place, shared by every document that lists frames.
inline constexpr const char* kWidth = "width";
inline constexpr const char* kHeight = "height";
inline constexpr const char* kOffsetX = "offset_x";
inline constexpr const char* kOffsetY = "offset_y";

// A value as a document has it, for a message; a long text is cut short.
std::string Shown(const nlohmann::json& v);

}  // namespace describe
