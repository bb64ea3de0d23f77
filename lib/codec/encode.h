// Image encoders. Each writes one complete file to a sink, in one piece, or
// returns an error text, having written nothing (or the sink's own failure).
// They read images row by row (Image::ReadRow8, ReadRow16,
// Paletted::ReadIndexRow), never pixel by pixel.
#pragma once

#include <cstdint>
#include <memory>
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

// Animated PNG (APNG) of straight 8-bit RGBA frames, each given as the
// whole canvas, played forever. The first frame is the default image
// (IDAT) and covers the canvas; every later one is stored as the rectangle
// that differs from what the player shows before it, with the previous
// frame's dispose operation (none, background, previous) and its own blend
// operation (source, or over when every changed pixel is opaque) chosen
// per frame for the smallest data, so that each frame decodes to exactly
// the canvas given. All frames go on one palette (colour type 3 with tRNS)
// when together they hold at most 256 colours, else they stay RGBA (colour
// type 6). Each frame's rows are compressed at `compression`'s deflate
// level (kDefault: 6, the rectangles being small), filtered when that is
// smaller (tried always for kSmall, for kDefault when the plain rows
// compress poorly, never for kFast).
// Browsers and APNG-aware tools play it; other PNG readers show the first
// frame. The encoder holds every frame's rectangle, and two canvases, until
// End, which writes the whole file to the sink given to Begin.
class ApngEncoder {
 public:
  ApngEncoder();
  ~ApngEncoder();
  // The animation of up to `frames` frames (at least 1); the sizes are
  // limited as for EncodePNGRGBA.
  base::Status Begin(size_t width, size_t height, uint32_t frames, base::Sink& sink,
                     Compression compression = Compression::kDefault);
  // The next frame: width * height * 4 bytes, shown for `delay_ms`
  // milliseconds (stored as ms/1000 s; above 65535 ms as whole seconds).
  base::Status Add(const uint8_t* rgba, uint32_t delay_ms);
  // The same shown for delay_num / delay_den seconds, stored as that
  // fraction in lowest terms (1/12 s, not 83/1000), or as the nearest one
  // whose terms fit in the frame control's 16 bits.
  base::Status Add(const uint8_t* rgba, uint32_t delay_num, uint32_t delay_den);
  // The file, which then goes to the sink. Fewer frames than announced
  // (some left out) are fine: the animation control counts those added;
  // none is an error.
  base::Status End();

 private:
  struct Frame {
    size_t x = 0, y = 0, w = 0, h = 0;
    uint16_t num = 0, den = 1;
    uint8_t dispose = 0, blend = 0;
    std::vector<uint8_t> rgba;  // the rectangle's pixels as stored
  };
  base::Status AddFrame(const uint8_t* rgba, uint16_t num, uint16_t den);
  base::Sink* sink_ = nullptr;
  Compression compression_ = Compression::kDefault;
  size_t width_ = 0, height_ = 0;
  uint32_t frames_ = 0, added_ = 0;
  std::vector<Frame> stored_;
  // The canvas shown after the last frame, and the one it was drawn on.
  std::vector<uint8_t> shown_, before_;
  std::vector<uint8_t> cleared_;  // scratch: shown_ with the last frame cleared
  struct ColourSet;
  std::unique_ptr<ColourSet> colours_;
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
