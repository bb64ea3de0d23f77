// Decompressors that write into a buffer the caller has sized for what it
// needs (a frame's pixels) and never past it: nothing is allocated for the
// output, so a small stream that claims or holds far more costs no memory.
// Each thread keeps its own decompressor state; safe to call from several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result.h"

namespace codec {

enum class Packing {
  kGzip,     // RFC 1952; members one after another; CRC-32 and length checked
  kZlib,     // RFC 1950, no preset dictionary; Adler-32 checked; bytes after it ignored
  kDeflate,  // RFC 1951; bytes after the final block ignored
  kBzip2,    // streams one after another
};

// What to do with data that hold more than the buffer's `cap` bytes.
enum class Overflow {
  kKeepPrefix,  // the buffer gets exactly their first cap bytes; the rest is not examined
  kFail,        // an error
};

// Decompresses in[0, n) into dst[0, cap) and returns the number of bytes
// written, or a short error text ("zlib data are damaged", "... hold more
// than N bytes"). dst may be null when cap is 0.
base::Result<size_t> DecompressInto(Packing packing, const uint8_t* in, size_t n, uint8_t* dst,
                                    size_t cap, Overflow overflow);

// The most output `n` bytes of `packing` data can hold (deflate expands at
// most about 1032:1; bzip2 has no such bound): a buffer larger than this can
// never be filled, so callers refuse such frames before allocating it.
size_t MaxOutput(Packing packing, size_t n);

}  // namespace codec
