// gzip, zlib and raw deflate over libdeflate's whole-buffer decoder. The
// container headers and trailers are parsed here, so that each kind of fault
// gets its own text; libdeflate inflates the bodies.
#include "codec/inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "codec/deflate_state.h"
#include "codec/flate_diagnose.h"

namespace codec {
namespace {

constexpr size_t kSlack = 64 << 10;
constexpr size_t kMinRoom = 4096;

// Deflate expands at most about 1032:1 (a 258-byte match in two one-bit
// codes); no valid stream of n bytes inflates to more than this.
size_t DeflateBound(size_t n) {
  return n > (SIZE_MAX - kSlack) / 1032 ? SIZE_MAX : n * 1032 + kSlack;
}

size_t SatMul(size_t a, size_t b) {
  size_t r;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}

// Grows without the vector's own over-allocation, so that the bound on the
// output is also a bound on the memory taken.
void ResizeExactly(std::vector<uint8_t>& v, size_t n) {
  if (n > v.capacity()) v.reserve(n);
  v.resize(n);
}

uint32_t LE32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

base::Status Fail(std::vector<uint8_t>& out, std::string text) {
  out.clear();
  return base::Error{std::move(text)};
}

// Output under construction: the first `len` bytes of `out` are decoded data,
// the rest is room, and the room never grows past `cap` bytes in all. When
// the caller's limit is what sets `cap`, output that reaches it is cut there.
struct Sink {
  Sink(std::vector<uint8_t>& o, size_t bound, size_t limit)
      : out(o), cap(std::min(bound, limit)), cut(limit < bound) {}
  std::vector<uint8_t>& out;
  size_t cap;
  bool cut;
  size_t len = 0;
};

enum class Inflated { kOk, kBad, kTooLarge, kCut };

// The first `room` bytes of the deflate stream's output, through zlib's
// streaming decoder, which (unlike libdeflate) can stop part-way. Only
// streams longer than what the caller can use come here.
Inflated InflatePrefix(const uint8_t* in, size_t n, uint8_t* out, size_t room) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::bad_alloc();
  z.next_in = const_cast<Bytef*>(in);
  z.next_out = out;
  int rc = Z_OK;
  size_t in_left = n, out_left = room;
  while (rc == Z_OK && out_left > 0) {
    const uInt in_chunk = static_cast<uInt>(std::min<size_t>(in_left, UINT32_MAX));
    const uInt out_chunk = static_cast<uInt>(std::min<size_t>(out_left, UINT32_MAX));
    z.avail_in = in_chunk;
    z.avail_out = out_chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    in_left -= in_chunk - z.avail_in;
    out_left -= out_chunk - z.avail_out;
    if (rc == Z_BUF_ERROR && out_left > 0) rc = Z_DATA_ERROR;  // the input ran out
  }
  inflateEnd(&z);
  // A stream that ends exactly at the limit was not cut, but nothing after
  // it matters to a caller who can use no more.
  return out_left == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR)
             ? Inflated::kCut
             : Inflated::kBad;
}

// Inflates the deflate stream at the start of in[0, n) after the sink's data,
// trying `want` bytes of room first and doubling it while it is too small (the
// decoder cannot resume, so each retry starts the stream again).
Inflated InflateStream(const uint8_t* in, size_t n, Sink& s, size_t want, size_t* consumed) {
  if (s.cut && s.len >= s.cap) return Inflated::kCut;
  libdeflate_decompressor* d = internal::Decompressor();
  size_t room = std::max({s.out.size() - s.len, want, kMinRoom});
  for (;;) {
    room = std::min(room, s.cap - s.len);
    if (room == 0) room = 1;
    if (s.out.size() < s.len + room) ResizeExactly(s.out, s.len + room);
    room = s.out.size() - s.len;
    size_t in_used = 0, out_used = 0;
    const libdeflate_result r = libdeflate_deflate_decompress_ex(
        d, in, n, s.out.data() + s.len, room, &in_used, &out_used);
    if (r == LIBDEFLATE_SUCCESS) {
      s.len += out_used;
      *consumed = in_used;
      return Inflated::kOk;
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return Inflated::kBad;
    if (room >= s.cap - s.len) {
      if (!s.cut) return Inflated::kTooLarge;
      const Inflated cut = InflatePrefix(in, n, s.out.data() + s.len, room);
      if (cut == Inflated::kCut) s.len += room;
      return cut;
    }
    room = SatMul(room, 2);
  }
}

const char kTooLarge[] = "flate: output exceeds what the input can describe";

// Inflates one deflate body into s; the error text when it fails. *cut
// tells a body that was stopped at the caller's limit.
std::optional<std::string> InflateBody(const uint8_t* in, size_t n, Sink& s, size_t want,
                                       size_t* used, bool* cut) {
  *cut = false;
  switch (InflateStream(in, n, s, want, used)) {
    case Inflated::kCut:
      *cut = true;
      return std::nullopt;
    case Inflated::kOk:
      return std::nullopt;
    case Inflated::kBad:
      return internal::DiagnoseDeflate(in, n);
    case Inflated::kTooLarge:
      return std::string(kTooLarge);
  }
  return std::nullopt;
}

// The size of one gzip member header at in[0, n), or an error text.
struct Header {
  size_t size = 0;
  const char* error = nullptr;
};

Header GzipHeader(const uint8_t* in, size_t n) {
  constexpr uint8_t kHeaderCrc = 1 << 1, kExtra = 1 << 2, kName = 1 << 3,
                    kComment = 1 << 4;
  constexpr size_t kMaxString = 512;  // names and comments, their terminator included
  const char* const kEOF = "unexpected EOF";
  const char* const kInvalid = "gzip: invalid header";
  if (n < 10) return {0, kEOF};
  if (in[0] != 0x1f || in[1] != 0x8b || in[2] != 8) return {0, kInvalid};
  const uint8_t flags = in[3];
  size_t p = 10;
  if (flags & kExtra) {
    if (n - p < 2) return {0, kEOF};
    const size_t xlen = in[p] | size_t{in[p + 1]} << 8;
    p += 2;
    if (n - p < xlen) return {0, kEOF};
    p += xlen;
  }
  for (uint8_t flag : {kName, kComment}) {
    if (!(flags & flag)) continue;
    for (size_t i = 0;; ++i) {
      if (i >= kMaxString) return {0, kInvalid};
      if (p >= n) return {0, kEOF};
      if (in[p++] == 0) break;
    }
  }
  if (flags & kHeaderCrc) {
    if (n - p < 2) return {0, kEOF};
    const uint32_t want = in[p] | uint32_t{in[p + 1]} << 8;
    if (want != (libdeflate_crc32(0, in, p) & 0xffff)) return {0, kInvalid};
    p += 2;
  }
  return {p, nullptr};
}

std::vector<uint8_t> Compress(const uint8_t* in, size_t n, int level,
                              size_t (*bound)(libdeflate_compressor*, size_t),
                              size_t (*compress)(libdeflate_compressor*, const void*, size_t, void*,
                                                 size_t)) {
  libdeflate_compressor* c = internal::Compressor(level);
  std::vector<uint8_t> out(bound(c, n));
  out.resize(compress(c, in, n, out.data(), out.size()));
  return out;
}

}  // namespace

