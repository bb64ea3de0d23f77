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
// Rows that deflate to more than 1/kFilterTrialRatio of their size are
// tried filtered as well (an animation's frames at kDefault).
constexpr size_t kFilterTrialRatio = 4;
constexpr int kRGBALevel = 4;
// An animation's frames at kDefault: level 6. Their rectangles are small,
// and on the corpus's animations it stores 2-4 % fewer bytes than level 4
// in about the same time (levels 9 and 12 take 2 and 7 times as long).
constexpr int kAnimationLevel = 6;
// Still RGBA pictures (EncodePNGRGBA): the deflate levels of each setting,
// by Compression's value: for pictures stored unfiltered (sprites); for
// filtered ones (shaded, many colours), whose residues a higher level
// compresses little better at a third more time (level 2: 1 % larger than
// level 4 on the benchmark's shaded sprites, 20 % less time); and for
// those that compress poorly (a band of their rows to more than
// 1/kPoorRatio of its size: noise, photographs), where a higher level finds
// little more and costs twice the time (level 1 writes 8 % more than level
// 4 on the benchmark's noise library, at half the time). The libraries of
// the corpus have next to no frames of either kind: 0.0-0.5 % more.
struct StillLevels {
  int level, filtered, poor;
};
constexpr StillLevels kStillLevels[] = {{1, 1, 1}, {kRGBALevel, 2, 1}, {12, 12, 12}};
constexpr size_t kPoorRatio = 4;
// The filter is chosen on a band of rows from the middle of the picture: a
// sixteenth of its rows, at least kBandRows. Pictures whose rows hold fewer
// than kMinTrialBytes are not worth the two trial compressions (a call
// costs some microseconds whatever its size) and stay unfiltered.
constexpr size_t kBandRows = 8;
constexpr size_t kMinTrialBytes = 4096;
// The trial compressions' level: the fastest; it ranks the two forms of a
// band as the chosen level does (on the corpus the choice costs 0.0-0.2 %
// against compressing every frame both ways).
constexpr int kTrialLevel = 1;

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

// ---- still RGBA pictures ------------------------------------------------------

// The distinct colours of a picture, up to 256, each with its index in the
// order first met. Open addressing over twice as many slots keeps probes
// short; a colour is its pixel's bytes read as one number.
class Colours {
 public:
  static constexpr int kMax = 256;
  Colours() { std::fill(std::begin(slot_), std::end(slot_), kFree); }
  // The index of `c`, added when new; -1 when it would be one too many.
  int Index(uint32_t c) {
    for (uint32_t h = (c * 0x9E3779B1u) >> (32 - kBits);; h = (h + 1) & (kSlots - 1)) {
      const int16_t i = slot_[h];
      if (i == kFree) {
        if (n_ == kMax) return -1;
        slot_[h] = static_cast<int16_t>(n_);
        colour_[n_] = c;
        return n_++;
      }
      if (colour_[i] == c) return i;
    }
  }
  int size() const { return n_; }
  uint32_t operator[](int i) const { return colour_[i]; }

 private:
  static constexpr int kBits = 9, kSlots = 1 << kBits;
  static constexpr int16_t kFree = -1;
  int16_t slot_[kSlots];
  uint32_t colour_[kMax];
  int n_ = 0;
};

// A pixel of `bpp` bytes (3 or 4) as one number.
inline uint32_t PixelAt(const uint8_t* p, size_t bpp) {
  uint32_t v = 0;
  std::memcpy(&v, p, bpp);
  return v;
}

// Rows [y0, y1) of a picture of `bpp`-byte pixels, `width` a row, into dst,
// each led by its filter type: 0 and the row as it is, or FilterRow's
// choice of None, Sub and Up against the row above (y0 - 1, or zeros).
void StoreRows(const uint8_t* px, size_t width, size_t bpp, size_t y0, size_t y1, bool filtered,
               uint8_t* dst) {
  const size_t row_bytes = width * bpp;
  if (!filtered) {
    for (size_t y = y0; y < y1; ++y, dst += row_bytes + 1) {
      dst[0] = 0;
      std::memcpy(dst + 1, px + y * row_bytes, row_bytes);
    }
    return;
  }
  // The heuristic reads a row and the one above, each with bpp zero bytes
  // to its left; copying a row there costs far less than the filters.
  std::vector<uint8_t> pair(2 * (bpp + row_bytes), 0), scratch(4 * row_bytes);
  uint8_t* cur = pair.data() + bpp;
  uint8_t* prev = pair.data() + 2 * bpp + row_bytes;
  if (y0 > 0) std::memcpy(prev, px + (y0 - 1) * row_bytes, row_bytes);
  for (size_t y = y0; y < y1; ++y, dst += row_bytes + 1) {
    std::memcpy(cur, px + y * row_bytes, row_bytes);
    FilterRow(cur, prev, row_bytes, bpp, dst, scratch.data(), false);
    std::swap(cur, prev);
  }
}

