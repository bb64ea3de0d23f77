// The export driver: one file per frame of a range that is not empty, at
// its own size or on the common canvas, then optionally one animated GIF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "image/image.h"
#include "library/library.h"

namespace spritedump {

// Debug mode: set once at start when the marker ".debug" exists.
extern bool g_debug_mode;

// JPEG quality of the exported frames: the encoder's usual default.
inline constexpr int kJpegQuality = 75;

// A frame's pixels as stored (paletted, or 16-bit), as spritedump reads
// them: what the reading says goes to the console (debug lines in debug
// mode), and pixels that cannot be decoded raise the fatal condition.
// The image keeps its own pixels; with `buffer`, they lie in it (the
// image views it, so it must outlive the image).
std::unique_ptr<image::Image> FrameImage(const library::LibImage& frame);
std::unique_ptr<image::Image> FrameImage(const library::LibImage& frame, std::vector<uint8_t>& buffer);

// Exports the frames offset .. offset+count-1 (count 0: up to the last
// frame) of `lib` into `output`. Returns the errors the entry prints on
// standard error (output directory, naming rule, GIF); raises a fatal
// condition for a frame that cannot be decoded, created or encoded, or an
// unsupported format. Files and console lines come out in index order; on a
// fatal condition at frame k exactly the files of the frames before k exist
// (and frame k's file, when its creation came before the failure).
base::Status ExtractLib(const library::LibFile& lib, const std::string& gif, int64_t gifrate,
                        const std::string& framesize, const std::string& format, int64_t offset,
                        int64_t count, const std::string& naming, const std::string& output);

}  // namespace spritedump
