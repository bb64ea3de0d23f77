// What the format writers share: the frames and animations of one page (or
// of the whole sheet) in the order they are described, and each frame's
// duration. Internal to lib/sheet.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sheet/sheet.h"

namespace sheet {

struct PageView {
  // The frames of page `page` (every frame for -1), in order.
  PageView(const Sheet& sheet, int64_t page);

  std::vector<int64_t> frames;
  std::vector<int64_t> position;  // per frame of the sheet: its place in `frames`, or -1
  std::vector<bool> animated;     // per frame of the sheet: in an animation on this page
  // The animations with frames on this page: the animation's number and its
  // frames here, in play order. An animation spread over pages (larger
  // than one) is on each of them with its part.
  std::vector<std::pair<size_t, std::vector<int64_t>>> animations;
};

// Per frame: the duration of the first animation that shows it, else that
// of `otherwise`, in milliseconds.
std::vector<int64_t> FrameDurations(const Sheet& sheet, const Delay& otherwise);

}  // namespace sheet
