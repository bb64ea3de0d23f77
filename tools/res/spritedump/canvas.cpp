#include "canvas.h"

#include <algorithm>

#include "base/arith.h"
#include "base/console.h"
#include "base/format.h"

namespace spritedump {

CanvasSize calcsize(const library::LibFile& lib, int64_t start, int64_t count, bool debug) {
  compose::CanvasMeter m;
  // Indexes below 0 (and below a negative total) hold no frame and end
  // nothing: start at the first index that can, however far away it is.
  const int64_t lowest = std::min<int64_t>(0, lib.GetTotal());
  int64_t first = 0;
  if (start < lowest) {
    const uint64_t gap = static_cast<uint64_t>(lowest) - static_cast<uint64_t>(start);
    first = gap >= static_cast<uint64_t>(std::max<int64_t>(count, 0)) ? count : static_cast<int64_t>(gap);
  }
  for (int64_t j = first; j < count; ++j) {
    const int64_t i = base::WrapAdd(start, j);
    if (i >= lib.GetTotal()) break;
    const library::LibImage* f = lib.GetImage(i);
    if (f == nullptr || f->Empty()) continue;
    m.Add(i, *f);
  }
  if (debug) {
    auto d = [](const compose::Tracked& t) { return static_cast<long long>(t.v); };
    auto a = [](const compose::Tracked& t) { return static_cast<long long>(t.at); };
    base::Err(base::Format("坐标极值:x0=%lld@%lld, y0=%lld@%lld, x1=%lld@%lld, y1=%lld@%lld\n",
                           d(m.x0), a(m.x0), d(m.y0), a(m.y0), d(m.x1), a(m.x1), d(m.y1), a(m.y1)));
    base::Err(base::Format(
        "修正后图片大小为: W=%lld@%lld, H=%lld@%lld, 极值: w=%lld@%lld, h=%lld@%lld, "
        "xf=%lld@%lld, yf=%lld@%lld\n",
        d(m.W), a(m.W), d(m.H), a(m.H), d(m.w), a(m.w), d(m.h), a(m.h), d(m.xf), a(m.xf), d(m.yf),
        a(m.yf)));
  }
  return compose::CanvasOf(m);
}

}  // namespace spritedump
