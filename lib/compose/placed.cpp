#include "compose/placed.h"

#include <cstring>
#include <vector>

namespace compose {

void PlaceFrame(image::DrawableImage& dst, const image::Image& frame_image, int64_t offset_x,
                int64_t offset_y, const Canvas& canvas) {
  const image::Rect target = dst.Bounds().Add({canvas.X(offset_x), canvas.Y(offset_y)});
  image::DrawSrc(dst, target, frame_image, {0, 0});
}

PlacedFrame::PlacedFrame(const image::Image& frame_image, int64_t offset_x, int64_t offset_y,
                         const Canvas& canvas)
    : frame_(frame_image), canvas_(canvas) {
  // The clipping of DrawSrc: the canvas moved to the frame's place, cut to
  // the canvas and to the frame's bounds placed there.
  const image::Rect bounds = Bounds();
  const image::Point at{offset_x - canvas.xf, offset_y - canvas.yf};
  const image::Rect target = bounds.Add(at);
  const image::Rect fb = frame_image.Bounds();
  shown_ = target.Intersect(bounds).Intersect(fb.Add({target.x0 - fb.x0, target.y0 - fb.y0}));
  from_ = {fb.x0 + (shown_.x0 - target.x0), fb.y0 + (shown_.y0 - target.y0)};
}

image::Color PlacedFrame::At(int64_t x, int64_t y) const {
  if (!shown_.Contains(x, y)) return image::MakeRGBA8(0, 0, 0, 0);
  const image::RGBA16 c = frame_.At(from_.x + (x - shown_.x0), from_.y + (y - shown_.y0)).RGBA();
  return image::MakeRGBA8(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                          static_cast<uint8_t>(c.b >> 8), static_cast<uint8_t>(c.a >> 8));
}

void PlacedFrame::ReadRow8(int64_t y, uint8_t* rgba) const {
  const size_t w = static_cast<size_t>(canvas_.W);
  if (y < shown_.y0 || y >= shown_.y1) {
    std::memset(rgba, 0, 4 * w);
    return;
  }
  const image::Rect fb = frame_.Bounds();
  const size_t left = static_cast<size_t>(shown_.x0), n = static_cast<size_t>(shown_.Dx());
  std::memset(rgba, 0, 4 * left);
  std::memset(rgba + 4 * (left + n), 0, 4 * (w - left - n));
  const int64_t fy = from_.y + (y - shown_.y0);
  if (from_.x == fb.x0 && shown_.Dx() == fb.Dx()) {
    // The frame's whole row is shown: it lands in place.
    frame_.ReadRow8(fy, rgba + 4 * left);
    return;
  }
  thread_local std::vector<uint8_t> row;
  row.resize(4 * static_cast<size_t>(fb.Dx()));
  frame_.ReadRow8(fy, row.data());
  std::memcpy(rgba + 4 * left, row.data() + 4 * (from_.x - fb.x0), 4 * n);
}

void PlacedFrame::ReadRow16(int64_t y, image::RGBA16* out) const {
  const size_t w = static_cast<size_t>(canvas_.W);
  thread_local std::vector<uint8_t> row;
  row.resize(4 * w);
  ReadRow8(y, row.data());
  for (size_t x = 0; x < w; ++x)
    out[x] = {static_cast<uint16_t>(row[4 * x] * 0x101), static_cast<uint16_t>(row[4 * x + 1] * 0x101),
              static_cast<uint16_t>(row[4 * x + 2] * 0x101), static_cast<uint16_t>(row[4 * x + 3] * 0x101)};
}

bool PlacedFrame::Opaque() const {
  if (shown_ != Bounds()) return shown_.Empty() && Bounds().Empty();
  const image::Rect fb = frame_.Bounds();
  if (from_.x == fb.x0 && from_.y == fb.y0 && shown_.Dx() == fb.Dx() && shown_.Dy() == fb.Dy())
    return frame_.Opaque();
  std::vector<uint8_t> row(4 * static_cast<size_t>(canvas_.W));
  for (int64_t y = shown_.y0; y < shown_.y1; ++y) {
    ReadRow8(y, row.data());
    for (size_t x = 0; x < row.size(); x += 4)
      if (row[x + 3] != 0xff) return false;
  }
  return true;
}

void PlacedFrame::RowSpan(int64_t y, int64_t* lo, int64_t* hi) const {
  if (y < shown_.y0 || y >= shown_.y1) {
    *lo = *hi = 0;
    return;
  }
  *lo = shown_.x0;
  *hi = shown_.x1;
}

}  // namespace compose
