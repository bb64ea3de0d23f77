// PNG writer over libdeflate: the whole filtered image is compressed in one
// call into a single zlib stream, which is much faster than streaming it
// through zlib.
#include <libdeflate.h>

#include <algorithm>
#include <numeric>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "base/format.h"
#include "codec/deflate_state.h"
#include "codec/encode.h"

namespace codec {
namespace {

constexpr int kPngLevel = 6;
constexpr size_t kMaxChunk = 0x7fffffff;  // a chunk length is a 31-bit number
// Raw RGBA frames (see AppendRGBAData): rows that deflate to more than
// 1/kFilterTrialRatio of their size are tried filtered as well. Their
// level (png_rgba_test knows it) trades 3-5 % of size for a third of the
// time, which true colour, four times the bytes of a palette, needs to keep
// up with paletted frames; the filtered attempt, made only for noisy frames,
// runs at a faster level still (2 % larger, 30 % less time for them).
constexpr size_t kFilterTrialRatio = 4;
constexpr int kRGBALevel = 4;
constexpr int kRGBAFilteredLevel = 2;

void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Finishes a chunk whose data (n bytes) already sits 8 bytes after `start`.
void SealChunk(std::vector<uint8_t>& out, size_t start, const char* type, size_t n) {
  uint8_t* p = out.data() + start;
  PutU32BE(p, static_cast<uint32_t>(n));
  std::memcpy(p + 4, type, 4);
  PutU32BE(p + 8 + n, libdeflate_crc32(0, p + 4, n + 4));
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  const size_t start = out.size();
  out.resize(start + 12 + n);
  if (n > 0) std::memcpy(out.data() + start + 8, data, n);
  SealChunk(out, start, type, n);
}

// |d| of a filtered byte read as signed: min(d, -d) in 8 bits.
inline uint8_t Abs8(uint8_t d) { return std::min(d, static_cast<uint8_t>(-d)); }

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int{b} - int{c});
  const int pb = std::abs(int{a} - int{c});
  const int pc = std::abs(int{a} + int{b} - 2 * int{c});
  const uint8_t ab = pb < pa ? b : a;
  return std::min(pa, pb) <= pc ? ab : c;
}

