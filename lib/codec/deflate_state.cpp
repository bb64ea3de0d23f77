#include "codec/deflate_state.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

namespace codec::internal {
namespace {

constexpr int kLevels = 13;

struct ThreadState {
  libdeflate_compressor* compressors[kLevels] = {};
  libdeflate_decompressor* decompressor = nullptr;

  ~ThreadState() {
    for (libdeflate_compressor* c : compressors)
      if (c != nullptr) libdeflate_free_compressor(c);
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  }
};

thread_local ThreadState t_state;

}  // namespace

libdeflate_compressor* Compressor(int level) {
  level = std::clamp(level, 0, kLevels - 1);
  libdeflate_compressor*& c = t_state.compressors[level];
  if (c == nullptr) {
    c = libdeflate_alloc_compressor(level);
    if (c == nullptr) throw std::bad_alloc();
  }
  return c;
}

libdeflate_decompressor* Decompressor() {
  libdeflate_decompressor*& d = t_state.decompressor;
  if (d == nullptr) {
    d = libdeflate_alloc_decompressor();
    if (d == nullptr) throw std::bad_alloc();
  }
  return d;
}

}  // namespace codec::internal
