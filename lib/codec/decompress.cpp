// The container headers and trailers (gzip, zlib, bzip2's stream header) are
// parsed here, so that each kind of fault gets its own text; libdeflate
// inflates deflate bodies whole, libbz2 decodes bzip2 streams. A deflate
// body that holds more than the room is taken in part by zlib's streaming
// inflater, which (unlike libdeflate) can stop part-way.
#include "codec/decompress.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <optional>
#include <string>

#include "base/format.h"
#include "codec/deflate_state.h"
#include "codec/flate_diagnose.h"

namespace codec {
namespace {

constexpr size_t kSlack = 64 << 10;
constexpr size_t kMinRoom = 4096;

// Deflate expands at most about 1032:1 (a 258-byte match in two one-bit
// codes); no valid stream of n bytes inflates to more than this.
size_t DeflateBound(size_t n) {
  constexpr size_t kRatio = 1032;
  return n > (SIZE_MAX - kSlack) / kRatio ? SIZE_MAX : n * kRatio + kSlack;
}

size_t SatMul(size_t a, size_t b) {
  size_t r;
  return __builtin_mul_overflow(a, b, &r) ? SIZE_MAX : r;
}

unsigned Chunk(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }

uint32_t LE32(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t BE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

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

// Output under construction: the first `len` bytes of the buffer are output,
// the rest is room. A vector's buffer grows, without the vector's own
// over-allocation (so that the bound on the output is also one on the memory
// taken), up to `room` bytes; a span is all there from the start.
struct Target {
  Target(Packing p, std::vector<uint8_t>* v, uint8_t* d, size_t limit, size_t vec_bound, Overflow policy)
      : packing(p),
        vec(v),
        dst(d != nullptr ? d : &none),
        room(v != nullptr ? std::min(vec_bound, limit) : limit),
        // A span is all the caller wants; a vector's limit only when it is
        // below what the input can describe.
        capped(v == nullptr || limit < vec_bound),
        overflow(policy) {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const Packing packing;
  std::vector<uint8_t>* const vec;  // null for a span
  uint8_t none = 0;                 // what an empty buffer points at
  uint8_t* const dst;
  const size_t room;
  // Output past `room` follows the overflow policy; otherwise it means the
  // data describe more than they can, an error.
  const bool capped;
  const Overflow overflow;
  size_t len = 0;

  bool KeepsPrefix() const { return capped && overflow == Overflow::kKeepPrefix; }
  size_t buffered() const { return vec != nullptr ? vec->size() : room; }
  uint8_t* at(size_t i) { return vec != nullptr ? (vec->empty() ? &none : vec->data()) + i : dst + i; }
  void Resize(size_t n) {
    if (n > vec->capacity()) vec->reserve(n);
    vec->resize(n);
  }

  DecompressError Fail(Fault fault, std::string detail) const {
    if (vec != nullptr) vec->clear();
    return DecompressError{fault, packing, room, std::move(detail)};
  }
  DecompressError Damaged(std::string detail) const { return Fail(Fault::kDamaged, std::move(detail)); }
  // More than the room: the text says which room, the caller's or the input's.
  DecompressError TooMuch(const char* unbounded_detail) const {
    return Fail(Fault::kTooMuch, capped ? Short(Fault::kTooMuch) : unbounded_detail);
  }
  std::string Short(Fault f) const {
    return DecompressError{f, packing, room, {}}.Short().text;
  }
};

enum class Inflated { kOk, kBad, kTooLarge, kCut };

// The first `room` bytes of the deflate stream's output, through zlib's
// streaming decoder. Only streams known to hold more come here.
Inflated InflatePrefix(const uint8_t* in, size_t n, uint8_t* out, size_t room) {
  struct Stream {
    z_stream z{};
    bool live = false;
    ~Stream() {
      if (live) inflateEnd(&z);
    }
  };
  thread_local Stream s;
  if (!s.live) {
    if (inflateInit2(&s.z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    s.live = true;
  } else if (inflateReset(&s.z) != Z_OK) {
    throw std::bad_alloc();
  }
  z_stream& z = s.z;
  z.next_in = const_cast<Bytef*>(in);  // zlib only reads through next_in
  z.next_out = out;
  int rc = Z_OK;
  size_t in_left = n, out_left = room;
  while (rc == Z_OK && out_left > 0) {
    const uInt in_chunk = Chunk(in_left), out_chunk = Chunk(out_left);
    z.avail_in = in_chunk;
    z.avail_out = out_chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    in_left -= in_chunk - z.avail_in;
    out_left -= out_chunk - z.avail_out;
    if (rc == Z_BUF_ERROR && out_left > 0) rc = Z_DATA_ERROR;  // the input ran out
  }
  // A stream that ends exactly at the room was not cut, but nothing after it
  // matters to a caller who can use no more.
  return out_left == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) ? Inflated::kCut
                                                                                  : Inflated::kBad;
}

// Inflates the deflate stream at the start of in[0, n) after the target's
// output. A vector tries `want` bytes of room first and doubles it while it
// is too small (libdeflate cannot resume, so each retry starts the stream
// again); a span offers all its room at once.
Inflated InflateStream(const uint8_t* in, size_t n, Target& t, size_t want, size_t* consumed) {
  if (t.KeepsPrefix() && t.len >= t.room) return Inflated::kCut;
  libdeflate_decompressor* d = internal::Decompressor();
  size_t room = t.vec != nullptr ? std::max({t.buffered() - t.len, want, kMinRoom}) : t.room - t.len;
  for (;;) {
    room = std::min(room, t.room - t.len);
    if (t.vec != nullptr && t.buffered() < t.len + room) t.Resize(t.len + room);
    room = t.buffered() - t.len;
    size_t in_used = 0, out_used = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress_ex(d, in, n, t.at(t.len), room, &in_used, &out_used);
    if (r == LIBDEFLATE_SUCCESS) {
      t.len += out_used;
      *consumed = in_used;
      return Inflated::kOk;
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) return Inflated::kBad;
    if (room >= t.room - t.len) {
      if (!t.KeepsPrefix()) return Inflated::kTooLarge;
      const Inflated cut = InflatePrefix(in, n, t.at(t.len), room);
      if (cut == Inflated::kCut) t.len += room;
      return cut;
    }
    room = SatMul(room, 2);
  }
}

// Inflates one deflate body into the target; the failure, if any. *cut tells
// a body that was stopped at the room.
std::optional<DecompressError> InflateBody(const uint8_t* in, size_t n, Target& t, size_t want,
                                           size_t* used, bool* cut) {
  *cut = false;
  switch (InflateStream(in, n, t, want, used)) {
    case Inflated::kCut:
      *cut = true;
      return std::nullopt;
    case Inflated::kOk:
      return std::nullopt;
    case Inflated::kBad:
      return t.Damaged(internal::DiagnoseDeflate(in, n));
    case Inflated::kTooLarge:
      return t.TooMuch("flate: output exceeds what the input can describe");
  }
  return std::nullopt;
}

// The size of one gzip member header at in[0, n), or an error text.
struct Header {
  size_t size = 0;
  const char* error = nullptr;
};

Header GzipHeader(const uint8_t* in, size_t n) {
  constexpr uint8_t kHeaderCrc = 1 << 1, kExtra = 1 << 2, kName = 1 << 3, kComment = 1 << 4;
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

Decompressed Gunzip(const uint8_t* in, size_t n, Target& t, size_t hint) {
  size_t pos = 0;
  do {
    const Header h = GzipHeader(in + pos, n - pos);
    if (h.error != nullptr) return t.Damaged(h.error);
    if (pos == 0 && t.vec != nullptr) {
      // The last member's trailer holds its length: for the usual single
      // member that sizes the output exactly. Data that is not gzip at all
      // has been turned away before anything is allocated.
      size_t guess = hint;
      if (n >= 18) guess = std::max<size_t>(guess, LE32(in + n - 4));
      t.Resize(std::min(guess, t.room));
    }
    const size_t body = pos + h.size;
    const size_t start = t.len;
    const size_t want = hint > t.len         ? hint - t.len
                        : t.buffered() > t.len ? 0
                                               : SatMul(n - body, 4);
    size_t used = 0;
    bool cut = false;
    if (auto err = InflateBody(in + body, n - body, t, want, &used, &cut)) return std::move(*err);
    if (cut) break;
    const size_t trailer = body + used;
    if (n - trailer < 8) return t.Damaged("unexpected EOF");
    const size_t size = t.len - start;
    if (LE32(in + trailer) != libdeflate_crc32(0, t.at(start), size) ||
        LE32(in + trailer + 4) != static_cast<uint32_t>(size))
      return t.Damaged("gzip: invalid checksum");
    pos = trailer + 8;
  } while (pos < n);
  return t.len;
}

Decompressed Unzlib(const uint8_t* in, size_t n, Target& t, size_t hint) {
  if (n < 2) return t.Damaged("unexpected EOF");
  const unsigned cmf = in[0], flg = in[1];
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0)
    return t.Damaged("zlib: invalid header");
  size_t body = 2;
  if (flg & 0x20) {
    // A preset dictionary is not supported: only the empty one (whose
    // Adler-32 is 1) matches.
    if (n < 6) return t.Damaged("unexpected EOF");
    if (BE32(in + 2) != 1) return t.Damaged("zlib: invalid dictionary");
    body = 6;
  }
  size_t used = 0;
  bool cut = false;
  const size_t want = hint > 0 ? hint : SatMul(n, 4);
  if (auto err = InflateBody(in + body, n - body, t, want, &used, &cut)) return std::move(*err);
  if (cut) return t.len;
  const size_t trailer = body + used;
  if (n - trailer < 4) return t.Damaged("unexpected EOF");
  if (BE32(in + trailer) != libdeflate_adler32(1, t.at(0), t.len))
    return t.Damaged("zlib: invalid checksum");
  return t.len;
}

Decompressed Inflate(const uint8_t* in, size_t n, Target& t, size_t hint) {
  size_t used = 0;
  bool cut = false;
  const size_t want = hint > 0 ? hint : SatMul(n, 4);
  if (auto err = InflateBody(in, n, t, want, &used, &cut)) return std::move(*err);
  return t.len;
}

// Checks the four bytes that open a bzip2 stream ("BZh" and the block-size
// digit), the way the Go reader words its complaints.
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

Decompressed Bunzip2(const uint8_t* in, size_t n, Target& t, size_t hint) {
  struct Stream {
    bz_stream z{};
    bool live = false;
    ~Stream() {
      if (live) BZ2_bzDecompressEnd(&z);
    }
  };
  size_t pos = 0;
  bool first = true;
  while ((first || pos < n) && !(t.KeepsPrefix() && t.len == t.room)) {
    if (const char* err = StreamHeaderError(in + pos, n - pos, first)) return t.Damaged(err);
    // The hint sizes the first buffer only as far as the input could
    // plausibly fill it; past that the buffer grows with the output.
    if (first && t.vec != nullptr)
      t.Resize(std::min(std::max({std::min(hint, DeflateBound(n)), SatMul(n, 4), kMinRoom}), t.room));
    first = false;

    Stream s;
    if (BZ2_bzDecompressInit(&s.z, 0, 0) != BZ_OK) return t.Fail(Fault::kNoMemory, "bzip2: out of memory");
    s.live = true;
    const char* const begin = reinterpret_cast<const char*>(in + pos);
    const char* const end = reinterpret_cast<const char*>(in + n);
    s.z.next_in = const_cast<char*>(begin);  // libbz2 only reads through next_in
    for (;;) {
      if (s.z.avail_in == 0) s.z.avail_in = Chunk(static_cast<size_t>(end - s.z.next_in));
      // With the room full, one probe byte tells whether the stream has more.
      char probe;
      bool full = false;
      if (t.len == t.buffered()) {
        if (t.len == t.room) {
          if (t.KeepsPrefix()) break;
          full = true;
        } else {
          t.Resize(std::min(std::max(SatMul(t.buffered(), 2), kMinRoom), t.room));
        }
      }
      s.z.next_out = full ? &probe : reinterpret_cast<char*>(t.at(t.len));
      s.z.avail_out = full ? 1 : Chunk(t.buffered() - t.len);
      const unsigned room = s.z.avail_out;
      const int rc = BZ2_bzDecompress(&s.z);
      const size_t made = room - s.z.avail_out;
      if (full && made > 0) return t.TooMuch("bzip2 data invalid: decompressed size exceeds limit");
      if (!full) t.len += made;
      if (rc == BZ_STREAM_END) break;
      if (rc == BZ_MEM_ERROR) return t.Fail(Fault::kNoMemory, "bzip2: out of memory");
      if (rc == BZ_DATA_ERROR_MAGIC) return t.Damaged("bzip2 data invalid: bad magic value");
      if (rc != BZ_OK) return t.Damaged("bzip2 data invalid: corrupt data");
      if (s.z.avail_out > 0 && s.z.avail_in == 0 && s.z.next_in == end) return t.Damaged("unexpected EOF");
    }
    pos += static_cast<size_t>(s.z.next_in - begin);
  }
  return t.len;
}

}  // namespace

base::Error DecompressError::Short() const {
  const char* name = Name(packing);
  switch (fault) {
    case Fault::kEmpty:
      return base::Error{std::string(name) + " data are empty"};
    case Fault::kDamaged:
      return base::Error{std::string(name) + " data are damaged"};
    case Fault::kTooMuch:
      return base::Error{base::Format("%s data hold more than the %zu bytes needed", name, room)};
    case Fault::kNoMemory:
      return base::Error{std::string(name) + ": out of memory"};
  }
  return base::Error{detail};
}

size_t MaxOutput(Packing packing, size_t n) {
  return packing == Packing::kBzip2 ? SIZE_MAX : DeflateBound(n);
}

Decompressed Decompress(Packing packing, const uint8_t* in, size_t n, Output out, Overflow overflow) {
  // bzip2 can expand far beyond deflate, so no bound follows from its
  // input; a vector is held to deflate's, or to twice what the caller
  // expects, which is generous for real data and still finite.
  const size_t bound = packing == Packing::kBzip2 ? std::max(SatMul(out.hint_, 2), DeflateBound(n))
                                                  : DeflateBound(n);
  Target t(packing, out.vec_, out.dst_, out.limit_, bound, overflow);
  if (t.vec != nullptr) t.vec->clear();
  if (n == 0 && (t.vec == nullptr || packing == Packing::kGzip))
    return t.Fail(Fault::kEmpty, packing == Packing::kGzip ? "EOF" : "unexpected EOF");
  // Into a vector, no input is like any other stream cut short: a limit of
  // 0 bytes is met by raw deflate or bzip2 before anything is read.
  Decompressed got = packing == Packing::kGzip      ? Gunzip(in, n, t, out.hint_)
                     : packing == Packing::kZlib    ? Unzlib(in, n, t, out.hint_)
                     : packing == Packing::kDeflate ? Inflate(in, n, t, out.hint_)
                                                    : Bunzip2(in, n, t, out.hint_);
  if (!got.ok() && n == 0) return t.Fail(Fault::kEmpty, got.error().detail);
  if (got.ok() && t.vec != nullptr) t.vec->resize(t.len);
  return got;
}

}  // namespace codec