// Filters one row by the usual heuristic: of the five filters, the one whose
// output has the smallest sum of absolute (signed-byte) values, ties going to
// Up, Paeth, None, Sub, Average in that order. cur and prev point at the
// unfiltered row and the one above (all zero for the first row), each preceded
// by bpp zero bytes so that the left neighbours need no special case. dst
// receives the filter type and n filtered bytes; scratch holds 4 * n bytes.
// The loops are branch-free so that the compiler can vectorise them.
// With `all` false only None, Sub and Up are tried (ties to Up, None,
// Sub): for true-colour sprites they compress as well as all five, in less
// than half the time.
void FilterRow(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* dst,
               uint8_t* scratch, bool all = true) {
  // A row equal to the one above (the blank margins of a canvas) filters to
  // zeros with Up, which the heuristic would pick anyway.
  if (std::memcmp(cur, prev, n) == 0) {
    dst[0] = 2;
    std::memset(dst + 1, 0, n);
    return;
  }
  // The left neighbours, bpp bytes back: byte i of these is the neighbour of
  // byte i, so no index ever goes below the start of a buffer.
  const uint8_t* const cur_left = cur - bpp;
  const uint8_t* const prev_left = prev - bpp;
  uint8_t* const out[5] = {nullptr, scratch, scratch + n, scratch + 2 * n, scratch + 3 * n};
  uint64_t sum[5] = {};
  for (size_t i = 0; i < n; ++i) sum[0] += Abs8(cur[i]);
  for (size_t i = 0; i < n; ++i) {
    out[1][i] = static_cast<uint8_t>(cur[i] - cur_left[i]);
    sum[1] += Abs8(out[1][i]);
  }
  for (size_t i = 0; i < n; ++i) {
    out[2][i] = static_cast<uint8_t>(cur[i] - prev[i]);
    sum[2] += Abs8(out[2][i]);
  }
  if (!all) {
    int filter = 2;
    for (int f : {0, 1})
      if (sum[f] < sum[filter]) filter = f;
    dst[0] = static_cast<uint8_t>(filter);
    std::memcpy(dst + 1, filter == 0 ? cur : out[filter], n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    out[3][i] = static_cast<uint8_t>(cur[i] - ((unsigned{cur_left[i]} + prev[i]) >> 1));
    sum[3] += Abs8(out[3][i]);
  }
  for (size_t i = 0; i < n; ++i) {
    out[4][i] = static_cast<uint8_t>(cur[i] - Paeth(cur_left[i], prev[i], prev_left[i]));
    sum[4] += Abs8(out[4][i]);
  }
  int filter = 2;
  for (int f : {4, 0, 1, 3})
    if (sum[f] < sum[filter]) filter = f;
  dst[0] = static_cast<uint8_t>(filter);
  std::memcpy(dst + 1, filter == 0 ? cur : out[filter], n);
}

// Palette entries as straight (not premultiplied) 8-bit colours, the way an
// NRGBA conversion of the 16-bit premultiplied values yields them.
void Unpremultiply16To8(const image::RGBA16& c, uint8_t* d) {
  const uint32_t a = c.a;
  if (a == 0xffff) {
    d[0] = static_cast<uint8_t>(c.r >> 8);
    d[1] = static_cast<uint8_t>(c.g >> 8);
    d[2] = static_cast<uint8_t>(c.b >> 8);
    d[3] = 0xff;
  } else if (a == 0) {
    d[0] = d[1] = d[2] = d[3] = 0;
  } else {
    d[0] = static_cast<uint8_t>((uint32_t{c.r} * 0xffff / a) >> 8);
    d[1] = static_cast<uint8_t>((uint32_t{c.g} * 0xffff / a) >> 8);
    d[2] = static_cast<uint8_t>((uint32_t{c.b} * 0xffff / a) >> 8);
    d[3] = static_cast<uint8_t>(a >> 8);
  }
}

void AppendPalette(std::vector<uint8_t>& out, const image::Palette& p) {
  uint8_t plte[3 * 256];
  uint8_t trns[256];
  int last = -1;
  for (size_t i = 0; i < p.size(); ++i) {
    uint8_t c[4];
    Unpremultiply16To8(p.rgba(i), c);
    std::memcpy(plte + 3 * i, c, 3);
    trns[i] = c[3];
    if (c[3] != 0xff) last = static_cast<int>(i);
  }
  AppendChunk(out, "PLTE", plte, 3 * p.size());
  if (last >= 0) AppendChunk(out, "tRNS", trns, static_cast<size_t>(last) + 1);
}

// Packs 8-bit indexes into `depth`-bit samples, most significant first.
void PackIndexes(const uint8_t* idx, size_t w, int depth, uint8_t* dst) {
  if (depth == 8) {
    std::memcpy(dst, idx, w);
    return;
  }
  const unsigned per_byte = 8 / static_cast<unsigned>(depth);
  const unsigned mask = (1u << depth) - 1;
  size_t o = 0;
  unsigned acc = 0, count = 0;
  for (size_t x = 0; x < w; ++x) {
    acc = (acc << depth) | (idx[x] & mask);
    if (++count == per_byte) {
      dst[o++] = static_cast<uint8_t>(acc);
      acc = count = 0;
    }
  }
  if (count != 0) dst[o] = static_cast<uint8_t>(acc << (depth * (per_byte - count)));
}

// 8-bit premultiplied RGBA to straight RGBA, with the integer rule that keeps
// the result identical to a 16-bit un-premultiplication truncated to 8 bits.
// Returns the AND of the alphas.
uint8_t UnpremultiplyRow8(const uint8_t* s, size_t w, uint8_t* d) {
  constexpr uint32_t m = 0x101 * 0xffff;
  uint8_t all = 0xff;
  for (size_t x = 0; x < w; ++x, s += 4, d += 4) {
    const uint8_t a8 = s[3];
    all &= a8;
    if (a8 == 0) {
      std::memset(d, 0, 4);
    } else if (a8 == 0xff) {
      std::memcpy(d, s, 4);
    } else {
      const uint32_t a = uint32_t{a8} * 0x101;
      d[0] = static_cast<uint8_t>((s[0] * m / a) >> 8);
      d[1] = static_cast<uint8_t>((s[1] * m / a) >> 8);
      d[2] = static_cast<uint8_t>((s[2] * m / a) >> 8);
      d[3] = a8;
    }
  }
  return all;
}

inline void Put16BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Straight 16-bit RGBA, big-endian, from premultiplied colours. Returns the
// AND of the alphas, so that the caller learns in the same pass whether the
// image is opaque.
uint16_t Row16(const image::RGBA16* px, size_t w, uint8_t* d) {
  uint16_t all = 0xffff;
  for (size_t x = 0; x < w; ++x, d += 8) {
    const image::RGBA16 c = px[x];
    const uint32_t a = c.a;
    uint32_t r = c.r, g = c.g, b = c.b;
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 0xffff) {
      r = r * 0xffff / a;
      g = g * 0xffff / a;
      b = b * 0xffff / a;
    }
    Put16BE(d, r & 0xffff);
    Put16BE(d + 2, g & 0xffff);
    Put16BE(d + 4, b & 0xffff);
    Put16BE(d + 6, a);
    all &= c.a;
  }
  return all;
}

