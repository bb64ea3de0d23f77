// Compressors for tests and fixtures: whole buffers in, one stream out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

// gzip at `level` (one member), zlib, raw deflate, bzip2.
std::vector<uint8_t> GzipCompress(const uint8_t* in, size_t n, int level = 6);
std::vector<uint8_t> ZlibCompress(const uint8_t* in, size_t n, int level = 6);
std::vector<uint8_t> DeflateCompress(const uint8_t* in, size_t n, int level = 6);
std::vector<uint8_t> Bzip2Compress(const uint8_t* in, size_t n);

}  // namespace codec
