#include "codec_test_support.h"

#include "testing.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace codec::testing {

RGBA8Image::RGBA8Image(image::Rect r)
    : r_(r), pix_(static_cast<size_t>(r.Dx() * r.Dy() * 4), 0) {}

image::Color RGBA8Image::At(int64_t x, int64_t y) const {
  ++g_at_calls;
  const uint8_t* p = Pix(x, y);
  return image::MakeRGBA8(p[0], p[1], p[2], p[3]);
}

void RGBA8Image::ReadRow16(int64_t y, image::RGBA16* out) const {
  const uint8_t* p = Pix(r_.x0, y);
  for (int64_t x = 0; x < r_.Dx(); ++x, p += 4)
    out[x] = {static_cast<uint16_t>(p[0] * 0x101), static_cast<uint16_t>(p[1] * 0x101),
              static_cast<uint16_t>(p[2] * 0x101), static_cast<uint16_t>(p[3] * 0x101)};
}

void RGBA8Image::ReadRow8(int64_t y, uint8_t* rgba) const {
  std::memcpy(rgba, Pix(r_.x0, y), static_cast<size_t>(r_.Dx() * 4));
}

void RGBA8Image::Set(int64_t x, int64_t y, image::Color c) {
  const image::RGBA16 v = c.RGBA();
  uint8_t* p = Pix(x, y);
  p[0] = static_cast<uint8_t>(v.r >> 8);
  p[1] = static_cast<uint8_t>(v.g >> 8);
  p[2] = static_cast<uint8_t>(v.b >> 8);
  p[3] = static_cast<uint8_t>(v.a >> 8);
}

RGBA16Image::RGBA16Image(image::Rect r) : r_(r), pix_(static_cast<size_t>(r.Dx() * r.Dy())) {}

image::Color RGBA16Image::At(int64_t x, int64_t y) const {
  ++g_at_calls;
  return image::MakeRGBA16(Pix(x, y));
}

void RGBA16Image::ReadRow16(int64_t y, image::RGBA16* out) const {
  std::memcpy(out, &Pix(r_.x0, y), static_cast<size_t>(r_.Dx()) * sizeof(image::RGBA16));
}

image::Color SizeOnlyImage::At(int64_t, int64_t) const {
  ADD_FAILURE() << "pixel read from a size-only image";
  return image::MakeRGBA8(0, 0, 0, 0);
}

void SizeOnlyImage::ReadRow16(int64_t, image::RGBA16*) const {
  ADD_FAILURE() << "row read from a size-only image";
}

std::vector<image::Color> TestPaletteColors(size_t n) {
  std::vector<image::Color> c;
  for (size_t i = 0; i < n; ++i) {
    if (i == 0) {
      c.push_back(image::MakeRGBA8(0, 0, 0, 0));
    } else if (i == 1) {
      c.push_back(image::MakeRGBA8(64, 32, 16, 128));
    } else if (i == 2) {
      c.push_back(image::MakeRGBA16({0x1234, 0x5678, 0x0001, 0x9abc}));
    } else if (i == 3) {
      c.push_back(image::MakeRGBA8(1, 2, 3, 4));
    } else {
      const auto v = static_cast<uint8_t>(i);
      c.push_back(image::MakeRGBA8(v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 7), 255));
    }
  }
  return c;
}

// ---- PNG ----------------------------------------------------------------------

namespace {

struct MemReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

void PngRead(png_structp p, png_bytep out, size_t n) {
  auto* r = static_cast<MemReader*>(png_get_io_ptr(p));
  if (r->size - r->pos < n) png_error(p, "read past the end");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The filter byte of each row, from the zlib stream of the IDAT chunks.
std::vector<int> PngFilters(const std::vector<uint8_t>& data, size_t rows, size_t row_bytes) {
  std::vector<uint8_t> z;
  for (size_t p = 8; p + 12 <= data.size();) {
    const uint32_t len = BE32(&data[p]);
    if (std::memcmp(&data[p + 4], "IDAT", 4) == 0)
      z.insert(z.end(), data.begin() + static_cast<ptrdiff_t>(p + 8),
               data.begin() + static_cast<ptrdiff_t>(p + 8 + len));
    p += 12 + len;
  }
  std::vector<uint8_t> raw(rows * (row_bytes + 1));
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, z.data(), z.size()) != Z_OK || n != raw.size()) return {};
  std::vector<int> f;
  for (size_t y = 0; y < rows; ++y) f.push_back(raw[y * (row_bytes + 1)]);
  return f;
}

}  // namespace