// Rows written with alpha, each led by its filter byte, become rows without:
// the samples move towards the front, so one forward pass does it in place.
void DropAlpha(uint8_t* raw, size_t height, size_t width, size_t sample) {
  const size_t from = width * 4 * sample + 1;
  uint8_t* d = raw;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* s = raw + y * from;
    *d++ = *s++;
    for (size_t x = 0; x < width; ++x, s += 4 * sample, d += 3 * sample) std::memmove(d, s, 3 * sample);
  }
}

// Compresses `raw` into one zlib stream and appends it as IDAT chunk(s).
// With `seq` the chunks are an animation's fdAT chunks instead, each opening
// with the next sequence number.
// With `limit`, data that would compress to more than `limit` bytes are
// not appended (false), which costs less than compressing them whole.
bool AppendImageData(std::vector<uint8_t>& out, const uint8_t* raw, size_t n,
                     uint32_t* seq = nullptr, int level = kPngLevel, size_t limit = SIZE_MAX) {
  libdeflate_compressor* c = internal::Compressor(level);
  const size_t bound = std::min(libdeflate_zlib_compress_bound(c, n), limit);
  const size_t start = out.size();
  const size_t prefix = seq != nullptr ? 4 : 0;
  const char* type = seq != nullptr ? "fdAT" : "IDAT";
  // Compressed into memory left uninitialised: the bound is about the
  // size of the raw data, and a buffer zeroed to it would be memory
  // touched (resident) for nothing; only what the data take is copied on.
  const auto data = std::make_unique_for_overwrite<uint8_t[]>(bound);
  const size_t z = libdeflate_zlib_compress(c, raw, n, data.get(), bound);
  if (z == 0) return false;
  if (z + prefix <= kMaxChunk) {
    out.resize(start + 12 + prefix + z);
    std::memcpy(out.data() + start + 8 + prefix, data.get(), z);
    if (seq != nullptr) PutU32BE(out.data() + start + 8, (*seq)++);
    SealChunk(out, start, type, z + prefix);
    return true;
  }
  // Over 2 GiB of compressed data: split it into chunks of the largest size.
  for (size_t off = 0; off < z; off += kMaxChunk - prefix) {
    const size_t part = std::min(kMaxChunk - prefix, z - off);
    const size_t at = out.size();
    out.resize(at + 12 + prefix + part);
    if (seq != nullptr) PutU32BE(out.data() + at + 8, (*seq)++);
    std::memcpy(out.data() + at + 8 + prefix, data.get() + off, part);
    SealChunk(out, at, type, part + prefix);
  }
  return true;
}

void AppendHeader(std::vector<uint8_t>& out, size_t width, size_t height, int depth,
                  uint8_t color_type) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  uint8_t ihdr[13];
  PutU32BE(ihdr, static_cast<uint32_t>(width));
  PutU32BE(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = static_cast<uint8_t>(depth);
  ihdr[9] = color_type;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, not interlaced
  AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
}

