// Places rectangles on as few and as small pages as it can: a max-rects
// packer (free space kept as the set of maximal empty rectangles, each new
// rectangle put where its top edge ends highest, then leftmost). The result
// depends only on the sizes and groups given, never on memory addresses or
// timing.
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
  // Empty pixels kept between the rectangles and the page's edges.
  int64_t border = 0;
  // Page widths and heights are powers of two (within the largest power of
  // two that the maximum allows).
  bool power_of_two = false;
};

// Rectangles that must share a page, as one flat list: group g holds
// members[starts[g]] to members[starts[g + 1] - 1] (rectangle numbers; a
// rectangle may be in several groups).
struct Groups {
  std::vector<int64_t> starts{0};
  std::vector<int64_t> members;
  size_t size() const { return starts.size() - 1; }
};

struct Packing {
  std::vector<Placed> at;     // one per rectangle: its first place, in the order given
  std::vector<Size> pages;    // each cropped to the rectangles on it (and its border)
  std::vector<int64_t> member_pages;  // per member of the groups: the page it lies on
  // The further places of rectangles that groups on several pages use.
  std::vector<std::pair<int64_t, Placed>> more;
};

// The largest page the options allow (the maximum, or its largest power of
// two), less the border on each side.
Size UsableArea(const PackOptions& options);

// Packs `sizes` (each at least 1 x 1), every rectangle on its own. A
// rectangle larger than a page is the error "a frame of WxH does not fit on
// a page of MxN".
base::Result<Packing> Pack(const std::vector<Size>& sizes, const PackOptions& options);

// The same with groups that must share a page (the frames of one
// animation): when everything does not fit on one page, a page takes whole
// groups only, and a rectangle that groups on several pages use is placed
// on each of them. A group larger than a page by itself is spread over
// pages. Every rectangle must be in a group.
base::Result<Packing> Pack(const std::vector<Size>& sizes, const Groups& groups, const PackOptions& options);

}  // namespace sheet
