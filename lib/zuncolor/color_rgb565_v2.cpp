#include "zuncolor/color_rgb565_v2.h"

namespace zuncolor {
namespace {

class RGB565v2Type final : public image::ColorType {
 public:
  image::RGBA16 Expand(uint64_t bits) const override {
    return ColorRGB565v2{static_cast<uint16_t>(bits)}.RGBA();
  }
};

constinit const RGB565v2Type kType;

image::Color rgb565Modelv2(image::Color c) {
  if (c.type() == &kType) return c;
  return ColorRGB565v2::FromRGBA(c.RGBA());
}

constinit const image::FuncModel kModel(rgb565Modelv2);

}  // namespace

const image::ColorType& ColorRGB565v2::Type() { return kType; }

const image::ColorModel& RGB565Modelv2() { return kModel; }

}  // namespace zuncolor