// Whether the picture's rows are to be filtered, decided without
// compressing it: a band of rows from its middle with at most 256 colours
// (a sprite drawn on a palette, flat areas, clear margins) stays
// unfiltered, which compresses such rows best; a band with more (shading,
// photographs, noise) is compressed both ways at the fastest level, and
// the smaller form wins.
struct RowForm {
  bool filtered = false;
  bool poor = false;  // the band compressed to more than 1/kPoorRatio of its size
};

RowForm ChooseRows(const uint8_t* px, size_t width, size_t height, size_t bpp) {
  const size_t row_bytes = width * bpp;
  if (height * (row_bytes + 1) < kMinTrialBytes) return {};
  const size_t rows = std::min(height, std::max(kBandRows, height / 16));
  const size_t y0 = (height - rows) / 2;
  {
    Colours colours;
    bool many = false;
    const uint8_t* p = px + y0 * row_bytes;
    const uint8_t* const end = p + rows * row_bytes;
    uint32_t last = ~PixelAt(p, bpp);
    for (; p < end; p += bpp) {
      const uint32_t v = PixelAt(p, bpp);
      if (v == last) continue;
      last = v;
      if (colours.Index(v) < 0) {
        many = true;
        break;
      }
    }
    if (!many) return {};
  }
  libdeflate_compressor* c = internal::Compressor(kTrialLevel);
  const size_t band = rows * (row_bytes + 1);
  const size_t bound = libdeflate_zlib_compress_bound(c, band);
  auto buf = std::make_unique_for_overwrite<uint8_t[]>(band + bound);
  uint8_t* const raw = buf.get();
  uint8_t* const z = raw + band;
  StoreRows(px, width, bpp, y0, y0 + rows, false, raw);
  const size_t plain = libdeflate_zlib_compress(c, raw, band, z, bound);
  StoreRows(px, width, bpp, y0, y0 + rows, true, raw);
  // Compressed only as far as it stays smaller than the plain band.
  const size_t filtered = libdeflate_zlib_compress(c, raw, band, z, plain - 1);
  RowForm form;
  form.filtered = filtered != 0;
  form.poor = (form.filtered ? filtered : plain) * kPoorRatio > band;
  return form;
}

// The image data of a still picture (sizes already checked) as IDAT
// chunks: its rows, filtered or not as FilterPays decides, compressed once.
void AppendStillData(std::vector<uint8_t>& out, const uint8_t* px, size_t width, size_t height, size_t bpp,
                     StillLevels levels) {
  const RowForm form = ChooseRows(px, width, height, bpp);
  const size_t raw_size = height * (width * bpp + 1);
  auto rows = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
  StoreRows(px, width, bpp, 0, height, form.filtered, rows.get());
  AppendImageData(out, rows.get(), raw_size, nullptr,
                  form.poor ? levels.poor : form.filtered ? levels.filtered : levels.level);
}

