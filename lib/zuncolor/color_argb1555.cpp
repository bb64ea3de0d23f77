#include "zuncolor/color_argb1555.h"

namespace zuncolor {
namespace {

class ARGB1555Type final : public image::ColorType {
 public:
  image::RGBA16 Expand(uint64_t bits) const override {
    return ColorARGB1555{static_cast<uint16_t>(bits)}.RGBA();
  }
};

constinit const ARGB1555Type kType;

constinit const image::FuncModel kModel([](image::Color c) -> image::Color {
  if (c.type() == &kType) return c;
  return ColorARGB1555::FromRGBA(c.RGBA());
});

}  // namespace

const image::ColorType& ColorARGB1555::Type() { return kType; }

const image::ColorModel& ARGB1555Model() { return kModel; }

std::unique_ptr<ImageARGB1555> ImageARGB1555::NewWritable(image::Rect r) {
  auto img = std::make_unique<ImageARGB1555>();
  img->AllocateOwned(r);
  return img;
}

}  // namespace zuncolor
