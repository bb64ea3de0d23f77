#include "codec/flate_diagnose.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"

namespace codec::internal {
namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLit = 286;
constexpr int kMaxDist = 30;
constexpr int kEndOfBlock = 256;
constexpr uint64_t kWindow = 32768;

enum Outcome { kOk, kEOF, kCorrupt };

// A canonical Huffman code kept as counts per length and symbols in code order.
struct Code {
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[288];
  int min = 0, max = 0;

  // Accepts complete codes and the single one-bit code that zlib writes; an
  // empty code is accepted too and fails on first use.
  bool Init(const uint8_t* lengths, int n) {
    std::memset(count, 0, sizeof count);
    min = max = 0;
    for (int i = 0; i < n; ++i) {
      const int l = lengths[i];
      if (l == 0) continue;
      if (min == 0 || l < min) min = l;
      max = std::max(max, l);
      ++count[l];
    }
    if (max == 0) return true;
    int code = 0;
    for (int l = min; l <= max; ++l) code = (code << 1) + count[l];
    if (code != (1 << max) && !(code == 1 && max == 1)) return false;
    uint16_t offs[kMaxBits + 2] = {};
    for (int l = 1; l <= kMaxBits; ++l) offs[l + 1] = static_cast<uint16_t>(offs[l] + count[l]);
    for (int i = 0; i < n; ++i)
      if (lengths[i] != 0) symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
    return true;
  }
};

class Walker {
 public:
  Walker(const uint8_t* in, size_t n) : in_(in), n_(n) {}

  Outcome Run() {
    for (;;) {
      if (!Need(3)) return kEOF;
      const bool final = Take(1) != 0;
      Outcome o;
      switch (Take(2)) {
        case 0:
          o = Stored();
          break;
        case 1:
          o = Fixed();
          break;
        case 2:
          o = Dynamic();
          break;
        default:
          return kCorrupt;
      }
      if (o != kOk) return o;
      if (final) return kOk;
    }
  }

  size_t offset() const { return pos_; }