// The picture on a palette, the colours (straight R, G, B, A) in the order
// given: PLTE, tRNS when an entry is not opaque (those come first, so that
// tRNS stops after them), IDAT with 1, 2, 4 or 8 bits an index.
void AppendPalettePNG(std::vector<uint8_t>& out, const uint8_t* index, const Colours& colours, size_t width,
                      size_t height, int level) {
  const int n = colours.size();
  // Entries that are not opaque first, each group in the order met.
  uint8_t order[Colours::kMax];
  int placed = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i)
      if (((colours[i] >> 24) != 0xff) == (pass == 0)) order[i] = static_cast<uint8_t>(placed++);
  uint8_t plte[3 * Colours::kMax], trns[Colours::kMax];
  int translucent = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t c = colours[i];
    uint8_t* e = plte + 3 * order[i];
    e[0] = static_cast<uint8_t>(c), e[1] = static_cast<uint8_t>(c >> 8), e[2] = static_cast<uint8_t>(c >> 16);
    trns[order[i]] = static_cast<uint8_t>(c >> 24);
    if ((c >> 24) != 0xff) ++translucent;
  }
  const int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  const size_t row_bytes = (width * static_cast<size_t>(depth) + 7) / 8, raw_size = height * (row_bytes + 1);
  auto raw = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
  std::vector<uint8_t> mapped(width);
  for (size_t y = 0; y < height; ++y) {
    uint8_t* dst = raw.get() + y * (row_bytes + 1);
    dst[0] = 0;
    const uint8_t* src = index + y * width;
    for (size_t x = 0; x < width; ++x) mapped[x] = order[src[x]];
    PackIndexes(mapped.data(), width, depth, dst + 1);
  }
  out.reserve(out.size() + 1200 + libdeflate_zlib_compress_bound(internal::Compressor(level), raw_size));
  AppendHeader(out, width, height, depth, 3);
  AppendChunk(out, "PLTE", plte, 3 * static_cast<size_t>(n));
  if (translucent > 0) AppendChunk(out, "tRNS", trns, static_cast<size_t>(translucent));
  AppendImageData(out, raw.get(), raw_size, nullptr, level);
  AppendChunk(out, "IEND", nullptr, 0);
}

// The whole file of a picture as RGBA (bpp 4) or RGB (bpp 3).
void AppendTrueColourPNG(std::vector<uint8_t>& out, const uint8_t* px, size_t width, size_t height, size_t bpp,
                         StillLevels levels) {
  out.reserve(out.size() + 128 +
              libdeflate_zlib_compress_bound(internal::Compressor(levels.level), height * (width * bpp + 1)));
  AppendHeader(out, width, height, 8, bpp == 4 ? 6 : 2);
  AppendStillData(out, px, width, height, bpp, levels);
  AppendChunk(out, "IEND", nullptr, 0);
}

// Compression::kSmall: the picture in the fewest bytes a pixel that keep
// its samples. The palette's own chunks (up to 1 KiB, stored as they are)
// may cost more than they save: in a picture of a few hundred pixels, or
// one whose rows repeat so much that they compress to next to nothing.
// There the picture is also made as RGBA, and the smaller file kept.
void AppendSmallestPNG(std::vector<uint8_t>& out, const uint8_t* rgba, size_t width, size_t height) {
  constexpr StillLevels kLevels = kStillLevels[static_cast<int>(Compression::kSmall)];
  constexpr size_t kTryBoth = 4096;  // bytes of RGBA
  const size_t pixels = width * height;
  Colours colours;
  auto index = std::make_unique_for_overwrite<uint8_t[]>(pixels);
  bool fits = true;
  uint32_t last = ~PixelAt(rgba, 4);
  int last_index = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t v = PixelAt(rgba + 4 * i, 4);
    if (v != last) {
      last_index = colours.Index(v);
      if (last_index < 0) {
        fits = false;
        break;
      }
      last = v;
    }
    index[i] = static_cast<uint8_t>(last_index);
  }
  if (fits) {
    AppendPalettePNG(out, index.get(), colours, width, height, kLevels.level);
    const size_t palette_chunks = 24 + 4 * static_cast<size_t>(colours.size());
    if (pixels * 4 > kTryBoth && palette_chunks * 4 < out.size()) return;
    std::vector<uint8_t> rgba_file;
    AppendTrueColourPNG(rgba_file, rgba, width, height, 4, kLevels);
    if (rgba_file.size() < out.size()) out = std::move(rgba_file);
    return;
  }
  index.reset();
  bool opaque = true;
  for (size_t i = 0; i < pixels && opaque; ++i) opaque = rgba[4 * i + 3] == 0xff;
  if (!opaque) {
    AppendTrueColourPNG(out, rgba, width, height, 4, kLevels);
    return;
  }
  auto rgb = std::make_unique_for_overwrite<uint8_t[]>(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) std::memcpy(rgb.get() + 3 * i, rgba + 4 * i, 3);
  AppendTrueColourPNG(out, rgb.get(), width, height, 3, kLevels);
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

