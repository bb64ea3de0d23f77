// Colours as the modules exchange them: red, green, blue and alpha of 16 bits
// each, alpha-premultiplied, 0xffff fully opaque. A Color value carries its
// own type, so that a colour model can pass a colour of its own type through
// unchanged; any colour can be read as RGBA16.
#pragma once

#include <cstdint>

namespace image {

struct RGBA16 {
  uint16_t r, g, b, a;
  bool operator==(const RGBA16&) const = default;
};

// A kind of colour value: how its stored bits expand to RGBA16.
class ColorType {
 public:
  virtual ~ColorType() = default;
  virtual RGBA16 Expand(uint64_t bits) const = 0;
};

class Color {
 public:
  constexpr Color(const ColorType* type, uint64_t bits) : type_(type), bits_(bits) {}
  RGBA16 RGBA() const { return type_->Expand(bits_); }
  const ColorType* type() const { return type_; }
  uint64_t bits() const { return bits_; }
  bool operator==(const Color&) const = default;

 private:
  const ColorType* type_;
  uint64_t bits_;
};

// The standard 8-bit premultiplied RGBA colour: each channel c reads as c * 0x101.
const ColorType& RGBA8Type();

Color MakeRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
Color MakeRGBA16(RGBA16 c);

// Converts any colour into a colour of the model's type.
class ColorModel {
 public:
  virtual ~ColorModel() = default;
  virtual Color Convert(Color c) const = 0;
};

// The standard 8-bit RGBA model: keeps the high byte of each 16-bit channel.
const ColorModel& RGBA8Model();
const ColorModel& RGBA16Model();

// A colour model made from a conversion function.
class FuncModel : public ColorModel {
 public:
  using Fn = Color (*)(Color);
  explicit constexpr FuncModel(Fn fn) : fn_(fn) {}
  Color Convert(Color c) const override { return fn_(c); }

 private:
  Fn fn_;
};

}  // namespace image
