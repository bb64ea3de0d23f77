// Frames decoded to true colour on the worker pool and handed over in
// order on the calling thread, for the subcommands that combine frames
// (sheets, animations).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "progress.h"
#include "library/library.h"

namespace spritekit {

// Calls `use(k, frame, rgba)` for each frame indexes[k] of `lib` that
// decodes (straight RGBA, width x height x 4 bytes), in the order given. A
// frame that does not decode is reported on the console with `lib_name`, its
// index and the reason, and left out. Returns the number left out.
using UseFrame =
    std::function<void(size_t k, const library::LibImage& frame, const std::vector<uint8_t>& rgba)>;
int64_t DecodeInOrder(const library::LibFile& lib, const std::string& lib_name,
                      const std::vector<int64_t>& indexes, Console& console, const UseFrame& use);

}  // namespace spritekit