Png DecodePng(const std::vector<uint8_t>& data) {
  Png out;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  MemReader r{data.data(), data.size()};
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, nullptr);
    out.ok = false;
    return out;
  }
  png_set_read_fn(p, &r, PngRead);
  png_read_info(p, info);
  png_uint_32 w, h;
  int depth, ct, interlace;
  png_get_IHDR(p, info, &w, &h, &depth, &ct, &interlace, nullptr, nullptr);
  out.width = w;
  out.height = h;
  out.bit_depth = depth;
  out.color_type = ct;
  out.interlace = interlace;
  png_colorp plte;
  int nplte;
  if (png_get_PLTE(p, info, &plte, &nplte) != 0)
    for (int i = 0; i < nplte; ++i) out.plte.insert(out.plte.end(), {plte[i].red, plte[i].green, plte[i].blue});
  png_bytep trns;
  int ntrns;
  png_color_16p trns_color;
  if (png_get_tRNS(p, info, &trns, &ntrns, &trns_color) != 0) {
    out.has_trns = true;
    if (trns != nullptr) out.trns.assign(trns, trns + ntrns);
  }
  const size_t row_bytes = png_get_rowbytes(p, info);
  out.rows.assign(h, std::vector<uint8_t>(row_bytes));
  for (png_uint_32 y = 0; y < h; ++y) png_read_row(p, out.rows[y].data(), nullptr);
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
  out.filters = PngFilters(data, h, row_bytes);
  out.ok = true;
  return out;
}

// ---- JPEG ---------------------------------------------------------------------

namespace {

struct JpegErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegErr*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

}  // namespace

