// Limits on what one frame or one canvas may make the programs allocate,
// checked before anything is allocated. They lie far above anything a real
// library holds (the largest frames seen are about 800 x 600, the largest
// common canvas about 1100 x 900), so that only damaged or hostile files
// reach them; a file that does ends its run with a message naming the
// limit and the sizes instead of being killed by the system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace library {

// Pixels of one frame: 16384 x 16384.
inline constexpr int64_t kMaxFramePixels = int64_t{1} << 28;
// Pixels of one common canvas (framesize auto, GIF): 16384 x 16384.
inline constexpr int64_t kMaxCanvasPixels = int64_t{1} << 28;
// Bytes the data of one frame may decompress to: 1 GiB (a frame at the
// pixel limit with 4 bytes a pixel).
inline constexpr size_t kMaxFrameBytes = size_t{1} << 30;

// Raise the fatal condition of a frame or canvas past its limit.
// Width and height are those the file states (never negative here).
void CheckFrameSize(int64_t width, int64_t height);
// The frame limit as an error value (worded for spritekit), for decoders
// that never raise.
base::Status FrameSizeStatus(int64_t width, int64_t height);
void CheckCanvasSize(int64_t width, int64_t height);

// A frame's data, `have` bytes after decompression, that fill far less than
// the `need` bytes of its rectangle: the frame is refused (fatal) instead of
// being drawn at full size from next to nothing. Short data that fill at
// least an eighth, or whose rectangle is small, are decoded as before.
void CheckDataFillsFrame(int64_t width, int64_t height, size_t have, size_t need);

}  // namespace library
