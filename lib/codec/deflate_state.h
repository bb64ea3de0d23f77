// Per-thread libdeflate state shared by the encoders and the decompressors:
// allocating a compressor costs far more than compressing one small frame, so
// each thread keeps one compressor per level and one decompressor for its
// whole life.
#pragma once

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace codec::internal {

// The calling thread's compressor for `level` (clamped to 0..12).
libdeflate_compressor* Compressor(int level);
// The calling thread's decompressor.
libdeflate_decompressor* Decompressor();

}  // namespace codec::internal
