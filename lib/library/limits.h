// Limits on what one frame or one canvas may make the programs allocate,
// checked before anything is allocated. The defaults lie far above anything
// a real library holds (the largest frames seen are about 800 x 600, the
// largest common canvas about 1100 x 900), so that only damaged or hostile
// files reach them; a file that does ends with a message naming the limit
// and the sizes instead of the process being killed by the system.
//
// Each check is defined here once and answers a Failure whose text comes
// in both programs' words (failure.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "library/failure.h"

namespace library {

struct Limits {
  // Pixels of one frame: 16384 x 16384.
  int64_t frame_pixels = int64_t{1} << 28;
  // Pixels of one common canvas (frames placed by their offsets): 16384 x 16384.
  int64_t canvas_pixels = int64_t{1} << 28;
  // Bytes the data of one frame may decompress to: 1 GiB (a frame at the
  // pixel limit with 4 bytes a pixel).
  size_t frame_bytes = size_t{1} << 30;
};

// A frame's rectangle past the pixel limit (sizes as the file states them;
// a side of 0 or less is never past it).
std::optional<Failure> CheckFrame(int64_t width, int64_t height, const Limits& limits);
// A common canvas past its limit.
std::optional<Failure> CheckCanvas(int64_t width, int64_t height, const Limits& limits);
// Data of `have` bytes that fill far less than the `need` bytes of the
// frame's rectangle: above 64 KiB a frame whose data fill less than an
// eighth of it is refused instead of being drawn at full size from next to
// nothing. Smaller rectangles, and data that fill more, pass.
std::optional<Failure> CheckDataFill(int64_t width, int64_t height, size_t have, size_t need);
// Data of `stored` bytes that decompress past the `most` bytes the frame may use.
Failure Inflated(int64_t width, int64_t height, size_t stored, size_t most);

}  // namespace library