base::Status EncodePNGRGBA(const uint8_t* rgba, size_t width, size_t height, base::Sink& sink,
                           Compression compression) {
  if (base::Status st = CheckRGBASize(width, height); !st.ok()) return st;
  std::vector<uint8_t> out;
  if (compression == Compression::kSmall)
    AppendSmallestPNG(out, rgba, width, height);
  else
    AppendTrueColourPNG(out, rgba, width, height, 4, kStillLevels[static_cast<int>(compression)]);
  return sink.Take(std::move(out));
}

namespace {

// ---- animated PNG -------------------------------------------------------------

// Rows of `row_bytes` bytes, each led by its filter byte 0, filtered in
// place of a copy: the adaptive choice of the five filters per row, with
// `bpp` bytes to a pixel (1 for indexes packed below 8 bits).
std::vector<uint8_t> FilteredRows(const uint8_t* plain, size_t rows, size_t row_bytes, size_t bpp) {
  std::vector<uint8_t> out(rows * (row_bytes + 1));
  std::vector<uint8_t> pair(2 * (bpp + row_bytes), 0), scratch(4 * row_bytes);
  uint8_t* cur = pair.data() + bpp;
  uint8_t* prev = pair.data() + 2 * bpp + row_bytes;
  for (size_t y = 0; y < rows; ++y) {
    std::memcpy(cur, plain + y * (row_bytes + 1) + 1, row_bytes);
    FilterRow(cur, prev, row_bytes, bpp, out.data() + y * (row_bytes + 1), scratch.data());
    std::swap(cur, prev);
  }
  return out;
}

// One frame's image data (IDAT, or fdAT numbered from *seq): the rows as
// they are, and filtered as well where that may pay (always for kSmall;
// for the others when the plain rows compress poorly), the smaller kept.
void AppendFrameData(std::vector<uint8_t>& out, const std::vector<uint8_t>& plain, size_t rows,
                     size_t row_bytes, size_t bpp, uint32_t* seq, Compression compression) {
  StillLevels levels = kStillLevels[static_cast<int>(compression)];
  if (compression == Compression::kDefault) levels.level = kAnimationLevel;
  const size_t data_at = out.size();
  const uint32_t first_seq = seq != nullptr ? *seq : 0;
  AppendImageData(out, plain.data(), plain.size(), seq, levels.level);
  const size_t plain_size = out.size() - data_at;
  if (compression == Compression::kFast) return;
  if (compression != Compression::kSmall && plain_size * kFilterTrialRatio <= plain.size()) return;
  const std::vector<uint8_t> filtered = FilteredRows(plain.data(), rows, row_bytes, bpp);
  const size_t framing = 12 + (seq != nullptr ? 4 : 0);
  std::vector<uint8_t> alt;
  uint32_t alt_seq = first_seq;
  if (AppendImageData(alt, filtered.data(), filtered.size(), seq != nullptr ? &alt_seq : nullptr,
                      levels.filtered, plain_size - framing - 1)) {
    out.resize(data_at);
    out.insert(out.end(), alt.begin(), alt.end());
    if (seq != nullptr) *seq = alt_seq;
  }
}

}  // namespace

// The colours of the frames added so far, while they fit on a palette.
struct ApngEncoder::ColourSet {
  Colours set;
  bool full = false;
  std::vector<uint8_t> index;  // the last frame's pixels as indexes in `set`, while not full
};

ApngEncoder::ApngEncoder() = default;
ApngEncoder::~ApngEncoder() = default;

