#include "codec/png_read.h"

#include <png.h>

#include <cstring>

#include "base/format.h"

namespace codec {

base::Status DecodePNGRGBA(const uint8_t* data, size_t n, int64_t max_side, int64_t& width,
                           int64_t& height, std::vector<uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, n))
    return base::Error{std::string("png: ") + image.message};
  if (image.width == 0 || image.height == 0 || image.width > static_cast<uint64_t>(max_side) ||
      image.height > static_cast<uint64_t>(max_side)) {
    const base::Error e{base::Format("png: %ux%u is beyond the %lld pixels a side allowed",
                                     image.width, image.height, static_cast<long long>(max_side))};
    png_image_free(&image);
    return e;
  }
  // 8-bit sRGB RGBA: 8-bit samples pass through unchanged, nothing is
  // premultiplied or composed onto a background.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    const base::Error e{std::string("png: ") + image.message};
    png_image_free(&image);
    return e;
  }
  width = image.width;
  height = image.height;
  return std::nullopt;
}

}  // namespace codec