// The image data of a raw RGBA frame (sizes already checked), as IDAT
// chunks, or fdAT chunks numbered from *seq. Sprites (flat areas, hard
// edges, clear margins) nearly always compress best unfiltered, and storing
// rows as they are is the fastest; only when that compresses poorly
// (photographic frames) are filtered rows tried as well, kept when smaller,
// the attempt stopping as soon as it grows past the unfiltered size. So
// filtering never makes a file larger.
void AppendRGBAData(std::vector<uint8_t>& out, const uint8_t* rgba, size_t width, size_t height,
                    uint32_t* seq) {
  constexpr size_t bpp = 4;
  const size_t row_bytes = width * bpp, raw_size = height * (row_bytes + 1);
  auto rows = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
  for (size_t y = 0; y < height; ++y) {
    uint8_t* dst = rows.get() + y * (row_bytes + 1);
    dst[0] = 0;
    std::memcpy(dst + 1, rgba + y * row_bytes, row_bytes);
  }
  // Grown geometrically: an animation appends frame after frame to one
  // buffer, and an exact reserve would copy the whole file each time.
  const size_t want = out.size() + 64 +
                      libdeflate_zlib_compress_bound(internal::Compressor(kRGBALevel), raw_size);
  if (want > out.capacity()) out.reserve(std::max(want, out.capacity() * 2));
  const size_t data_at = out.size();
  const uint32_t first_seq = seq != nullptr ? *seq : 0;
  AppendImageData(out, rows.get(), raw_size, seq, kRGBALevel);
  const size_t plain_size = out.size() - data_at;
  if (plain_size * kFilterTrialRatio <= raw_size) return;

  // The heuristic reads a row and the one above, each with bpp zero bytes
  // to its left; copying a row there costs far less than the filters.
  std::vector<uint8_t> pair(2 * (bpp + row_bytes), 0), scratch(4 * row_bytes);
  uint8_t* cur = pair.data() + bpp;
  uint8_t* prev = pair.data() + 2 * bpp + row_bytes;
  for (size_t y = 0; y < height; ++y) {
    std::memcpy(cur, rgba + y * row_bytes, row_bytes);
    FilterRow(cur, prev, row_bytes, bpp, rows.get() + y * (row_bytes + 1), scratch.data(), false);
    std::swap(cur, prev);
  }
  // Both forms have the same chunk framing; only smaller compressed data win.
  const size_t framing = 12 + (seq != nullptr ? 4 : 0);
  std::vector<uint8_t> alt;
  uint32_t alt_seq = first_seq;
  uint32_t* const alt_seq_at = seq != nullptr ? &alt_seq : nullptr;
  if (AppendImageData(alt, rows.get(), raw_size, alt_seq_at, kRGBAFilteredLevel,
                      plain_size - framing - 1)) {
    out.resize(data_at);
    out.insert(out.end(), alt.begin(), alt.end());
    if (seq != nullptr) *seq = alt_seq;
  }
}

base::Status CheckRGBASize(size_t width, size_t height) {
  constexpr size_t kMaxSide = 0x7fffffff;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return base::Error{base::Format("png: invalid format: invalid image size: %zux%zu", width,
                                    height)};
  size_t row_bytes, raw_size;
  if (__builtin_mul_overflow(width, size_t{4}, &row_bytes) ||
      __builtin_mul_overflow(height, row_bytes + 1, &raw_size))
    return base::Error{"png: image is too large to encode"};
  return std::nullopt;
}