base::Status ApngEncoder::Begin(size_t width, size_t height, uint32_t frames, base::Sink& sink,
                                Compression compression) {
  if (base::Status st = CheckRGBASize(width, height); !st.ok()) return st;
  if (frames == 0 || frames > kMaxChunk) return base::Error{"apng: no frame to encode"};
  sink_ = &sink;
  compression_ = compression;
  width_ = width, height_ = height, frames_ = frames, added_ = 0;
  stored_.clear();
  shown_.clear();
  before_.clear();
  colours_ = std::make_unique<ColourSet>();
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

// The frame is stored as the rectangle where it differs from what the
// player shows before drawing it, and that depends on how the previous
// frame is disposed of: left (none), cleared (background) or put back to
// what was under it (previous). Each of the three is tried, each with the
// rectangle replacing what is there (blend source) and, when every pixel
// that changes becomes opaque, drawn over it with the unchanged pixels left
// transparent (blend over: an opaque pixel replaces, a clear one keeps);
// the form that compresses smallest at the fastest level is kept.
base::Status ApngEncoder::AddFrame(const uint8_t* rgba, uint16_t num, uint16_t den) {
  if (sink_ == nullptr || added_ == frames_)
    return base::Error{base::Format("apng: more frames than the %u announced", frames_)};
  const size_t w = width_, h = height_, n = w * h;
  Frame f;
  f.num = num, f.den = den;
  // The trials below compress indexes while the frames so far fit on a
  // palette (a quarter of the bytes), RGBA otherwise. The set takes the
  // first frame's colours, then those of the pixels that change; the
  // canvas of indexes follows the frames the same way.
  auto learn = [&](const uint8_t* px) {
    if (colours_->full) return;
    const int i = colours_->set.Index(PixelAt(px, 4));
    colours_->full = i < 0;
    colours_->index[static_cast<size_t>(px - rgba) / 4] = static_cast<uint8_t>(i);
  };
  if (added_ == 0) {
    colours_->index.assign(n, 0);
    uint32_t last_colour = ~PixelAt(rgba, 4);
    uint8_t last_index = 0;
    for (size_t i = 0; i < n && !colours_->full; ++i) {
      const uint32_t v = PixelAt(rgba + 4 * i, 4);
      if (v != last_colour) {
        last_colour = v;
        learn(rgba + 4 * i);
        last_index = colours_->index[i];
      }
      colours_->index[i] = last_index;
    }
  }
  if (added_ == 0) {
    // The first frame is the default image: the whole canvas, over a clear one.
    f.w = w, f.h = h;
    f.rgba.assign(rgba, rgba + 4 * n);
    before_.assign(4 * n, 0);
    shown_.assign(rgba, rgba + 4 * n);
    stored_.push_back(std::move(f));
    ++added_;
    return std::nullopt;
  }
  Frame& last = stored_.back();
  const size_t lx = last.x, ly = last.y, lw = last.w, lh = last.h;
  // What the player shows after disposing of the last frame by `op`: the
  // canvas as it is, with the last frame's rectangle cleared, or as it was
  // before the last frame (which changed nothing outside its rectangle).
  cleared_.assign(shown_.begin(), shown_.end());
  for (size_t y = ly; y < ly + lh; ++y) std::memset(cleared_.data() + 4 * (y * w + lx), 0, 4 * lw);
  const uint8_t* const bases[3] = {shown_.data(), cleared_.data(), before_.data()};
  auto base_at = [&](int op, size_t x, size_t y) { return bases[op] + 4 * (y * w + x); };
  // Each disposal's rectangle: the same outside the last frame's, where
  // every disposal leaves the canvas as it is.
  struct Box {
    size_t x0, y0, x1, y1;
    bool opaque;
    void Add(size_t x, size_t y, const uint8_t* c) {
      x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      if (c[3] != 0xff) opaque = false;
    }
  };
  Box outside{w, h, 0, 0, true};
  for (size_t y = 0; y < h; ++y) {
    const size_t row = 4 * y * w;
    if (std::memcmp(rgba + row, shown_.data() + row, 4 * w) == 0) continue;
    const bool crosses = y >= ly && y < ly + lh;
    for (size_t x = 0; x < w; ++x) {
      if (crosses && x >= lx && x < lx + lw) continue;
      if (std::memcmp(rgba + row + 4 * x, shown_.data() + row + 4 * x, 4) == 0) continue;
      outside.Add(x, y, rgba + row + 4 * x);
      learn(rgba + row + 4 * x);
    }
  }
  // The second frame disposes of the first, whose "previous" is the clear canvas.
  const int ops = added_ == 1 ? 2 : 3;
  Box boxes[3];
  size_t least = SIZE_MAX;
  for (int op = 0; op < ops; ++op) {
    Box b = outside;
    for (size_t y = ly; y < ly + lh; ++y)
      for (size_t x = lx; x < lx + lw; ++x) {
        const uint8_t* c = rgba + 4 * (y * w + x);
        if (std::memcmp(c, base_at(op, x, y), 4) == 0) continue;
        b.Add(x, y, c);
        if (op == 0) learn(c);
      }
    if (b.x0 >= b.x1) b = {0, 0, 1, 1, false};  // nothing changes: one pixel, as it is
    boxes[op] = b;
    least = std::min(least, (b.x1 - b.x0) * (b.y1 - b.y0));
  }
  // The clear pixel's index for the trials of blend over (an index of its
  // own, or 0 when the palette is full: the trial's size is near enough).
  int clear_at = colours_->full ? 0 : colours_->set.Index(0);
  const uint8_t clear_index = static_cast<uint8_t>(clear_at < 0 ? 0 : clear_at);
  const bool indexed = !colours_->full;
  libdeflate_compressor* trial = internal::Compressor(kTrialLevel);
  size_t best_size = SIZE_MAX;
  int best_op = 0;
  f.x = boxes[0].x0, f.y = boxes[0].y0, f.w = boxes[0].x1 - boxes[0].x0, f.h = boxes[0].y1 - boxes[0].y0;
  std::vector<uint8_t> raw, z;
  for (int op = 0; op < ops; ++op) {
    const Box& b = boxes[op];
    const size_t cw = b.x1 - b.x0, ch = b.y1 - b.y0;
    // A rectangle of more than twice the smallest's pixels does not
    // compress smaller: not worth a trial.
    if (cw * ch > 2 * least) continue;
    // A disposal leaving the same rectangle over the same pixels as one
    // tried already makes the same data.
    bool same = false;
    for (int j = 0; j < op && !same; ++j) {
      const Box& o = boxes[j];
      if (o.x0 != b.x0 || o.y0 != b.y0 || o.x1 != b.x1 || o.y1 != b.y1 || o.opaque != b.opaque) continue;
      same = true;
      for (size_t y = b.y0; y < b.y1 && same; ++y)
        same = std::memcmp(base_at(op, b.x0, y), base_at(j, b.x0, y), 4 * cw) == 0;
    }
    if (same) continue;
    const size_t bytes = indexed ? 1 : 4, row = bytes * cw + 1;
    for (int blend = 0; blend < (b.opaque ? 2 : 1); ++blend) {
      raw.resize(ch * row);
      for (size_t y = 0; y < ch; ++y) {
        uint8_t* d = raw.data() + y * row;
        d[0] = 0;
        const uint8_t* s = rgba + 4 * ((b.y0 + y) * w + b.x0);
        const uint8_t* si = colours_->index.data() + (b.y0 + y) * w + b.x0;
        if (indexed && blend == 0) {
          std::memcpy(d + 1, si, cw);
          continue;
        }
        for (size_t x = 0; x < cw; ++x, s += 4) {
          const bool clear = blend == 1 && std::memcmp(s, base_at(op, b.x0 + x, b.y0 + y), 4) == 0;
          if (!indexed) {
            if (clear) std::memset(d + 1 + 4 * x, 0, 4);
            else std::memcpy(d + 1 + 4 * x, s, 4);
            continue;
          }
          d[1 + x] = clear ? clear_index : si[x];
        }
      }
      z.resize(libdeflate_zlib_compress_bound(trial, raw.size()));
      const size_t size = libdeflate_zlib_compress(trial, raw.data(), raw.size(), z.data(), z.size());
      if (size == 0 || size >= best_size) continue;
      best_size = size, best_op = op;
      f.x = b.x0, f.y = b.y0, f.w = cw, f.h = ch, f.blend = static_cast<uint8_t>(blend);
    }
  }
  // The chosen form's pixels.
  f.rgba.resize(4 * f.w * f.h);
  for (size_t y = 0; y < f.h; ++y) {
    uint8_t* d = f.rgba.data() + 4 * f.w * y;
    std::memcpy(d, rgba + 4 * ((f.y + y) * w + f.x), 4 * f.w);
    if (f.blend == 1)
      for (size_t x = 0; x < f.w; ++x)
        if (std::memcmp(d + 4 * x, base_at(best_op, f.x + x, f.y + y), 4) == 0) std::memset(d + 4 * x, 0, 4);
  }
  // The canvas this frame is drawn on becomes the one a "previous" restores.
  if (best_op == 0) before_.swap(shown_);
  if (best_op == 1) before_.swap(cleared_);
  last.dispose = static_cast<uint8_t>(best_op);
  shown_.assign(rgba, rgba + 4 * n);
  stored_.push_back(std::move(f));
  ++added_;
  return std::nullopt;
}

// The frames on one palette (colour type 3, tRNS for the entries that are
// not opaque) when all of them together hold at most 256 colours, else in
// RGBA; each frame's rows compressed as the setting says.
base::Status ApngEncoder::End() {
  if (sink_ == nullptr || added_ == 0) return base::Error{"apng: no frame was given"};
  auto colours = std::make_unique<Colours>();
  bool fits = true;
  for (const Frame& f : stored_) {
    uint32_t last = ~PixelAt(f.rgba.data(), 4);
    for (size_t i = 0; i < f.rgba.size() && fits; i += 4) {
      const uint32_t v = PixelAt(f.rgba.data() + i, 4);
      if (v == last) continue;
      last = v;
      fits = colours->Index(v) >= 0;
    }
    if (!fits) break;
  }
  std::vector<uint8_t> out;
  const int n = colours->size();
  const int depth = !fits ? 8 : n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  AppendHeader(out, width_, height_, depth, fits ? 3 : 6);
  uint8_t order[Colours::kMax];
  if (fits) {
    // Entries that are not opaque first, so that tRNS stops after them.
    int placed = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < n; ++i)
        if ((((*colours)[i] >> 24) != 0xff) == (pass == 0)) order[i] = static_cast<uint8_t>(placed++);
    uint8_t plte[3 * Colours::kMax], trns[Colours::kMax];
    int translucent = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t c = (*colours)[i];
      uint8_t* e = plte + 3 * order[i];
      e[0] = static_cast<uint8_t>(c), e[1] = static_cast<uint8_t>(c >> 8), e[2] = static_cast<uint8_t>(c >> 16);
      trns[order[i]] = static_cast<uint8_t>(c >> 24);
      if ((c >> 24) != 0xff) ++translucent;
    }
    AppendChunk(out, "PLTE", plte, 3 * static_cast<size_t>(n));
    if (translucent > 0) AppendChunk(out, "tRNS", trns, static_cast<size_t>(translucent));
  }
  uint8_t actl[8];
  PutU32BE(actl, added_);
  PutU32BE(actl + 4, 0);  // plays forever
  AppendChunk(out, "acTL", actl, sizeof actl);
  uint32_t seq = 0;
  std::vector<uint8_t> raw, idx;
  for (size_t k = 0; k < stored_.size(); ++k) {
    const Frame& f = stored_[k];
    uint8_t fctl[26];
    PutU32BE(fctl, seq++);
    PutU32BE(fctl + 4, static_cast<uint32_t>(f.w));
    PutU32BE(fctl + 8, static_cast<uint32_t>(f.h));
    PutU32BE(fctl + 12, static_cast<uint32_t>(f.x));
    PutU32BE(fctl + 16, static_cast<uint32_t>(f.y));
    fctl[20] = static_cast<uint8_t>(f.num >> 8), fctl[21] = static_cast<uint8_t>(f.num);
    fctl[22] = static_cast<uint8_t>(f.den >> 8), fctl[23] = static_cast<uint8_t>(f.den);
    fctl[24] = f.dispose;
    fctl[25] = f.blend;
    AppendChunk(out, "fcTL", fctl, sizeof fctl);
    const size_t row_bytes = fits ? (f.w * static_cast<size_t>(depth) + 7) / 8 : 4 * f.w;
    raw.resize(f.h * (row_bytes + 1));
    idx.resize(f.w);
    for (size_t y = 0; y < f.h; ++y) {
      uint8_t* d = raw.data() + y * (row_bytes + 1);
      d[0] = 0;
      const uint8_t* s = f.rgba.data() + 4 * f.w * y;
      if (!fits) {
        std::memcpy(d + 1, s, row_bytes);
        continue;
      }
      for (size_t x = 0; x < f.w; ++x) idx[x] = order[colours->Index(PixelAt(s + 4 * x, 4))];
      PackIndexes(idx.data(), f.w, depth, d + 1);
    }
    AppendFrameData(out, raw, f.h, row_bytes, fits ? 1 : 4, k == 0 ? nullptr : &seq,
                    compression_);
  }
  AppendChunk(out, "IEND", nullptr, 0);
  stored_.clear();
  base::Sink* const sink = std::exchange(sink_, nullptr);
  return sink->Take(std::move(out));
}

}  // namespace codec
