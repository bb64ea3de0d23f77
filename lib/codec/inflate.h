// Whole-buffer decompressors. Each replaces the contents of `out` with the
// decompressed data and returns nothing, or an error text (worded as Go's
// compress packages word theirs). Output is bounded by what the input can
// describe, so a hostile stream cannot make them allocate without limit.
//
// Each thread keeps its own decompressor state; the functions are safe to
// call from several threads at once.
//
// `limit` bounds what a caller can use: at most that many bytes are decoded,
// and a stream with more output stops there and counts as a success, with
// the rest of it (and its checksum) left unread. The first buffer is sized
// from the input (and the hint, as far as the input could fill it) and
// grows as output arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"

namespace codec {

// gzip (RFC 1952): members one after another until the data ends; each
// member's CRC-32 and length are checked; bytes after the last member that
// do not form a further member are an error; an empty input is "EOF".
// size_hint is the expected output size (may be 0), used to size the buffer
// once.
base::Status Gunzip(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint = 0,
                   size_t limit = SIZE_MAX);

// zlib (RFC 1950), no preset dictionary; Adler-32 checked; bytes after the
// stream are ignored.
base::Status Unzlib(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint = 0,
                   size_t limit = SIZE_MAX);

// Raw deflate (RFC 1951); bytes after the final block are ignored.
base::Status Inflate(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint = 0,
                    size_t limit = SIZE_MAX);

// bzip2, concatenated streams decompressed one after another. bzip2 can
// expand without a format limit, so output beyond
// max(2 * size_hint, 1032 * n + 64 KiB) is refused.
base::Status Bunzip2(const uint8_t* in, size_t n, std::vector<uint8_t>& out, size_t size_hint = 0,
                    size_t limit = SIZE_MAX);

// Compressors for tests and fixtures: gzip at `level` (one member), zlib,
// raw deflate, bzip2.
std::vector<uint8_t> GzipCompress(const uint8_t* in, size_t n, int level = 6);
std::vector<uint8_t> ZlibCompress(const uint8_t* in, size_t n, int level = 6);
std::vector<uint8_t> DeflateCompress(const uint8_t* in, size_t n, int level = 6);
std::vector<uint8_t> Bzip2Compress(const uint8_t* in, size_t n);

}  // namespace codec
