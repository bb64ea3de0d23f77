#include "canvas.h"

#include "base/arith.h"
#include "base/console.h"
#include "base/format.h"

namespace spritedump {
namespace {

struct Tracked {
  int64_t v = 0, at = 0;
  void Less(int64_t x, int64_t i) {
    if (x < v) v = x, at = i;
  }
  void More(int64_t x, int64_t i) {
    if (x > v) v = x, at = i;
  }
};

}  // namespace

CanvasSize calcsize(const resource::LibFile& lib, int64_t start, int64_t count, bool debug) {
  Tracked x0, x1, y0, y1, W, H, w, h, xf, yf;
  for (int64_t j = 0; j < count; ++j) {
    const int64_t i = base::WrapAdd(start, j);
    if (i >= lib.GetTotal()) break;
    const resource::LibImage* f = lib.GetImage(i);
    if (f == nullptr || f->Empty()) continue;
    x0.Less(f->GetOffsetX(), i);
    x1.More(f->GetOffsetX() + f->GetWidth(), i);
    y0.Less(f->GetOffsetY(), i);
    y1.More(f->GetOffsetY() + f->GetHeight(), i);
    W.More(x1.v - x0.v, i);
    H.More(y1.v - y0.v, i);
    w.More(f->GetWidth(), i);
    h.More(f->GetHeight(), i);
    xf.Less(f->GetOffsetX(), i);
    yf.Less(f->GetOffsetY(), i);
  }
  if (debug) {
    auto d = [](const Tracked& t) { return static_cast<long long>(t.v); };
    auto a = [](const Tracked& t) { return static_cast<long long>(t.at); };
    base::Err(base::Format("坐标极值:x0=%lld@%lld, y0=%lld@%lld, x1=%lld@%lld, y1=%lld@%lld\n",
                           d(x0), a(x0), d(y0), a(y0), d(x1), a(x1), d(y1), a(y1)));
    base::Err(base::Format(
        "修正后图片大小为: W=%lld@%lld, H=%lld@%lld, 极值: w=%lld@%lld, h=%lld@%lld, "
        "xf=%lld@%lld, yf=%lld@%lld\n",
        d(W), a(W), d(H), a(H), d(w), a(w), d(h), a(h), d(xf), a(xf), d(yf), a(yf)));
  }
  return {W.v, H.v, xf.v, yf.v};
}

void PlaceFrame(image::DrawableImage& dst, const image::Image& frame_image, int64_t offset_x,
                int64_t offset_y, const CanvasSize& canvas) {
  const image::Rect target = dst.Bounds().Add({offset_x - canvas.xf, offset_y - canvas.yf});
  image::DrawSrc(dst, target, frame_image, {0, 0});
}

}  // namespace spritedump
