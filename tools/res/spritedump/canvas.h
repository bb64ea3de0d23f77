// The canvas common to a range of frames: large enough for every frame at
// its drawing offset, always containing the anchor point.
#pragma once

#include <cstdint>

#include "resource/resource.h"
#include "image/image.h"
#include "sequence/canvas.h"

namespace spritedump {

using CanvasSize = sequence::Canvas;

// Examines the frames start .. start+count-1 that exist and are not empty
// (GetTotal() asked per index; indexes past the end are not examined). All
// extremes start at 0 and change only on strictly greater/smaller values.
// In debug mode prints the extremes with the indexes that set them on
// standard error.
CanvasSize calcsize(const resource::LibFile& lib, int64_t start, int64_t count, bool debug);

// Copies `frame_image` onto `dst` with its top-left corner at
// (offset_x - xf, offset_y - yf), each pixel replacing the destination's.
void PlaceFrame(image::DrawableImage& dst, const image::Image& frame_image, int64_t offset_x,
                int64_t offset_y, const CanvasSize& canvas);

}  // namespace spritedump
