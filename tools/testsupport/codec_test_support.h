// Test-only images and independent decoders (libpng, libjpeg, giflib, and a
// small BMP and GIF block reader) used to check what the encoders write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace codec::testing {

// Fails the running test when an encoder asks for a single pixel: encoders
// must read whole rows.
inline int g_at_calls = 0;

// 8-bit premultiplied RGBA bytes under the standard RGBA8 model.
class RGBA8Image final : public image::DrawableImage {
 public:
  explicit RGBA8Image(image::Rect r);
  image::Rect Bounds() const override { return r_; }
  const image::ColorModel& Model() const override { return image::RGBA8Model(); }
  image::Color At(int64_t x, int64_t y) const override;
  void ReadRow16(int64_t y, image::RGBA16* out) const override;
  void ReadRow8(int64_t y, uint8_t* rgba) const override;
  void Set(int64_t x, int64_t y, image::Color c) override;
  uint8_t* Pix(int64_t x, int64_t y) { return &pix_[Offset(x, y)]; }
  const uint8_t* Pix(int64_t x, int64_t y) const { return &pix_[Offset(x, y)]; }

 private:
  size_t Offset(int64_t x, int64_t y) const {
    return static_cast<size_t>(((y - r_.y0) * r_.Dx() + (x - r_.x0)) * 4);
  }
  image::Rect r_;
  std::vector<uint8_t> pix_;
};

// 16-bit premultiplied pixels under a model other than RGBA8.
class RGBA16Image final : public image::Image {
 public:
  explicit RGBA16Image(image::Rect r);
  image::Rect Bounds() const override { return r_; }
  const image::ColorModel& Model() const override { return image::RGBA16Model(); }
  image::Color At(int64_t x, int64_t y) const override;
  void ReadRow16(int64_t y, image::RGBA16* out) const override;
  image::RGBA16& Pix(int64_t x, int64_t y) { return pix_[Offset(x, y)]; }
  const image::RGBA16& Pix(int64_t x, int64_t y) const { return pix_[Offset(x, y)]; }

 private:
  size_t Offset(int64_t x, int64_t y) const {
    return static_cast<size_t>((y - r_.y0) * r_.Dx() + (x - r_.x0));
  }
  image::Rect r_;
  std::vector<image::RGBA16> pix_;
};

// An image that is only a size: for the encoders' size checks, which must
// fail before reading any pixel.
class SizeOnlyImage final : public image::Image {
 public:
  explicit SizeOnlyImage(image::Rect r) : r_(r) {}
  image::Rect Bounds() const override { return r_; }
  const image::ColorModel& Model() const override { return image::RGBA16Model(); }
  image::Color At(int64_t, int64_t) const override;
  void ReadRow16(int64_t, image::RGBA16*) const override;

 private:
  image::Rect r_;
};

// A 256-entry palette: entry 0 transparent black, entries 1..3 translucent
// (premultiplied), the rest opaque.
std::vector<image::Color> TestPaletteColors(size_t n = 256);

struct Png {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  std::vector<uint8_t> plte;  // R, G, B per entry
  bool has_trns = false;
  std::vector<uint8_t> trns;
  std::vector<std::vector<uint8_t>> rows;  // unfiltered, samples as stored
  std::vector<int> filters;                // filter type of each row
};
Png DecodePng(const std::vector<uint8_t>& data);

struct Jpeg {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, components = 0, color_space = 0;
  int h_samp[3] = {}, v_samp[3] = {};
  bool progressive = false;
  int luma_q0 = 0;  // first entry of the luminance quantisation table
  std::vector<uint8_t> rgb;
};
Jpeg DecodeJpeg(const std::vector<uint8_t>& data);

struct Bmp {
  bool ok = false;
  std::string magic;
  uint32_t file_size = 0, pixel_offset = 0, info_size = 0, compression = 0, image_size = 0,
           colors_used = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bpp = 0;
  std::vector<uint8_t> table;  // B, G, R, 0 per entry, up to the pixel data
  std::vector<uint8_t> pixels;
};
Bmp ParseBmp(const std::vector<uint8_t>& data);

// The block structure of a GIF, read without giflib.
struct GifBlocks {
  bool ok = false;
  std::string signature;
  uint16_t width = 0, height = 0;
  uint8_t packed = 0, background = 0, aspect = 0;
  struct Extension {
    uint8_t label;
    std::vector<std::vector<uint8_t>> sub_blocks;
  };
  struct Image {
    uint16_t left, top, width, height;
    uint8_t packed;
    size_t table_entries;
    uint8_t code_size;
    size_t max_sub_block;
  };
  std::vector<Extension> extensions;  // in file order
  std::vector<Image> images;
  std::vector<char> order;  // 'E' or 'I' per block, in file order
  bool trailer = false;
  size_t trailer_offset = 0;
};
GifBlocks ParseGifBlocks(const std::vector<uint8_t>& data);

struct GifFrame {
  int width = 0, height = 0;
  int disposal = 0, delay = 0, transparent = -1;
  int color_count = 0;
  std::vector<uint8_t> colors;  // R, G, B
  std::vector<uint8_t> pixels;
};
struct Gif {
  bool ok = false;
  int width = 0, height = 0;
  bool global_map = false;
  std::vector<GifFrame> frames;
};
Gif DecodeGif(const std::vector<uint8_t>& data);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace codec::testing
