// The compressors over libdeflate's whole-buffer encoder and libbz2's
// streaming one.
#include "codec/compress.h"

#include <bzlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <new>

#include "codec/deflate_state.h"

namespace codec {
namespace {

std::vector<uint8_t> Compress(const uint8_t* in, size_t n, int level,
                              size_t (*bound)(libdeflate_compressor*, size_t),
                              size_t (*compress)(libdeflate_compressor*, const void*, size_t, void*,
                                                 size_t)) {
  libdeflate_compressor* c = internal::Compressor(level);
  std::vector<uint8_t> out(bound(c, n));
  out.resize(compress(c, in, n, out.data(), out.size()));
  return out;
}

size_t SatMul(size_t a, size_t b) {
  size_t r;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}
size_t SatAdd(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

unsigned Chunk(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }

}  // namespace

std::vector<uint8_t> GzipCompress(const uint8_t* in, size_t n, int level) {
  return Compress(in, n, level, libdeflate_gzip_compress_bound, libdeflate_gzip_compress);
}

std::vector<uint8_t> ZlibCompress(const uint8_t* in, size_t n, int level) {
  return Compress(in, n, level, libdeflate_zlib_compress_bound, libdeflate_zlib_compress);
}

std::vector<uint8_t> DeflateCompress(const uint8_t* in, size_t n, int level) {
  return Compress(in, n, level, libdeflate_deflate_compress_bound, libdeflate_deflate_compress);
}

std::vector<uint8_t> Bzip2Compress(const uint8_t* in, size_t n) {
  bz_stream z{};
  if (BZ2_bzCompressInit(&z, 9, 0, 0) != BZ_OK) throw std::bad_alloc();
  std::vector<uint8_t> out(SatAdd(n + n / 100, 600));
  size_t len = 0;
  const char* const end = reinterpret_cast<const char*>(in + n);
  z.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
  for (;;) {
    if (z.avail_in == 0) z.avail_in = Chunk(static_cast<size_t>(end - z.next_in));
    if (len == out.size()) out.resize(SatMul(out.size(), 2));
    z.next_out = reinterpret_cast<char*>(out.data() + len);
    z.avail_out = Chunk(out.size() - len);
    const unsigned room = z.avail_out;
    const bool last = z.next_in + z.avail_in == end;
    const int rc = BZ2_bzCompress(&z, last ? BZ_FINISH : BZ_RUN);
    len += room - z.avail_out;
    if (rc == BZ_STREAM_END) break;
    if (rc < 0) {
      BZ2_bzCompressEnd(&z);
      throw std::bad_alloc();
    }
  }
  BZ2_bzCompressEnd(&z);
  out.resize(len);
  return out;
}

}  // namespace codec
