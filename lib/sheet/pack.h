// Places rectangles on as few and as small pages as it can: a max-rects
// packer (free space kept as the set of maximal empty rectangles, each new
// rectangle put where its top edge ends highest, then leftmost). The result
// depends only on the sizes given, never on memory addresses or timing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace sheet {

struct Size {
  int64_t w = 0, h = 0;
};

struct Placed {
  int64_t page = 0, x = 0, y = 0;
};

struct PackOptions {
  int64_t max_width = 4096, max_height = 4096;
  // Empty pixels kept between rectangles (not at the page's edges).
  int64_t padding = 0;
};

struct Packing {
  std::vector<Placed> at;     // one per rectangle, in the order given
  std::vector<Size> pages;    // each cropped to the rectangles on it
};

// Packs `sizes` (each at least 1 x 1). A rectangle larger than a page is the
// error "a frame of WxH does not fit on a page of MxN".
base::Result<Packing> Pack(const std::vector<Size>& sizes, const PackOptions& options);

}  // namespace sheet
