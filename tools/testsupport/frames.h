// Test helpers over the frame and library interfaces: a frame's stored
// image and a library loaded as spritedump loads them, with the reading's
// lines on the console (base::Out/Err, so a base::ConsoleCapture collects
// them) and its fatal failures raised as base::Fatal, the way the program
// meets them.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "image/image.h"
#include "library/format.h"
#include "library/library.h"

namespace testsupport {

// The frame's pixels as stored (spritedump's target), diagnostics when `verbose`.
std::unique_ptr<image::Image> StoredImage(const library::LibImage& frame, bool verbose = false);

// `format` opened from the named files in spritedump's reading: fatal
// failures raised, other failures returned (reported ones marked so).
base::Result<std::unique_ptr<library::LibFile>> LoadFiles(const library::Format& format,
                                                           const std::string& data_path,
                                                           const std::string& index_path = {},
                                                           bool verbose = false);

// The same from bytes in memory.
base::Result<std::unique_ptr<library::LibFile>> LoadBytes(const library::Format& format, base::ByteView data,
                                                           base::ByteView index = {}, bool verbose = false);

// Crystal bytes (the fixture writer's) opened as spritekit reads them: for
// the tests of modules below the formats, which may not include them.
library::Outcome<std::unique_ptr<library::LibFile>> OpenCrystal(std::vector<uint8_t> bytes);

}  // namespace testsupport