Jpeg DecodeJpeg(const std::vector<uint8_t>& data) {
  Jpeg out;
  jpeg_decompress_struct c;
  JpegErr err;
  std::memset(&c, 0, sizeof c);
  std::memset(&err, 0, sizeof err);
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  if (setjmp(err.jump)) {
    out.error = err.message;
    jpeg_destroy_decompress(&c);
    out.ok = false;
    return out;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&c, TRUE);
  out.width = static_cast<int>(c.image_width);
  out.height = static_cast<int>(c.image_height);
  out.components = c.num_components;
  out.color_space = c.jpeg_color_space;
  out.progressive = c.progressive_mode != 0;
  for (int i = 0; i < 3 && i < c.num_components; ++i) {
    out.h_samp[i] = c.comp_info[i].h_samp_factor;
    out.v_samp[i] = c.comp_info[i].v_samp_factor;
  }
  if (c.quant_tbl_ptrs[0] != nullptr) out.luma_q0 = c.quant_tbl_ptrs[0]->quantval[0];
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<size_t>(c.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  out.ok = true;
  return out;
}

// ---- BMP ----------------------------------------------------------------------

namespace {
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t LE32(const uint8_t* p) { return LE16(p) | uint32_t{LE16(p + 2)} << 16; }
}  // namespace

Bmp ParseBmp(const std::vector<uint8_t>& d) {
  Bmp b;
  if (d.size() < 54) return b;
  b.magic = std::string(reinterpret_cast<const char*>(d.data()), 2);
  b.file_size = LE32(&d[2]);
  b.pixel_offset = LE32(&d[10]);
  b.info_size = LE32(&d[14]);
  b.width = static_cast<int32_t>(LE32(&d[18]));
  b.height = static_cast<int32_t>(LE32(&d[22]));
  b.planes = LE16(&d[26]);
  b.bpp = LE16(&d[28]);
  b.compression = LE32(&d[30]);
  b.image_size = LE32(&d[34]);
  b.colors_used = LE32(&d[46]);
  if (b.pixel_offset < 54 || b.pixel_offset > d.size()) return b;
  b.table.assign(d.begin() + 54, d.begin() + b.pixel_offset);
  b.pixels.assign(d.begin() + b.pixel_offset, d.end());
  b.ok = true;
  return b;
}

// ---- GIF ----------------------------------------------------------------------

GifBlocks ParseGifBlocks(const std::vector<uint8_t>& d) {
  GifBlocks g;
  if (d.size() < 13) return g;
  g.signature = std::string(reinterpret_cast<const char*>(d.data()), 6);
  g.width = LE16(&d[6]);
  g.height = LE16(&d[8]);
  g.packed = d[10];
  g.background = d[11];
  g.aspect = d[12];
  size_t p = 13;
  if (g.packed & 0x80) p += 3 * (size_t{2} << (g.packed & 7));
  // Reads sub-blocks up to the terminator; false when the data ends first.
  auto sub_blocks = [&](std::vector<std::vector<uint8_t>>* blocks, size_t* max_block) {
    for (;;) {
      if (p >= d.size()) return false;
      const size_t n = d[p++];
      if (n == 0) return true;
      if (d.size() - p < n) return false;
      if (blocks != nullptr) blocks->emplace_back(d.begin() + static_cast<ptrdiff_t>(p),
                                                  d.begin() + static_cast<ptrdiff_t>(p + n));
      if (max_block != nullptr) *max_block = std::max(*max_block, n);
      p += n;
    }
  };
  while (p < d.size()) {
    const uint8_t kind = d[p++];
    if (kind == 0x3b) {
      g.trailer = true;
      g.trailer_offset = p - 1;
      g.ok = p == d.size();
      return g;
    }
    if (kind == 0x21) {
      if (p >= d.size()) return g;
      GifBlocks::Extension e{d[p++], {}};
      if (!sub_blocks(&e.sub_blocks, nullptr)) return g;
      g.extensions.push_back(std::move(e));
      g.order.push_back('E');
    } else if (kind == 0x2c) {
      if (d.size() - p < 9) return g;
      GifBlocks::Image im{LE16(&d[p]), LE16(&d[p + 2]), LE16(&d[p + 4]), LE16(&d[p + 6]), d[p + 8], 0, 0, 0};
      p += 9;
      if (im.packed & 0x80) {
        im.table_entries = size_t{2} << (im.packed & 7);
        p += 3 * im.table_entries;
      }
      if (p >= d.size()) return g;
      im.code_size = d[p++];
      if (!sub_blocks(nullptr, &im.max_sub_block)) return g;
      g.images.push_back(im);
      g.order.push_back('I');
    } else {
      return g;
    }
  }
  return g;
}

Gif DecodeGif(const std::vector<uint8_t>& data) {
  Gif out;
  fixture::Gif g;
  try {
    g = fixture::DecodeGIFBytes(data);
  } catch (const std::exception&) {
    return out;
  }
  out.width = g.width;
  out.height = g.height;
  out.global_map = g.global_table;
  for (const fixture::GifFrame& s : g.frames) {
    GifFrame f;
    f.width = s.width;
    f.height = s.height;
    // Without a graphic control block: no delay, no disposal, no transparency.
    f.disposal = s.disposal < 0 ? 0 : s.disposal;
    f.delay = s.delay < 0 ? 0 : s.delay;
    f.transparent = s.transparent;
    f.color_count = static_cast<int>(s.colors.size());
    for (const auto& c : s.colors) f.colors.insert(f.colors.end(), c.begin(), c.end());
    f.pixels = s.indexes;
    out.frames.push_back(std::move(f));
  }
  out.ok = true;
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) { return fixture::ReadBytes(path); }

}  // namespace codec::testing
