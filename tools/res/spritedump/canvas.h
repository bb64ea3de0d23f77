// The canvas common to a range of frames: large enough for every frame at
// its drawing offset, always containing the anchor point.
#pragma once

#include <cstdint>

#include "compose/compose.h"
#include "compose/placed.h"
#include "library/library.h"

namespace spritedump {

using CanvasSize = compose::Canvas;

// Examines the frames start .. start+count-1 that exist and are not empty
// (GetTotal() asked per index; indexes past the end are not examined). All
// extremes start at 0 and change only on strictly greater/smaller values.
// In debug mode prints the extremes with the indexes that set them on
// standard error.
CanvasSize calcsize(const library::LibFile& lib, int64_t start, int64_t count, bool debug);

// A frame placed on the canvas, drawn or read as one.
using compose::PlacedFrame;
using compose::PlaceFrame;

}  // namespace spritedump