base::Status Gunzip(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint,
                    size_t limit) {
  out.clear();
  if (n == 0) return base::Error{"EOF"};
  Sink s(out, DeflateBound(n), limit);
  size_t pos = 0;
  do {
    const Header h = GzipHeader(in + pos, n - pos);
    if (h.error != nullptr) return Fail(out, h.error);
    if (pos == 0) {
      // The last member's trailer holds its length: for the usual single
      // member that sizes the output exactly. Data that is not gzip at all
      // has been turned away before anything is allocated.
      size_t guess = size_hint;
      if (n >= 18) guess = std::max<size_t>(guess, LE32(in + n - 4));
      ResizeExactly(out, std::min(guess, s.cap));
    }
    const size_t body = pos + h.size;
    const size_t start = s.len;
    const size_t want = size_hint > s.len    ? size_hint - s.len
                        : out.size() > s.len ? 0
                                             : SatMul(n - body, 4);
    size_t used = 0;
    bool cut = false;
    if (auto err = InflateBody(in + body, n - body, s, want, &used, &cut))
      return Fail(out, std::move(*err));
    if (cut) break;
    const size_t trailer = body + used;
    if (n - trailer < 8) return Fail(out, "unexpected EOF");
    const size_t size = s.len - start;
    if (LE32(in + trailer) != libdeflate_crc32(0, out.data() + start, size) ||
        LE32(in + trailer + 4) != static_cast<uint32_t>(size))
      return Fail(out, "gzip: invalid checksum");
    pos = trailer + 8;
  } while (pos < n);
  out.resize(s.len);
  return std::nullopt;
}

base::Status Unzlib(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint,
                    size_t limit) {
  out.clear();
  if (n < 2) return base::Error{"unexpected EOF"};
  const unsigned cmf = in[0], flg = in[1];
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
    return base::Error{"zlib: invalid header"};
  size_t body = 2;
  if (flg & 0x20) {
    // A preset dictionary is not supported: only the empty one (whose
    // Adler-32 is 1) matches.
    if (n < 6) return base::Error{"unexpected EOF"};
    if (BE32(in + 2) != 1) return base::Error{"zlib: invalid dictionary"};
    body = 6;
  }
  Sink s(out, DeflateBound(n), limit);
  size_t used = 0;
  bool cut = false;
  const size_t want = size_hint > 0 ? size_hint : SatMul(n, 4);
  if (auto err = InflateBody(in + body, n - body, s, want, &used, &cut))
    return Fail(out, std::move(*err));
  if (cut) {
    out.resize(s.len);
    return std::nullopt;
  }
  const size_t trailer = body + used;
  if (n - trailer < 4) return Fail(out, "unexpected EOF");
  if (BE32(in + trailer) != libdeflate_adler32(1, out.data(), s.len))
    return Fail(out, "zlib: invalid checksum");
  out.resize(s.len);
  return std::nullopt;
}

base::Status Inflate(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint,
                     size_t limit) {
  out.clear();
  Sink s(out, DeflateBound(n), limit);
  size_t used = 0;
  bool cut = false;
  const size_t want = size_hint > 0 ? size_hint : SatMul(n, 4);
  if (auto err = InflateBody(in, n, s, want, &used, &cut)) return Fail(out, std::move(*err));
  out.resize(s.len);
  return std::nullopt;
}

std::vector<uint8_t> GzipCompress(const uint8_t* in, size_t n, int level) {
  return Compress(in, n, level, libdeflate_gzip_compress_bound, libdeflate_gzip_compress);
}

std::vector<uint8_t> ZlibCompress(const uint8_t* in, size_t n, int level) {
  return Compress(in, n, level, libdeflate_zlib_compress_bound, libdeflate_zlib_compress);
}

std::vector<uint8_t> DeflateCompress(const uint8_t* in, size_t n, int level) {
  return Compress(in, n, level, libdeflate_deflate_compress_bound, libdeflate_deflate_compress);
}

}  // namespace codec
