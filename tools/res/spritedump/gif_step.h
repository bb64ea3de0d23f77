// The animated GIF of a range: every frame that is not empty, placed on the
// common canvas and mapped onto the game palette.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "canvas.h"
#include "library/library.h"

namespace spritedump {

// Writes output/gif. `canvas` is the canvas already computed for the range,
// or null to compute it here. Failures are returned, not raised: the file
// cannot be created, no frame to write, a canvas too large for GIF, a
// write error. Decoding failures of a frame remain fatal conditions.
base::Status WriteGif(const library::LibFile& lib, const std::string& gif, int64_t gifrate,
                      const CanvasSize* canvas, int64_t offset, int64_t range, int64_t total,
                      const std::string& output);

}  // namespace spritedump