// The file appended to `out`.
base::Status AppendPNG(const image::Image& img, std::vector<uint8_t>& out) {
  const image::Rect b = img.Bounds();
  const int64_t w = b.Dx(), h = b.Dy();
  if (w <= 0 || h <= 0 || w >= (int64_t{1} << 32) || h >= (int64_t{1} << 32))
    return base::Error{base::Format("png: invalid format: invalid image size: %lldx%lld",
                                    static_cast<long long>(w), static_cast<long long>(h))};

  const image::Paletted* pal = img.AsPaletted();
  const size_t width = static_cast<size_t>(w), height = static_cast<size_t>(h);
  int depth = 8;
  uint8_t color_type;
  size_t row_bytes;
  if (pal != nullptr) {
    const size_t n = pal->palette().size();
    if (n == 0) return base::Error{"png: invalid format: bad palette length: 0"};
    depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    color_type = 3;
    row_bytes = (width * static_cast<size_t>(depth) + 7) / 8;
  } else {
    // Written with alpha first; the opacity is learnt while the rows are.
    if (&img.Model() != &image::RGBA8Model()) depth = 16;
    color_type = 6;
    if (__builtin_mul_overflow(width, static_cast<size_t>(depth / 2), &row_bytes))
      return base::Error{"png: image is too large to encode"};
  }
  size_t raw_size;
  if (__builtin_mul_overflow(height, row_bytes + 1, &raw_size))
    return base::Error{"png: image is too large to encode"};
  auto raw = std::make_unique_for_overwrite<uint8_t[]>(raw_size);

  // Every row unfiltered: indexes compress best that way, and so do the
  // 16-bit rows and the canvas rows with their transparent margins, where
  // the usual adaptive heuristic makes files larger than no filter at all.
  if (pal != nullptr) {
    std::vector<uint8_t> idx(depth == 8 ? 0 : width);
    for (size_t y = 0; y < height; ++y) {
      uint8_t* dst = raw.get() + y * (row_bytes + 1);
      dst[0] = 0;
      const int64_t iy = b.y0 + static_cast<int64_t>(y);
      if (depth == 8) {
        pal->ReadIndexRow(iy, dst + 1);
      } else {
        pal->ReadIndexRow(iy, idx.data());
        PackIndexes(idx.data(), width, depth, dst + 1);
      }
    }
  } else {
    bool opaque = true;
    if (depth == 8) {
      std::vector<uint8_t> rgba8(width * 4);
      for (size_t y = 0; y < height; ++y) {
        uint8_t* dst = raw.get() + y * (row_bytes + 1);
        dst[0] = 0;
        int64_t lo = 0, hi = w;
        img.RowSpan(b.y0 + static_cast<int64_t>(y), &lo, &hi);
        if (lo > 0 || hi < w) {
          // Transparent black outside the span: zero straight samples.
          opaque = false;
          std::memset(dst + 1, 0, row_bytes);
          if (lo >= hi) continue;
        }
        img.ReadRow8(b.y0 + static_cast<int64_t>(y), rgba8.data());
        const size_t x0 = static_cast<size_t>(lo), n = static_cast<size_t>(hi - lo);
        if (UnpremultiplyRow8(rgba8.data() + 4 * x0, n, dst + 1 + 4 * x0) != 0xff) opaque = false;
      }
    } else {
      std::vector<image::RGBA16> rgba16(width);
      for (size_t y = 0; y < height; ++y) {
        uint8_t* dst = raw.get() + y * (row_bytes + 1);
        dst[0] = 0;
        img.ReadRow16(b.y0 + static_cast<int64_t>(y), rgba16.data());
        if (Row16(rgba16.data(), width, dst + 1) != 0xffff) opaque = false;
      }
    }
    if (opaque) {
      DropAlpha(raw.get(), height, width, static_cast<size_t>(depth / 8));
      color_type = 2;
      row_bytes = row_bytes / 4 * 3;
      raw_size = height * (row_bytes + 1);
    }
  }

  // Signature, IHDR, PLTE, tRNS, IDAT framing and IEND come to under 1200 bytes.
  out.reserve(out.size() + 1200 +
              libdeflate_zlib_compress_bound(internal::Compressor(kPngLevel), raw_size));
  AppendHeader(out, width, height, depth, color_type);
  if (pal != nullptr) AppendPalette(out, pal->palette());
  AppendImageData(out, raw.get(), raw_size);
  AppendChunk(out, "IEND", nullptr, 0);
  return std::nullopt;
}

}  // namespace

// The file is made in memory whole, its image data compressed straight into
// it, and handed to the sink in one piece: a memory sink takes the buffer
// over, a file gets one write.
base::Status EncodePNG(const image::Image& img, base::Sink& sink) {
  std::vector<uint8_t> out;
  if (base::Status st = AppendPNG(img, out); !st.ok()) return st;
  return sink.Take(std::move(out));
}

base::Status EncodePNGRGBA(const uint8_t* rgba, size_t width, size_t height, base::Sink& sink) {
  if (base::Status st = CheckRGBASize(width, height); !st.ok()) return st;
  std::vector<uint8_t> out;
  // Room for the image data as AppendRGBAData would reserve it, and the
  // signature, IHDR and IEND around them.
  out.reserve(128 + libdeflate_zlib_compress_bound(internal::Compressor(kRGBALevel),
                                                   height * (width * 4 + 1)));
  AppendHeader(out, width, height, 8, 6);
  AppendRGBAData(out, rgba, width, height, nullptr);
  AppendChunk(out, "IEND", nullptr, 0);
  return sink.Take(std::move(out));
}

