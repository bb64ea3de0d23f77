#include "canvas.h"

#include "base/arith.h"
#include "base/console.h"
#include "base/format.h"

namespace spritedump {

CanvasSize calcsize(const resource::LibFile& lib, int64_t start, int64_t count, bool debug) {
  sequence::CanvasMeter m;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t i = base::WrapAdd(start, j);
    if (i >= lib.GetTotal()) break;
    const resource::LibImage* f = lib.GetImage(i);
    if (f == nullptr || f->Empty()) continue;
    m.Add(i, *f);
  }
  if (debug) {
    auto d = [](const sequence::Tracked& t) { return static_cast<long long>(t.v); };
    auto a = [](const sequence::Tracked& t) { return static_cast<long long>(t.at); };
    base::Err(base::Format("坐标极值:x0=%lld@%lld, y0=%lld@%lld, x1=%lld@%lld, y1=%lld@%lld\n",
                           d(m.x0), a(m.x0), d(m.y0), a(m.y0), d(m.x1), a(m.x1), d(m.y1), a(m.y1)));
    base::Err(base::Format(
        "修正后图片大小为: W=%lld@%lld, H=%lld@%lld, 极值: w=%lld@%lld, h=%lld@%lld, "
        "xf=%lld@%lld, yf=%lld@%lld\n",
        d(m.W), a(m.W), d(m.H), a(m.H), d(m.w), a(m.w), d(m.h), a(m.h), d(m.xf), a(m.xf), d(m.yf),
        a(m.yf)));
  }
  return sequence::CanvasOf(m);
}

void PlaceFrame(image::DrawableImage& dst, const image::Image& frame_image, int64_t offset_x,
                int64_t offset_y, const CanvasSize& canvas) {
  const image::Rect target = dst.Bounds().Add({canvas.X(offset_x), canvas.Y(offset_y)});
  image::DrawSrc(dst, target, frame_image, {0, 0});
}

}  // namespace spritedump
