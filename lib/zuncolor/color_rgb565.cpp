#include "zuncolor/color_rgb565.h"

namespace zuncolor {
namespace {

class RGB565Type final : public image::ColorType {
 public:
  image::RGBA16 Expand(uint64_t bits) const override {
    return ColorRGB565{static_cast<uint16_t>(bits)}.RGBA();
  }
};

constinit const RGB565Type kType;

image::Color rgb565Model(image::Color c) {
  if (c.type() == &kType) return c;
  return ColorRGB565::FromRGBA(c.RGBA());
}

constinit const image::FuncModel kModel(rgb565Model);

}  // namespace

const image::ColorType& ColorRGB565::Type() { return kType; }

const image::ColorModel& RGB565Model() { return kModel; }

std::unique_ptr<ImageRGB565> ImageRGB565::NewWritable(image::Rect r) {
  auto img = std::make_unique<ImageRGB565>();
  img->AllocateOwned(r);
  return img;
}

}  // namespace zuncolor