base::Status ApngEncoder::Begin(size_t width, size_t height, uint32_t frames, base::Sink& sink) {
  if (base::Status st = CheckRGBASize(width, height); !st.ok()) return st;
  if (frames == 0 || frames > kMaxChunk) return base::Error{"apng: no frame to encode"};
  sink_ = &sink;
  bytes_.clear();
  std::vector<uint8_t>& out = bytes_;
  width_ = width, height_ = height, frames_ = frames, added_ = seq_ = 0;
  AppendHeader(out, width, height, 8, 6);
  uint8_t actl[8];
  PutU32BE(actl, frames);
  PutU32BE(actl + 4, 0);  // plays forever
  actl_at_ = out.size();
  AppendChunk(out, "acTL", actl, sizeof actl);
  return std::nullopt;
}

base::Status ApngEncoder::Add(const uint8_t* rgba, uint32_t delay_ms) {
  if (delay_ms <= 0xffff) return AddFrame(rgba, static_cast<uint16_t>(delay_ms), 1000);
  return AddFrame(rgba, static_cast<uint16_t>(std::min<uint32_t>(delay_ms / 1000, 0xffff)), 1);
}

base::Status ApngEncoder::Add(const uint8_t* rgba, uint32_t delay_num, uint32_t delay_den) {
  // The fraction as it is when both terms fit in 16 bits (a zero numerator
  // stays zero), else the nearest that does, from its continued fraction.
  uint64_t n = delay_num, d = std::max<uint32_t>(delay_den, 1);
  if (n > 0) {
    const uint64_t g = std::gcd(n, d);
    n /= g, d /= g;
  }
  if (n > 0xffff || d > 0xffff) {
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0, a = n, b = d;
    while (b != 0) {
      const uint64_t t = a / b, p2 = t * p1 + p0, q2 = t * q1 + q0;
      if (p2 > 0xffff || q2 > 0xffff) break;
      p0 = p1, q0 = q1, p1 = p2, q1 = q2;
      const uint64_t r = a % b;
      a = b, b = r;
    }
    if (q1 == 0) p1 = 0xffff, q1 = 1;  // longer than 65535 s: the longest a frame holds
    if (p1 == 0) p1 = 1, q1 = 0xffff;  // shorter than 1/65535 s: the shortest
    n = p1, d = q1;
  }
  return AddFrame(rgba, static_cast<uint16_t>(n), static_cast<uint16_t>(d));
}

base::Status ApngEncoder::AddFrame(const uint8_t* rgba, uint16_t num, uint16_t den) {
  if (sink_ == nullptr || added_ == frames_)
    return base::Error{base::Format("apng: more frames than the %u announced", frames_)};
  uint8_t fctl[26];
  PutU32BE(fctl, seq_++);
  PutU32BE(fctl + 4, static_cast<uint32_t>(width_));
  PutU32BE(fctl + 8, static_cast<uint32_t>(height_));
  PutU32BE(fctl + 12, 0);  // x
  PutU32BE(fctl + 16, 0);  // y
  fctl[20] = static_cast<uint8_t>(num >> 8), fctl[21] = static_cast<uint8_t>(num);
  fctl[22] = static_cast<uint8_t>(den >> 8), fctl[23] = static_cast<uint8_t>(den);
  fctl[24] = 0;  // dispose: none (the next frame covers everything anyway)
  fctl[25] = 0;  // blend: source, so that partial alpha replaces instead of mixing
  AppendChunk(bytes_, "fcTL", fctl, sizeof fctl);
  AppendRGBAData(bytes_, rgba, width_, height_, added_ == 0 ? nullptr : &seq_);
  ++added_;
  return std::nullopt;
}

base::Status ApngEncoder::End() {
  if (sink_ == nullptr || added_ == 0) return base::Error{"apng: no frame was given"};
  if (added_ != frames_) {
    PutU32BE(bytes_.data() + actl_at_ + 8, added_);
    SealChunk(bytes_, actl_at_, "acTL", 8);
  }
  AppendChunk(bytes_, "IEND", nullptr, 0);
  base::Sink* const sink = std::exchange(sink_, nullptr);
  return sink->Take(std::move(bytes_));
}

}  // namespace codec
