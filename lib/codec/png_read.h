// Reading PNG files back (for packing edited frames into a library), through
// libpng: any colour type and depth comes out as straight 8-bit RGBA, the
// samples as stored (16-bit samples scaled to 8 bits, no gamma applied).
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace codec {

// Decodes the PNG in `data` into `rgba` (top row first, 4 * width bytes a
// row). Images over `max_side` pixels in either direction, or over
// `max_pixels` in all, are refused from the header, before anything is
// allocated for them; damaged files are errors naming libpng's reason.
base::Status DecodePNGRGBA(const uint8_t* data, size_t n, int64_t max_side, int64_t& width,
                           int64_t& height, std::vector<uint8_t>& rgba, int64_t max_pixels = INT64_MAX);

}  // namespace codec
