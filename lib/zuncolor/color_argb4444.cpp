#include "zuncolor/color_argb4444.h"

namespace zuncolor {
namespace {

class ARGB4444Type final : public image::ColorType {
 public:
  image::RGBA16 Expand(uint64_t bits) const override {
    return ColorARGB4444{static_cast<uint16_t>(bits)}.RGBA();
  }
};

constinit const ARGB4444Type kType;

constinit const image::FuncModel kModel([](image::Color c) -> image::Color {
  if (c.type() == &kType) return c;
  return ColorARGB4444::FromRGBA(c.RGBA());
});

}  // namespace

const image::ColorType& ColorARGB4444::Type() { return kType; }

const image::ColorModel& ARGB4444Model() { return kModel; }

}  // namespace zuncolor
