// Whole streams go through libdeflate, straight into the caller's buffer. Only
// a stream that holds more than the buffer takes zlib's streaming inflater,
// which can stop exactly when the buffer is full (libdeflate cannot say how
// far it got).
#include "codec/bounded.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "base/format.h"
#include "codec/deflate_state.h"

namespace codec {
namespace {

const char* Name(Packing p) {
  switch (p) {
    case Packing::kGzip:
      return "gzip";
    case Packing::kZlib:
      return "zlib";
    case Packing::kDeflate:
      return "deflate";
    case Packing::kBzip2:
      return "bzip2";
  }
  return "";
}

base::Error Damaged(Packing p) { return base::Error{std::string(Name(p)) + " data are damaged"}; }
base::Error TooMuch(Packing p, size_t cap) {
  return base::Error{base::Format("%s data hold more than the %zu bytes needed", Name(p), cap)};
}

unsigned Chunk(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }

// One zlib inflater per thread, reset for each use.
struct ZStream {
  z_stream z{};
  bool live = false;
  ~ZStream() {
    if (live) inflateEnd(&z);
  }
  z_stream* Reset(int window_bits) {
    if (!live) {
      if (inflateInit2(&z, window_bits) != Z_OK) return nullptr;
      live = true;
    } else if (inflateReset2(&z, window_bits) != Z_OK) {
      return nullptr;
    }
    return &z;
  }
};

// Fills dst[0, cap) with the first cap bytes of the stream at in[0, n),
// which is known to hold more. False when the stream turns out damaged.
bool FillPrefix(Packing p, const uint8_t* in, size_t n, uint8_t* dst, size_t cap) {
  thread_local ZStream zs;
  const int bits = p == Packing::kGzip ? 16 + MAX_WBITS : p == Packing::kZlib ? MAX_WBITS : -MAX_WBITS;
  z_stream* z = zs.Reset(bits);
  if (z == nullptr) return false;
  const uint8_t* const end = in + n;
  z->next_in = const_cast<Bytef*>(in);  // zlib only reads through next_in
  z->avail_in = 0;
  z->next_out = dst;
  size_t left = cap;
  while (left > 0) {
    if (z->avail_in == 0) z->avail_in = Chunk(static_cast<size_t>(end - z->next_in));
    z->avail_out = Chunk(left);
    const unsigned room = z->avail_out;
    const int rc = inflate(z, Z_NO_FLUSH);
    left -= room - z->avail_out;
    if (rc == Z_STREAM_END) return left == 0;
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && left == 0)) return false;
  }
  return true;
}

using Deflater = libdeflate_result (*)(libdeflate_decompressor*, const void*, size_t, void*, size_t,
                                       size_t*, size_t*);

base::Result<size_t> Deflated(Packing p, const uint8_t* in, size_t n, uint8_t* dst, size_t cap,
                              Overflow overflow) {
  const Deflater run = p == Packing::kGzip   ? libdeflate_gzip_decompress_ex
                       : p == Packing::kZlib ? libdeflate_zlib_decompress_ex
                                             : libdeflate_deflate_decompress_ex;
  uint8_t none = 0;
  if (dst == nullptr) dst = &none;
  size_t pos = 0, len = 0;
  do {
    if (pos > 0 && len == cap) {
      // Filled by earlier members; whatever follows is more than is needed.
      if (overflow == Overflow::kFail) return TooMuch(p, cap);
      break;
    }
    size_t in_used = 0, out_used = 0;
    const libdeflate_result r = run(internal::Decompressor(), in + pos, n - pos, dst + len,
                                    cap - len, &in_used, &out_used);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
      if (overflow == Overflow::kFail) return TooMuch(p, cap);
      if (!FillPrefix(p, in + pos, n - pos, dst + len, cap - len)) return Damaged(p);
      return cap;
    }
    if (r != LIBDEFLATE_SUCCESS) return Damaged(p);
    len += out_used;
    pos += in_used;
  } while (p == Packing::kGzip && pos < n);
  return len;
}

struct BzStream {
  bz_stream z{};
  bool live = false;
  ~BzStream() {
    if (live) BZ2_bzDecompressEnd(&z);
  }
};

base::Result<size_t> Bunzipped(const uint8_t* in, size_t n, uint8_t* dst, size_t cap,
                               Overflow overflow) {
  const Packing p = Packing::kBzip2;
  const char* const end = reinterpret_cast<const char*>(in + n);
  const char* at = reinterpret_cast<const char*>(in);
  size_t len = 0;
  do {
    if (end - at < 4 || at[0] != 'B' || at[1] != 'Z' || at[2] != 'h') return Damaged(p);
    BzStream s;
    if (BZ2_bzDecompressInit(&s.z, 0, 0) != BZ_OK) return base::Error{"bzip2: out of memory"};
    s.live = true;
    s.z.next_in = const_cast<char*>(at);  // libbz2 only reads through next_in
    for (;;) {
      if (s.z.avail_in == 0) s.z.avail_in = Chunk(static_cast<size_t>(end - s.z.next_in));
      // With the buffer full, one probe byte tells whether the stream has more.
      char probe;
      const bool full = len == cap;
      s.z.next_out = full ? &probe : reinterpret_cast<char*>(dst + len);
      s.z.avail_out = full ? 1 : Chunk(cap - len);
      const unsigned room = s.z.avail_out;
      const char* const before = s.z.next_in;
      const int rc = BZ2_bzDecompress(&s.z);
      const size_t made = room - s.z.avail_out;
      if (full && made > 0) {
        if (overflow == Overflow::kFail) return TooMuch(p, cap);
        return cap;
      }
      len += made;
      if (rc == BZ_STREAM_END) break;
      if (rc != BZ_OK) return Damaged(p);
      if (made == 0 && s.z.next_in == before && s.z.next_in == end) return Damaged(p);  // cut short
    }
    at = s.z.next_in;
  } while (at < end);
  return len;
}

}  // namespace

size_t MaxOutput(Packing packing, size_t n) {
  constexpr size_t kSlack = 64 << 10;
  if (packing == Packing::kBzip2 || n > (SIZE_MAX - kSlack) / 1032) return SIZE_MAX;
  return n * 1032 + kSlack;
}

base::Result<size_t> DecompressInto(Packing packing, const uint8_t* in, size_t n, uint8_t* dst,
                                    size_t cap, Overflow overflow) {
  if (n == 0) return base::Error{std::string(Name(packing)) + " data are empty"};
  if (packing == Packing::kBzip2) return Bunzipped(in, n, dst, cap, overflow);
  return Deflated(packing, in, n, dst, cap, overflow);
}

}  // namespace codec
