// Image encoders. Each writes one complete file to a sink, in one piece, or
// returns an error text, having written nothing (or the sink's own failure).
// They read images row by row (Image::ReadRow8, ReadRow16,
// Paletted::ReadIndexRow), never pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "base/sink.h"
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
// An image without pixels fails with "png: invalid format: invalid image
// size: WxH", a paletted image with an empty palette with "png: invalid
// format: bad palette length: 0".
base::Status EncodePNG(const image::Image& img, base::Sink& sink);

// How hard EncodePNGRGBA compresses. Every setting keeps the samples exact.
enum class Compression : uint8_t {
  kFast,     // deflate level 1
  kDefault,  // level 4: a third of the time of level 6, 3-5 % larger
  // Level 12 (libdeflate's slowest, 40-50 times the time of kDefault), and
  // the picture stored in fewer bytes a pixel where that loses nothing: on
  // a palette when it has at most 256 colours (alpha included), as 8-bit
  // RGB when every pixel is opaque. Any PNG reader gives back the same
  // R, G, B, A samples.
  kSmall,
};

// PNG of a raw buffer of straight (not premultiplied) 8-bit R, G, B, A,
// top row first, 4 * width bytes a row: colour type 6, 8 bits, the samples
// exactly as given (kSmall may store them otherwise, see above). The filter
// is chosen before the one compression: rows stay unfiltered (best for
// sprites, flat colours and clear margins, and fastest) unless a band of
// rows from the middle of the picture holds more than 256 colours and
// compresses smaller with a per-row choice of None, Sub or Up, at level 1.
// A width or height of 0 or above 2^31 - 1 fails with
// "png: invalid format: invalid image size: WxH".
base::Status EncodePNGRGBA(const uint8_t* rgba, size_t width, size_t height, base::Sink& sink,
                           Compression compression = Compression::kDefault);

// Animated PNG (APNG) of straight 8-bit RGBA frames, each covering the
// whole canvas: colour type 6, the first frame as the default image (IDAT),
// the others as fdAT, every frame replacing the canvas (dispose none, blend
// source), played forever. Browsers and APNG-aware tools play it; other PNG
// readers show the first frame. The file is made in memory, since End may
// correct the frame count in its header, and written to the sink given to
// Begin by End.
class ApngEncoder {
 public:
  // The header and the animation control for up to `frames` frames (at
  // least 1); the sizes are limited as for EncodePNGRGBA.
  base::Status Begin(size_t width, size_t height, uint32_t frames, base::Sink& sink);
  // The next frame: width * height * 4 bytes, shown for `delay_ms`
  // milliseconds (stored as ms/1000 s; above 65535 ms as whole seconds).
  base::Status Add(const uint8_t* rgba, uint32_t delay_ms);
  // The same shown for delay_num / delay_den seconds, stored as that
  // fraction in lowest terms (1/12 s, not 83/1000), or as the nearest one
  // whose terms fit in the frame control's 16 bits.
  base::Status Add(const uint8_t* rgba, uint32_t delay_num, uint32_t delay_den);
  // The end of the file, which then goes to the sink. Fewer frames than
  // announced (some left out) are fine: the count in the animation control
  // is set to those added; none is an error.
  base::Status End();

 private:
  base::Status AddFrame(const uint8_t* rgba, uint16_t num, uint16_t den);
  base::Sink* sink_ = nullptr;
  std::vector<uint8_t> bytes_;
  size_t width_ = 0, height_ = 0;
  uint32_t frames_ = 0, added_ = 0, seq_ = 0;
  size_t actl_at_ = 0;
};

// Baseline JPEG, YCbCr 4:2:0, at the given quality (1..100; the standard
// tables scaled by 5000/q below 50, 200-2q above). Colours are taken
// premultiplied, so transparent pixels become black. A width or height too
// large for JPEG (65536 or more, or beyond libjpeg's 65500) fails with
// "jpeg: image is too large to encode".
base::Status EncodeJPEG(const image::Image& img, int quality, base::Sink& sink);
// The size test of EncodeJPEG alone, to refuse an image before it is made.
base::Status JPEGSizeFits(int64_t width, int64_t height);

// BMP with a 40-byte information header, rows bottom-up padded to 4 bytes:
// a paletted image as 8 bits per pixel with its palette as colour table,
// anything else as 24 bits per pixel (colours premultiplied, no alpha). The
// colour table always has 256 slots, the header counting the palette's
// entries as used. Sizes beyond the header's 32-bit fields fail with
// "bmp: image is too large to encode".
base::Status EncodeBMP(const image::Image& img, base::Sink& sink);

}  // namespace codec
