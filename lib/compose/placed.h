// A frame placed on a canvas, as lib/image sees pictures: drawn onto a
// canvas that exists, or read as a canvas that does not.
#pragma once

#include <cstdint>

#include "compose/compose.h"
#include "image/image.h"

namespace compose {

// Copies `frame_image` onto `dst` with its top-left corner at
// (offset_x - xf, offset_y - yf), each pixel replacing the destination's.
void PlaceFrame(image::DrawableImage& dst, const image::Image& frame_image, int64_t offset_x,
                int64_t offset_y, const Canvas& canvas);

// The canvas of one frame as the encoders see it, without the canvas: reads
// exactly as an 8-bit RGBA canvas of W x H with the frame placed on it by
// PlaceFrame (the RGBA8 model, transparent black around the frame), but
// keeps no pixels of its own. Rows outside the frame are reported clear
// through RowSpan, so encoders need not build them.
class PlacedFrame final : public image::Image {
 public:
  PlacedFrame(const image::Image& frame_image, int64_t offset_x, int64_t offset_y, const Canvas& canvas);

  image::Rect Bounds() const override { return {0, 0, canvas_.W, canvas_.H}; }
  const image::ColorModel& Model() const override { return image::RGBA8Model(); }
  image::Color At(int64_t x, int64_t y) const override;
  void ReadRow16(int64_t y, image::RGBA16* out) const override;
  void ReadRow8(int64_t y, uint8_t* rgba) const override;
  bool Opaque() const override;
  void RowSpan(int64_t y, int64_t* lo, int64_t* hi) const override;

 private:
  const image::Image& frame_;
  Canvas canvas_;
  image::Rect shown_;  // the canvas pixels the frame covers
  image::Point from_;  // the frame's point shown at shown_'s minimum corner
};

}  // namespace compose
