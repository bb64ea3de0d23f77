#include "sheet/page_view.h"

namespace sheet {

PageView::PageView(const Sheet& sheet, int64_t page)
    : position(sheet.frames.size(), -1), animated(sheet.frames.size(), false) {
  for (size_t k = 0; k < sheet.frames.size(); ++k)
    if (page < 0 || sheet.frames[k].page == page) {
      position[k] = static_cast<int64_t>(frames.size());
      frames.push_back(static_cast<int64_t>(k));
    }
  for (size_t a = 0; a < sheet.animations.size(); ++a) {
    std::vector<int64_t> here;
    for (int64_t k : sheet.animations[a].frames)
      if (position[static_cast<size_t>(k)] >= 0) here.push_back(k), animated[static_cast<size_t>(k)] = true;
    if (!here.empty()) animations.emplace_back(a, std::move(here));
  }
}

std::vector<int64_t> FrameDurations(const Sheet& sheet, const Delay& otherwise) {
  std::vector<int64_t> ms(sheet.frames.size(), -1);
  for (const Animation& a : sheet.animations)
    for (int64_t k : a.frames)
      if (ms[static_cast<size_t>(k)] < 0) ms[static_cast<size_t>(k)] = a.delay.Ms();
  for (int64_t& m : ms)
    if (m < 0) m = otherwise.Ms();
  return ms;
}

}  // namespace sheet
