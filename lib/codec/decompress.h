// The one bounded decompressor: gzip, zlib, raw deflate and bzip2, into a
// buffer the caller owns or into a vector that grows as output arrives, never
// past what the caller can use (and, for a vector, never past what the input
// can describe), so that a small hostile stream costs no more memory than a
// frame's pixels.
//
// A failure carries its kind and two wordings: the detailed one of Go's
// compress packages ("gzip: invalid header", "unexpected EOF", "flate:
// corrupt input before offset N"), which spritedump prints, and a short one
// ("zlib data are damaged"), which spritekit shows.
//
// Each thread keeps its own decompressor state; safe to call from several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace codec {

enum class Packing {
  // RFC 1952: members one after another until the data end; each member's
  // CRC-32 and length checked; bytes after the last member that do not form
  // a further member are an error.
  kGzip,
  // RFC 1950: no preset dictionary (only the empty one's identifier is
  // accepted); Adler-32 checked; bytes after the stream ignored.
  kZlib,
  // RFC 1951: bytes after the final block ignored.
  kDeflate,
  // Streams one after another until the data end.
  kBzip2,
};

// What to do with data that hold more than the caller's room.
enum class Overflow {
  // The output is their first `room` bytes and counts as a success; the rest
  // (and a checksum after it) is not read.
  kKeepPrefix,
  // An error of kind kTooMuch.
  kFail,
};

enum class Fault {
  kEmpty,     // no input at all
  kDamaged,   // not data of the packing, cut short, or corrupt
  kTooMuch,   // more output than the room (Overflow::kFail), or than the input can describe
  kNoMemory,  // the decompressor could not be set up
};

struct DecompressError {
  Fault fault;
  Packing packing;
  size_t room;         // the most output that was wanted
  std::string detail;  // as Go's compress packages word it

  // The failure in Go's wording.
  base::Error Detailed() const { return base::Error{detail}; }
  // The failure in short English: "gzip data are empty", "zlib data are
  // damaged", "zlib data hold more than the N bytes needed".
  base::Error Short() const;
};

// The number of bytes written, or the failure.
class [[nodiscard]] Decompressed {
 public:
  Decompressed(size_t size) : v_(size) {}                        // NOLINT: a success is its size
  Decompressed(DecompressError error) : v_(std::move(error)) {}  // NOLINT: a failure is its error
  bool ok() const { return v_.index() == 0; }
  // Only valid when ok().
  size_t size() const { return std::get<0>(v_); }
  // Only valid when !ok().
  const DecompressError& error() const { return std::get<1>(v_); }

 private:
  std::variant<size_t, DecompressError> v_;
};

// Where the output goes.
class Output {
 public:
  // Into dst[0, cap), never written past; dst may be null when cap is 0.
  static Output Into(uint8_t* dst, size_t cap) { return Output(nullptr, dst, cap, 0); }
  // Into `v`, whose contents the output replaces (emptied on failure). Its
  // first size comes from the input and `hint` (the expected size, as far as
  // the input could fill it); it grows as output arrives, to at most `limit`
  // bytes and never past what the input can describe: deflate data at most
  // MaxOutput, bzip2 data at most the larger of that and twice the hint.
  // Only `limit` follows the overflow policy; output past the input's bound
  // is always an error.
  static Output Growing(std::vector<uint8_t>& v, size_t hint = 0, size_t limit = SIZE_MAX) {
    return Output(&v, nullptr, limit, hint);
  }

 private:
  Output(std::vector<uint8_t>* v, uint8_t* dst, size_t limit, size_t hint)
      : vec_(v), dst_(dst), limit_(limit), hint_(hint) {}
  friend Decompressed Decompress(Packing, const uint8_t*, size_t, Output, Overflow);
  std::vector<uint8_t>* vec_;
  uint8_t* dst_;
  size_t limit_, hint_;
};

// Decompresses in[0, n), packed as `packing`, into `out`. The whole
// stream goes through libdeflate (or libbz2) at once; zlib's streaming
// inflater is used only to take the prefix of a stream that holds more than
// the room.
Decompressed Decompress(Packing packing, const uint8_t* in, size_t n, Output out,
                        Overflow overflow = Overflow::kKeepPrefix);

// The most output that n bytes of `packing` data can hold: deflate's
// expansion has a fixed ceiling, bzip2's has none (SIZE_MAX). A buffer
// larger than this can never be filled, so callers refuse such frames before
// allocating it.
size_t MaxOutput(Packing packing, size_t n);

}  // namespace codec
