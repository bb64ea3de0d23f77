#include "zuncolor/color_rgb555.h"

namespace zuncolor {
namespace {

class RGB555Type final : public image::ColorType {
 public:
  image::RGBA16 Expand(uint64_t bits) const override {
    return ColorRGB555{static_cast<uint16_t>(bits)}.RGBA();
  }
};

constinit const RGB555Type kType;

image::Color rgb555Model(image::Color c) {
  if (c.type() == &kType) return c;
  return ColorRGB555::FromRGBA(c.RGBA());
}

constinit const image::FuncModel kModel(rgb555Model);

}  // namespace

const image::ColorType& ColorRGB555::Type() { return kType; }

const image::ColorModel& RGB555Model() { return kModel; }

}  // namespace zuncolor
