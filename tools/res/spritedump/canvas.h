// The canvas common to a range of frames: large enough for every frame at
// its drawing offset, always containing the anchor point.
#pragma once

#include <cstdint>

#include "library/library.h"
#include "image/image.h"
#include "sequence/canvas.h"

namespace spritedump {

using CanvasSize = sequence::Canvas;

// Examines the frames start .. start+count-1 that exist and are not empty
// (GetTotal() asked per index; indexes past the end are not examined). All
// extremes start at 0 and change only on strictly greater/smaller values.
// In debug mode prints the extremes with the indexes that set them on
// standard error.
CanvasSize calcsize(const library::LibFile& lib, int64_t start, int64_t count, bool debug);

// Copies `frame_image` onto `dst` with its top-left corner at
// (offset_x - xf, offset_y - yf), each pixel replacing the destination's.
void PlaceFrame(image::DrawableImage& dst, const image::Image& frame_image, int64_t offset_x,
                int64_t offset_y, const CanvasSize& canvas);

// The canvas of one frame as the encoders see it, without the canvas: reads
// exactly as a zuncolor::NewARGB8888 canvas of W x H with the frame placed on
// it by PlaceFrame (8-bit channels, the RGBA8 model, transparent black around
// the frame), but keeps no pixels of its own. Rows outside the frame are
// reported clear through RowSpan, so encoders need not build them.
class PlacedFrame final : public image::Image {
 public:
  PlacedFrame(const image::Image& frame_image, int64_t offset_x, int64_t offset_y, const CanvasSize& canvas);

  image::Rect Bounds() const override { return {0, 0, canvas_.W, canvas_.H}; }
  const image::ColorModel& Model() const override { return image::RGBA8Model(); }
  image::Color At(int64_t x, int64_t y) const override;
  void ReadRow16(int64_t y, image::RGBA16* out) const override;
  void ReadRow8(int64_t y, uint8_t* rgba) const override;
  bool Opaque() const override;
  void RowSpan(int64_t y, int64_t* lo, int64_t* hi) const override;

 private:
  const image::Image& frame_;
  CanvasSize canvas_;
  image::Rect shown_;  // the canvas pixels the frame covers
  image::Point from_;  // the frame's point shown at shown_'s minimum corner
};

}  // namespace spritedump
