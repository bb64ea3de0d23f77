// The game's fixed 256-colour table.
#pragma once

#include "image/image.h"

namespace zuncolor {

// The 256 entries as 8-bit colours: entry 0 transparent black (alpha 0),
// every other entry opaque, no colour twice. Made on first use and shared.
const image::Palette& GamePalette();

}  // namespace zuncolor