 private:
  // Reads whole bytes until k bits are buffered.
  bool Need(int k) {
    while (nb_ < k) {
      if (pos_ >= n_) return false;
      bits_ |= uint64_t{in_[pos_++]} << nb_;
      nb_ += 8;
    }
    return true;
  }
  uint32_t Take(int k) {
    const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << k) - 1));
    bits_ >>= k;
    nb_ -= k;
    return v;
  }

  // Decodes a symbol (>= 0) or returns -kEOF / -kCorrupt. `min` bits are
  // buffered before the first look, as the reference reader does.
  int Decode(const Code& h, int min) {
    if (h.max == 0) return -kCorrupt;
    if (!Need(min)) return -kEOF;
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= h.max; ++len) {
      if (!Need(len)) return -kEOF;
      code |= static_cast<int>((bits_ >> (len - 1)) & 1);
      const int count = h.count[len];
      if (code - count < first) {
        Take(len);
        return h.symbol[index + (code - first)];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -kCorrupt;
  }

  Outcome Stored() {
    bits_ = 0;
    nb_ = 0;
    if (n_ - pos_ < 4) {
      pos_ = n_;
      return kEOF;
    }
    const unsigned len = in_[pos_] | unsigned{in_[pos_ + 1]} << 8;
    const unsigned nlen = in_[pos_ + 2] | unsigned{in_[pos_ + 3]} << 8;
    pos_ += 4;
    if (nlen != (~len & 0xffff)) return kCorrupt;
    if (n_ - pos_ < len) {
      pos_ = n_;
      return kEOF;
    }
    pos_ += len;
    written_ += len;
    return kOk;
  }

  Outcome Fixed() {
    static const Code lit = [] {
      uint8_t l[288];
      std::fill(l, l + 144, 8);
      std::fill(l + 144, l + 256, 9);
      std::fill(l + 256, l + 280, 7);
      std::fill(l + 280, l + 288, 8);
      Code c;
      c.Init(l, 288);
      return c;
    }();
    return Codes(lit, lit.min, nullptr);
  }

  Outcome Dynamic() {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    if (!Need(14)) return kEOF;
    const int nlit = static_cast<int>(Take(5)) + 257;
    if (nlit > kMaxLit) return kCorrupt;
    const int ndist = static_cast<int>(Take(5)) + 1;
    if (ndist > kMaxDist) return kCorrupt;
    const int nclen = static_cast<int>(Take(4)) + 4;
    uint8_t clen[19] = {};
    for (int i = 0; i < nclen; ++i) {
      if (!Need(3)) return kEOF;
      clen[kOrder[i]] = static_cast<uint8_t>(Take(3));
    }
    Code cl;
    if (!cl.Init(clen, 19)) return kCorrupt;

    uint8_t lengths[kMaxLit + kMaxDist] = {};
    const int total = nlit + ndist;
    for (int i = 0; i < total;) {
      const int x = Decode(cl, cl.min);
      if (x < 0) return static_cast<Outcome>(-x);
      if (x < 16) {
        lengths[i++] = static_cast<uint8_t>(x);
        continue;
      }
      int rep, nbits;
      uint8_t value = 0;
      if (x == 16) {
        if (i == 0) return kCorrupt;
        rep = 3, nbits = 2, value = lengths[i - 1];
      } else if (x == 17) {
        rep = 3, nbits = 3;
      } else {
        rep = 11, nbits = 7;
      }
      if (!Need(nbits)) return kEOF;
      rep += static_cast<int>(Take(nbits));
      if (i + rep > total) return kCorrupt;
      std::fill(lengths + i, lengths + i + rep, value);
      i += rep;
    }
    Code lit, dist;
    if (!lit.Init(lengths, nlit) || !dist.Init(lengths + nlit, ndist)) return kCorrupt;
    // Every block ends with the end-of-block code, so at least that many bits
    // can be read ahead without passing the end of the stream.
    return Codes(lit, std::max(lit.min, int{lengths[kEndOfBlock]}), &dist);
  }

  Outcome Codes(const Code& lit, int lit_min, const Code* dist) {
    static const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (;;) {
      const int v = Decode(lit, lit_min);
      if (v < 0) return static_cast<Outcome>(-v);
      if (v < kEndOfBlock) {
        ++written_;
        continue;
      }
      if (v == kEndOfBlock) return kOk;
      if (v >= kMaxLit) return kCorrupt;
      const int extra = kLenExtra[v - 257];
      if (!Need(extra)) return kEOF;
      const uint32_t length = kLenBase[v - 257] + Take(extra);

      uint32_t d;
      if (dist == nullptr) {
        if (!Need(5)) return kEOF;
        const uint32_t r = Take(5);  // fixed distance codes are 5 bits, most significant first
        d = ((r & 1) << 4) | ((r & 2) << 2) | (r & 4) | ((r & 8) >> 2) | ((r & 16) >> 4);
      } else {
        const int s = Decode(*dist, dist->min);
        if (s < 0) return static_cast<Outcome>(-s);
        d = static_cast<uint32_t>(s);
      }
      if (d >= kMaxDist) return kCorrupt;
      uint64_t distance;
      if (d < 4) {
        distance = d + 1;
      } else {
        const int nbits = static_cast<int>((d - 2) >> 1);
        if (!Need(nbits)) return kEOF;
        const uint32_t x = ((d & 1) << nbits) | Take(nbits);
        distance = (uint64_t{1} << (nbits + 1)) + 1 + x;
      }
      if (distance > std::min(written_, kWindow)) return kCorrupt;
      written_ += length;
    }
  }

  const uint8_t* in_;
  size_t n_;
  size_t pos_ = 0;
  uint64_t bits_ = 0;
  int nb_ = 0;
  uint64_t written_ = 0;
};

}  // namespace

std::string DiagnoseDeflate(const uint8_t* in, size_t n) {
  Walker w(in, n);
  if (w.Run() == kEOF) return "unexpected EOF";
  return base::Format("flate: corrupt input before offset %zu", w.offset());
}

}  // namespace codec::internal
