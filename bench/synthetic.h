// The benchmarks' synthetic libraries.
#pragma once

#include <string>

namespace bench {

inline constexpr int kSpriteFrames = 3000;

// kSpriteFrames sprite-like frames (a figure covering about a third of its
// rectangle, with a soft edge of partly transparent pixels, shaded colours
// and a little noise; the rest fully transparent; 70..130 x 90..150 pixels,
// about 36 Mpx, anchored at the bottom centre), as a Crystal library and as
// a WZL pair (RGB565, zlib). Sets the megapixels and the transparent share.
void WriteSprites(const std::string& lib_path, const std::string& wzl_path, double* mpx, double* clear);

// 600 noisy frames of 48..144 x 64..128 pixels: ramps in blue and red,
// random green, a transparent left sixth and random transparent pixels;
// a Crystal library whose frames compress poorly in true colour.
void WriteNoise(const std::string& lib_path);

}  // namespace bench
