// What spritekit knows about a library and its frames without decoding any
// pixels, as JSON values with stable keys (the README lists them). `info`
// prints them; `export` reuses the per-frame part.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/open.h"

namespace kit {

using Json = nlohmann::ordered_json;

// The name of a frame table's action byte ("ActionWalking",
// "ZunAction(200)"): the game's, which the program gives (lib knows
// numbers only).
using ActionNamer = std::function<std::string(uint8_t number)>;
// "Action(200)", for a caller that knows no names.
std::string NumberedAction(uint8_t number);

// The library: path, index_path, format, kind, version, frame_count, and
// for a Crystal v3 library its frame_table, its actions named by `name_of`.
Json DescribeLibrary(const library::Opened& lib, const ActionNamer& name_of);

// One index: index, present; for a frame also width, height, offset_x,
// offset_y, stored_bytes, decoded_bytes, and what its format adds
// (color_mode and profile for WZL; shadow, shadow_x, shadow_y, mask for
// Crystal), and damage for a record that cannot be read.
Json DescribeFrame(const library::LibFile& lib, int64_t index);

}  // namespace kit
