// bzip2 through libbz2's streaming interface, one stream after another.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "codec/inflate.h"

namespace codec {
namespace {

constexpr size_t kSlack = 64 << 10;
constexpr size_t kMinRoom = 4096;

size_t SatMul(size_t a, size_t b) {
  size_t r;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}
size_t SatAdd(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// What deflate could make of n bytes at most; real bzip2 data stay far below.
size_t InputBound(size_t n) { return SatAdd(SatMul(n, 1032), kSlack); }

// bzip2 can expand far beyond deflate's 1032:1, so no bound follows from the
// input; this one is generous for real data and still finite.
size_t OutputCap(size_t n, size_t size_hint) {
  return std::max(SatMul(size_hint, 2), InputBound(n));
}

// Grows without the vector's own over-allocation, so that the bound on the
// output is also a bound on the memory taken.
void ResizeExactly(std::vector<uint8_t>& v, size_t n) {
  if (n > v.capacity()) v.reserve(n);
  v.resize(n);
}

unsigned Chunk(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }

// Checks the four bytes that open a stream ("BZh" and the block-size digit),
// the way the Go reader words its complaints.
const char* StreamHeaderError(const uint8_t* in, size_t n, bool first) {
  if (n < 2) return "unexpected EOF";
  if (in[0] != 'B' || in[1] != 'Z')
    return first ? "bzip2 data invalid: bad magic value"
                 : "bzip2 data invalid: bad magic value in continuation file";
  if (n < 3) return "unexpected EOF";
  if (in[2] != 'h') return "bzip2 data invalid: non-Huffman entropy encoding";
  if (n < 4) return "unexpected EOF";
  if (in[3] < '1' || in[3] > '9') return "bzip2 data invalid: invalid compression level";
  return nullptr;
}

struct Decompressor {
  bz_stream z{};
  bool live = false;
  ~Decompressor() {
    if (live) BZ2_bzDecompressEnd(&z);
  }
};

}  // namespace

base::Status Bunzip2(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint,
                     size_t limit) {
  out.clear();
  auto fail = [&out](std::string text) -> base::Status {
    out.clear();
    return base::Error{std::move(text)};
  };
  const size_t bound = OutputCap(n, size_hint);
  const size_t cap = std::min(bound, limit);
  // With the caller's limit below the bound, output stops there; otherwise
  // one byte over the cap tells a stream that still has output.
  const bool cut = limit < bound;
  const size_t room_max = cut ? cap : SatAdd(cap, 1);
  size_t len = 0, pos = 0;
  bool first = true;
  while ((first || pos < n) && !(cut && len == cap)) {
    if (const char* err = StreamHeaderError(in + pos, n - pos, first)) return fail(err);
    // The hint sizes the first buffer only as far as the input could
    // plausibly fill it; past that the buffer grows with the output.
    if (first)
      ResizeExactly(out, std::min(std::max({std::min(size_hint, InputBound(n)), SatMul(n, 4), kMinRoom}),
                                  room_max));
    first = false;

    Decompressor d;
    if (BZ2_bzDecompressInit(&d.z, 0, 0) != BZ_OK) return fail("bzip2: out of memory");
    d.live = true;
    const char* const begin = reinterpret_cast<const char*>(in + pos);
    const char* const end = reinterpret_cast<const char*>(in + n);
    // libbz2 only reads through next_in, whatever its type says.
    d.z.next_in = const_cast<char*>(begin);
    for (;;) {
      if (d.z.avail_in == 0) d.z.avail_in = Chunk(static_cast<size_t>(end - d.z.next_in));
      if (len == out.size()) {
        if (cut && len == cap) break;
        if (len > cap) return fail("bzip2 data invalid: decompressed size exceeds limit");
        ResizeExactly(out, std::min(std::max(SatMul(out.size(), 2), kMinRoom), room_max));
      }
      d.z.next_out = reinterpret_cast<char*>(out.data() + len);
      d.z.avail_out = Chunk(out.size() - len);
      const unsigned room = d.z.avail_out;
      const int rc = BZ2_bzDecompress(&d.z);
      len += room - d.z.avail_out;
      if (len > cap) return fail("bzip2 data invalid: decompressed size exceeds limit");
      if (rc == BZ_STREAM_END) break;
      if (rc == BZ_MEM_ERROR) return fail("bzip2: out of memory");
      if (rc == BZ_DATA_ERROR_MAGIC) return fail("bzip2 data invalid: bad magic value");
      if (rc != BZ_OK) return fail("bzip2 data invalid: corrupt data");
      if (d.z.avail_out > 0 && d.z.avail_in == 0 && d.z.next_in == end)
        return fail("unexpected EOF");
    }
    pos += static_cast<size_t>(d.z.next_in - begin);
  }
  out.resize(len);
  return std::nullopt;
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
