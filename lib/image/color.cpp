#include "image/color.h"

namespace image {
namespace {

class RGBA8T final : public ColorType {
 public:
  RGBA16 Expand(uint64_t v) const override {
    auto c = [&](int shift) { return static_cast<uint16_t>(((v >> shift) & 0xFF) * 0x101); };
    return {c(0), c(8), c(16), c(24)};
  }
};

class RGBA16T final : public ColorType {
 public:
  RGBA16 Expand(uint64_t v) const override {
    return {static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16),
            static_cast<uint16_t>(v >> 32), static_cast<uint16_t>(v >> 48)};
  }
};

const RGBA8T kRGBA8;
const RGBA16T kRGBA16;

Color ToRGBA8(Color c) {
  if (c.type() == &kRGBA8) return c;
  RGBA16 v = c.RGBA();
  return MakeRGBA8(static_cast<uint8_t>(v.r >> 8), static_cast<uint8_t>(v.g >> 8),
                   static_cast<uint8_t>(v.b >> 8), static_cast<uint8_t>(v.a >> 8));
}

Color ToRGBA16(Color c) {
  if (c.type() == &kRGBA16) return c;
  return MakeRGBA16(c.RGBA());
}

const FuncModel kRGBA8Model(ToRGBA8);
const FuncModel kRGBA16Model(ToRGBA16);

}  // namespace

const ColorType& RGBA8Type() { return kRGBA8; }

Color MakeRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Color(&kRGBA8, uint64_t{r} | uint64_t{g} << 8 | uint64_t{b} << 16 | uint64_t{a} << 24);
}

Color MakeRGBA16(RGBA16 c) {
  return Color(&kRGBA16, uint64_t{c.r} | uint64_t{c.g} << 16 | uint64_t{c.b} << 32 |
                             uint64_t{c.a} << 48);
}

const ColorModel& RGBA8Model() { return kRGBA8Model; }
const ColorModel& RGBA16Model() { return kRGBA16Model; }

}  // namespace image
