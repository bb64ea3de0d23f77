// Image encoders. Each appends one complete file to `out` and returns an
// error text on failure. They read images row by row (Image::ReadRow8,
// ReadRow16, Paletted::ReadIndexRow), never pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "image/image.h"

namespace codec {

// PNG, zlib level 6 equivalent:
//  - a paletted image: indexed colour (8 bits per index for more than 16
//    entries; 4, 2 or 1 for smaller palettes), PLTE with the entries
//    un-premultiplied, and tRNS holding the alphas up to the last entry that
//    is not opaque, when there is one;
//  - an image whose model is image::RGBA8Model(): 8-bit RGB when every pixel
//    is opaque, otherwise 8-bit RGBA un-premultiplied;
//  - any other image: 16-bit RGB or RGBA by the same opacity test.
base::Status EncodePNG(const image::Image& img, std::vector<uint8_t>& out);

// Baseline JPEG, YCbCr 4:2:0, at the given quality (1..100; the standard
// tables scaled by 5000/q below 50, 200-2q above). Colours are taken
// premultiplied, so transparent pixels become black. A width or height too
// large for JPEG fails with "jpeg: image is too large to encode".
base::Status EncodeJPEG(const image::Image& img, int quality, std::vector<uint8_t>& out);

// BMP with a 40-byte information header, rows bottom-up padded to 4 bytes:
// a paletted image as 8 bits per pixel with its palette as colour table,
// anything else as 24 bits per pixel (colours premultiplied, no alpha).
base::Status EncodeBMP(const image::Image& img, std::vector<uint8_t>& out);

}  // namespace codec
