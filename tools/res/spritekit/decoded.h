// Frames decoded to true colour on the worker pool and handed over in
// order on the calling thread, for the subcommands that combine frames
// (sheets, animations). A frame may be drawn from several libraries'
// frames (layers), composed on the worker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animations.h"
#include "progress.h"

namespace spritekit {

// Calls `use(k, frame, rgba)` for each frames[k] that decodes (straight
// RGBA, frame.width x frame.height x 4 bytes, valid during the call), in the
// order given; with several pieces, each is drawn over the ones before it
// at its place (source over, in straight alpha). `on_worker(k, rgba)`, when
// given, runs right after frame k is decoded, on the thread that decoded it
// (it may write what it finds where `use(k, ...)` later reads it). A piece
// that does not decode is reported on the console with its library's name,
// its index and the reason, and its frame left out; so is a frame of
// several pieces whose span is past the canvas limit (library::Limits), by
// its size alone, before anything is decoded or allocated for it. Returns
// the number left out. Small frames go to the workers several at a time, so that sprites
// of a few hundred pixels are not held up handing each over alone.
using UseFrame = std::function<void(size_t k, const DrawnFrame& frame, const uint8_t* rgba)>;
using OnWorker = std::function<void(size_t k, const uint8_t* rgba)>;
int64_t DecodeInOrder(const std::vector<DrawnFrame>& frames, Console& console, const UseFrame& use,
                      const OnWorker& on_worker = {});

// Draws straight RGBA `src` (w x h) over `dst` (dw wide) at x, y, source
// over, the result in straight alpha rounded to the nearest. Exposed for tests.
void DrawOver(uint8_t* dst, int64_t dw, const uint8_t* src, int64_t w, int64_t h, int64_t x, int64_t y);

}  // namespace spritekit
