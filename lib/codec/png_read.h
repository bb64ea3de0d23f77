// Reading PNG files back (for packing edited frames into a library), through
// libpng: any colour type and depth comes out as straight 8-bit RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace codec {

// Decodes the PNG in `data` into `rgba` (top row first, 4 * width bytes a
// row). Images over `max_side` pixels in either direction are refused before
// anything is allocated; damaged files are errors naming libpng's reason.
base::Status DecodePNGRGBA(const uint8_t* data, size_t n, int64_t max_side, int64_t& width,
                           int64_t& height, std::vector<uint8_t>& rgba);

}  // namespace codec
