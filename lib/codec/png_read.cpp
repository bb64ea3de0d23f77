// libpng's classic interface rather than its simplified one: the simplified
// reader takes 16-bit samples for linear light and turns them into sRGB on
// the way to 8 bits, which makes every 16-bit picture lighter than it is.
// Here every transformation is chosen: palette and grey expanded, tRNS made
// alpha, 16-bit samples scaled, opaque pictures given an opaque alpha.
#include "codec/png_read.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "base/format.h"
#include "codec/decompress.h"

namespace codec {
namespace {

struct Source {
  const uint8_t* data;
  size_t n, at = 0;
};

struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void OnError(png_structp png, png_const_charp message) {
  static_cast<Reader*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void Read(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(png));
  if (s->n - s->at < n) png_error(png, "unexpected end of file");
  std::memcpy(out, s->data + s->at, n);
  s->at += n;
}

}  // namespace

base::Status DecodePNGRGBA(const uint8_t* data, size_t n, int64_t max_side, int64_t& width,
                           int64_t& height, std::vector<uint8_t>& rgba, int64_t max_pixels) {
  Reader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
  if (r.png == nullptr) return base::Error{"png: out of memory"};
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return base::Error{"png: out of memory"};
  Source src{data, n};
  // libpng reports its errors by jumping back here; nothing local is made
  // or changed between here and the reads below but through pointers.
  if (setjmp(png_jmpbuf(r.png))) return base::Error{"png: " + r.error};
  png_set_read_fn(r.png, &src, Read);
  // Ancillary chunks (text, ICC profiles) may not make the reader hold more
  // than this, whatever they claim.
  png_set_chunk_malloc_max(r.png, 8 << 20);
  png_read_info(r.png, r.info);
  const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
  if (w == 0 || h == 0 || w > static_cast<uint64_t>(max_side) || h > static_cast<uint64_t>(max_side))
    return base::Error{base::Format("png: %ux%u is beyond the %lld pixels a side allowed", w, h,
                                    static_cast<long long>(max_side))};
  if (static_cast<int64_t>(w) * static_cast<int64_t>(h) > max_pixels)
    return base::Error{base::Format("png: %ux%u = %lld pixels, past the limit of %lld pixels a frame", w, h,
                                    static_cast<long long>(w) * static_cast<long long>(h),
                                    static_cast<long long>(max_pixels))};
  // The picture's rows, filter bytes included, must come out of the file's
  // deflate data: a few bytes that claim a huge picture are refused before
  // its buffer is made.
  const uint64_t row_bits = uint64_t{w} * png_get_channels(r.png, r.info) * png_get_bit_depth(r.png, r.info);
  const uint64_t rows = uint64_t{h} * (1 + (row_bits + 7) / 8);
  if (rows > MaxOutput(Packing::kZlib, n))
    return base::Error{base::Format("png: %zu bytes cannot hold %ux%u pixels", n, w, h)};
  const int type = png_get_color_type(r.png, r.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
  if (png_get_bit_depth(r.png, r.info) < 8) png_set_expand(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
  png_set_scale_16(r.png);
  png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);  // RGB gets an opaque alpha
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  if (png_get_rowbytes(r.png, r.info) != size_t{w} * 4) return base::Error{"png: unexpected row layout"};
  rgba.resize(size_t{w} * h * 4);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.png, rgba.data() + size_t{y} * w * 4, nullptr);
  png_read_end(r.png, nullptr);
  width = w;
  height = h;
  return std::nullopt;
}

}  // namespace codec
