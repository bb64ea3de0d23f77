// The pictures of a viewer's frames, decoded on request through the one
// decode contract (library::DecodeRGBA) on a bounded pool of workers: a
// thumbnail as a PNG, kept in a cache within its byte budget, and a frame's
// own straight RGBA samples for the frame view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/pipeline.h"
#include "view/cache.h"
#include "view/catalogue.h"

namespace view {

// A picture or why there is none.
struct Picture {
  enum class Kind { kOk, kNoPixels, kDamaged } kind = Kind::kOk;
  Blob bytes;                  // kOk: the PNG or the samples
  int64_t width = 0, height = 0;  // of what `bytes` holds
  std::string why;             // otherwise
};

class Pictures {
 public:
  // `threads`: the decoding workers (the processors, as a command uses);
  // `cache_bytes`: the thumbnails' budget.
  Pictures(size_t threads, size_t cache_bytes);

  // Frame `index` of `lib` (which exists in its index) scaled down, nearest
  // neighbour, to fit `box` x `box` pixels (a smaller frame as it is), as a PNG.
  Picture Thumbnail(const LibraryEntry& lib, int64_t index, int box);
  // The frame as width * height * 4 straight R, G, B, A bytes.
  Picture Pixels(const LibraryEntry& lib, int64_t index);

  const ByteCache& cache() const { return cache_; }
  size_t threads() const { return pool_.threads(); }

 private:
  // Runs `job` on a worker and waits for it.
  Picture OnWorker(std::function<Picture()> job);
  pipeline::WorkerPool pool_;
  ByteCache cache_;
};

// The size a `width` x `height` frame is shown at in a thumbnail of `box`.
void ThumbnailSize(int64_t width, int64_t height, int box, int64_t& out_w, int64_t& out_h);

}  // namespace view
