// Decoding a frame into a buffer of its own, for callers that decode one
// frame at a time outside a run engine (spritedump's frames and GIF, tests,
// fuzz targets): the same Decode, with the buffer sized by DecodeNeeds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "image/image.h"
#include "library/library.h"

namespace library {

// Decoded pixels and the bytes that may hold them.
struct Decoded {
  base::ByteView buffer;  // the decoding's own buffer (the pixels may lie in the library instead)
  Pixels pixels;
};

Outcome<Decoded> DecodeOwned(const LibImage& frame, Target target, const Limits& limits,
                             Reporter& reporter);

// An image over stored pixels (kIndex8, kRGB565, kARGB1555) with bounds
// (0, 0)-(width, height), keeping `owner` (the bytes the pixels lie in, or
// nothing when they lie in the library) alive; null for kRGBA8.
std::unique_ptr<image::Image> ImageOf(const Pixels& pixels, base::ByteView owner);

// The frame in true colour (straight RGBA, top row first), replacing the
// contents of `out`; a failure in spritekit's words.
base::Status DecodeRGBA(const LibImage& frame, std::vector<uint8_t>& out, const Limits& limits = {});

}  // namespace library
