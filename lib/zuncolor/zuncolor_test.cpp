#include "zuncolor/zuncolor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace image {
void PrintTo(const RGBA16& c, std::ostream* os) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "(%#06x, %#06x, %#06x, %#06x)", c.r, c.g, c.b, c.a);
  *os << buf;
}
}  // namespace image

namespace zuncolor {
namespace {

using image::RGBA16;

// A read-only view of exactly these bytes, so that AddressSanitizer sees any
// read past their end.
base::ByteView Bytes(const std::vector<uint8_t>& v) {
  uint8_t* w = nullptr;
  base::ByteView view = base::ByteView::Allocate(v.size(), &w);
  std::copy(v.begin(), v.end(), w);
  return view;
}

std::vector<uint8_t> Contents(const base::ByteView& v) {
  return std::vector<uint8_t>(v.data(), v.data() + v.size());
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#06x", v);
  return buf;
}

// ---- Colour types -----------------------------------------------------------

struct ExpandCase {
  uint16_t pixel;
  RGBA16 want;
};

// Checks the struct's own expansion and the one seen through image::Color,
// which is how encoders and the drawing operation read it.
template <class C>
void CheckExpansions(const std::vector<ExpandCase>& cases) {
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(Hex(c.pixel));
    EXPECT_EQ(C{c.pixel}.RGBA(), c.want);
    image::Color color = C{c.pixel};
    EXPECT_EQ(color.type(), &C::Type());
    EXPECT_EQ(color.RGBA(), c.want);
  }
}

TEST(ColorTypes, RGB565MovesFieldsAndKeysBlack) {
  CheckExpansions<ColorRGB565>({
      {0x0000, {0, 0, 0, 0}},
      {0x0001, {0, 0, 0x0800, 0xffff}},
      {0xffff, {0xf800, 0xfc00, 0xf800, 0xffff}},
      {0x07e0, {0, 0xfc00, 0, 0xffff}},
      {0xf800, {0xf800, 0, 0, 0xffff}},
      {0x001f, {0, 0, 0xf800, 0xffff}},
      {0x0020, {0, 0x0400, 0, 0xffff}},
  });
}

TEST(ColorTypes, RGB565v2RepeatsBitsAndIsAlwaysOpaque) {
  CheckExpansions<ColorRGB565v2>({
      {0x0000, {0, 0, 0, 0xffff}},
      {0xffff, {0xffff, 0xffff, 0xffff, 0xffff}},
      {0x8410, {0x8421, 0x8208, 0x8421, 0xffff}},
      {0x0821, {0x0842, 0x0410, 0x0842, 0xffff}},  // every field 1
      {0x07e0, {0, 0xffff, 0, 0xffff}},
  });
}

TEST(ColorTypes, RGB555RepeatsBitsAndIgnoresBit15) {
  CheckExpansions<ColorRGB555>({
      {0x7fff, {0xffff, 0xffff, 0xffff, 0xffff}},
      {0xffff, {0xffff, 0xffff, 0xffff, 0xffff}},
      {0x03e0, {0, 0xffff, 0, 0xffff}},
      {0x8000, {0, 0, 0, 0xffff}},
      {0x0000, {0, 0, 0, 0xffff}},
      {0x0421, {0x0842, 0x0842, 0x0842, 0xffff}},  // every field 1
      {0x4000, {0x8421, 0, 0, 0xffff}},            // red 16
  });
}

TEST(ColorTypes, ARGB1555AlphaBitDecides) {
  CheckExpansions<ColorARGB1555>({
      {0x7fff, {0, 0, 0, 0}},
      {0x1f00, {0, 0, 0, 0}},
      {0x8000, {0, 0, 0, 0xffff}},
      {0xffff, {0xf800, 0xf800, 0xf800, 0xffff}},
      {0xfc00, {0xf800, 0, 0, 0xffff}},
      {0x83e0, {0, 0xf800, 0, 0xffff}},
      {0x8421, {0x0800, 0x0800, 0x0800, 0xffff}},
  });
}

TEST(ColorTypes, ARGB4444RepeatsBitsWithColourCappedAtAlpha) {
  CheckExpansions<ColorARGB4444>({
      {0xffff, {0xffff, 0xffff, 0xffff, 0xffff}},
      {0xf000, {0, 0, 0, 0xffff}},
      {0x0000, {0, 0, 0, 0}},
      {0x0fff, {0, 0, 0, 0}},  // colour without alpha is no valid premultiplied value
      {0x8421, {0x4444, 0x2222, 0x1111, 0x8888}},
      {0x8fff, {0x8888, 0x8888, 0x8888, 0x8888}},
      {0xf800, {0x8888, 0, 0, 0xffff}},
  });
}

// Encoders and palette matching rely on premultiplied values.
TEST(ColorTypes, NoChannelExceedsAlpha) {
  for (uint32_t p = 0; p <= 0xffff; ++p) {
    const uint16_t v = static_cast<uint16_t>(p);
    for (RGBA16 c : {ColorRGB565{v}.RGBA(), ColorRGB565v2{v}.RGBA(), ColorRGB555{v}.RGBA(),
                     ColorARGB1555{v}.RGBA(), ColorARGB4444{v}.RGBA()}) {
      ASSERT_LE(c.r, c.a) << Hex(p);
      ASSERT_LE(c.g, c.a) << Hex(p);
      ASSERT_LE(c.b, c.a) << Hex(p);
    }
  }
}

TEST(ColorTypes, FromRecognisesOnlyItsOwnType) {
  image::Color rgb565 = ColorRGB565{0x1234};
  ASSERT_TRUE(ColorRGB565::From(rgb565).has_value());
  EXPECT_EQ(ColorRGB565::From(rgb565)->Pixel, 0x1234);
  // Same layout, other type.
  EXPECT_FALSE(ColorRGB565v2::From(rgb565).has_value());
  EXPECT_FALSE(ColorARGB1555::From(rgb565).has_value());
  EXPECT_FALSE(ColorRGB565::From(image::MakeRGBA8(0x12, 0x34, 0x56, 0xFF)).has_value());
  EXPECT_FALSE(ColorRGB565::From(image::MakeRGBA16({0, 0, 0, 0})).has_value());
}

// ---- Colour models ----------------------------------------------------------

struct ModelCase {
  const char* name;
  const image::ColorModel& model;
  const image::ColorType& type;
  image::Color in;
  uint16_t want;
};

TEST(ColorModels, TruncatingConversion) {
  const image::Color white = image::MakeRGBA16({0xffff, 0xffff, 0xffff, 0xffff});
  const image::Color grey = image::MakeRGBA16({0x7fff, 0x7fff, 0x7fff, 0xffff});
  const image::Color clear = image::MakeRGBA8(0, 0, 0, 0);
  const image::Color half_red = image::MakeRGBA16({0x7fff, 0, 0, 0x7fff});
  const ModelCase cases[] = {
      {"565 white", RGB565Model(), ColorRGB565::Type(), white, 0xffff},
      {"565 grey", RGB565Model(), ColorRGB565::Type(), grey, 0x7bef},
      {"565 clear", RGB565Model(), ColorRGB565::Type(), clear, 0x0000},
      {"565 half red keeps darkened channel", RGB565Model(), ColorRGB565::Type(), half_red, 0x7800},
      {"565 from v2", RGB565Model(), ColorRGB565::Type(), ColorRGB565v2{0xffff}, 0xffff},
      {"565 8-bit", RGB565Model(), ColorRGB565::Type(), image::MakeRGBA8(0xF8, 0xFC, 0xF8, 0xFF),
       0xffff},
      {"565v2 white", RGB565Modelv2(), ColorRGB565v2::Type(), white, 0xffff},
      {"565v2 grey", RGB565Modelv2(), ColorRGB565v2::Type(), grey, 0x7bef},
      {"565v2 from 565", RGB565Modelv2(), ColorRGB565v2::Type(), ColorRGB565{0x07e0}, 0x07e0},
      {"555 white", RGB555Model(), ColorRGB555::Type(), white, 0x7fff},
      {"555 grey", RGB555Model(), ColorRGB555::Type(), grey, 0x3def},
      {"555 clear", RGB555Model(), ColorRGB555::Type(), clear, 0x0000},
      {"4444 white", ARGB4444Model(), ColorARGB4444::Type(), white, 0xffff},
      {"4444 half red", ARGB4444Model(), ColorARGB4444::Type(), half_red, 0x7700},
      {"4444 clear", ARGB4444Model(), ColorARGB4444::Type(), clear, 0x0000},
      {"1555 white", ARGB1555Model(), ColorARGB1555::Type(), white, 0xffff},
      {"1555 half red", ARGB1555Model(), ColorARGB1555::Type(), half_red, 0x3c00},
      {"1555 alpha 0x8000", ARGB1555Model(), ColorARGB1555::Type(),
       image::MakeRGBA16({0, 0, 0, 0x8000}), 0x8000},
      {"1555 alpha 0x7fff", ARGB1555Model(), ColorARGB1555::Type(),
       image::MakeRGBA16({0, 0, 0, 0x7fff}), 0x0000},
      {"1555 from 565 red", ARGB1555Model(), ColorARGB1555::Type(), ColorRGB565{0xf800}, 0xfc00},
      {"1555 from 565 key", ARGB1555Model(), ColorARGB1555::Type(), ColorRGB565{0x0000}, 0x0000},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    image::Color got = c.model.Convert(c.in);
    EXPECT_EQ(got.type(), &c.type);
    EXPECT_EQ(got.bits(), c.want) << Hex(static_cast<uint32_t>(got.bits()));
  }
}

// A colour of the model's own type is returned as it is, even where a trip
// through RGBA would change it.
TEST(ColorModels, OwnTypePassesUnchanged) {
  const ModelCase cases[] = {
      {"1555 transparent keeps colour bits", ARGB1555Model(), ColorARGB1555::Type(),
       ColorARGB1555{0x7fff}, 0x7fff},
      {"555 keeps bit 15", RGB555Model(), ColorRGB555::Type(), ColorRGB555{0xffff}, 0xffff},
      {"4444 keeps colour above alpha", ARGB4444Model(), ColorARGB4444::Type(),
       ColorARGB4444{0x0fff}, 0x0fff},
      {"565", RGB565Model(), ColorRGB565::Type(), ColorRGB565{0x1234}, 0x1234},
      {"565v2", RGB565Modelv2(), ColorRGB565v2::Type(), ColorRGB565v2{0x0000}, 0x0000},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    image::Color got = c.model.Convert(c.in);
    EXPECT_EQ(got, c.in);
    EXPECT_EQ(got.type(), &c.type);
    EXPECT_EQ(got.bits(), c.want);
  }
}

// Expanding a pixel and converting it back (as a colour of another type, so
// the conversion really runs) gives the pixel again: the expansions keep
// every field in the top bits.
TEST(ColorModels, RoundTripThroughRGBA) {
  for (uint32_t p = 0; p <= 0xffff; ++p) {
    const uint16_t v = static_cast<uint16_t>(p);
    ASSERT_EQ(RGB565Model().Convert(image::MakeRGBA16(ColorRGB565{v}.RGBA())).bits(), v) << Hex(p);
    ASSERT_EQ(RGB565Modelv2().Convert(image::MakeRGBA16(ColorRGB565v2{v}.RGBA())).bits(), v)
        << Hex(p);
    ASSERT_EQ(RGB555Model().Convert(image::MakeRGBA16(ColorRGB555{v}.RGBA())).bits(), p & 0x7fff)
        << Hex(p);
    const uint32_t a = p >> 12;
    if ((p >> 8 & 0xf) <= a && (p >> 4 & 0xf) <= a && (p & 0xf) <= a) {
      ASSERT_EQ(ARGB4444Model().Convert(image::MakeRGBA16(ColorARGB4444{v}.RGBA())).bits(), v)
          << Hex(p);
    }
    if (p & 0x8000) {
      ASSERT_EQ(ARGB1555Model().Convert(image::MakeRGBA16(ColorARGB1555{v}.RGBA())).bits(), v)
          << Hex(p);
    }
  }
}

// ---- 16-bit pixel buffers ---------------------------------------------------

TEST(Buffers16, ByteOrder) {
  ImageRGB565 rgb(Bytes({0x1F, 0x00}), 2, {0, 0, 1, 1});
  image::Color c = rgb.At(0, 0);
  ASSERT_TRUE(ColorRGB565::From(c).has_value());
  EXPECT_EQ(ColorRGB565::From(c)->Pixel, 0x001F);
  EXPECT_EQ(c.RGBA(), (RGBA16{0, 0, 0xf800, 0xffff}));

  ImageARGB1555 argb(Bytes({0x1F, 0x00}), 2, {0, 0, 1, 1});
  c = argb.At(0, 0);
  ASSERT_TRUE(ColorARGB1555::From(c).has_value());
  EXPECT_EQ(ColorARGB1555::From(c)->Pixel, 0x1F00);
  EXPECT_EQ(c.RGBA(), (RGBA16{0, 0, 0, 0}));

  // Fields filled directly, the way a reader builds its buffers.
  ImageARGB1555 direct;
  direct.Pix = Bytes({0x00, 0x00, 0xFC, 0x00});
  direct.Stride = 4;
  direct.Rect = {0, 0, 2, 1};
  EXPECT_EQ(direct.At(1, 0).RGBA(), (RGBA16{0xf800, 0, 0, 0xffff}));
}

TEST(Buffers16, ModelsAndBounds) {
  ImageRGB565 rgb(Bytes({}), 0, {1, 2, 3, 4});
  ImageARGB1555 argb(Bytes({}), 0, {5, 6, 7, 8});
  EXPECT_EQ(&rgb.Model(), &RGB565Model());
  EXPECT_EQ(&rgb.ColorModel(), &RGB565Model());
  EXPECT_EQ(&argb.Model(), &ARGB1555Model());
  EXPECT_EQ(&argb.ColorModel(), &ARGB1555Model());
  EXPECT_EQ(rgb.Bounds(), (image::Rect{1, 2, 3, 4}));
  EXPECT_EQ(argb.Bounds(), (image::Rect{5, 6, 7, 8}));
}

TEST(Buffers16, PixOffsetIsRelativeToMinCorner) {
  struct Case {
    int64_t x, y, want;
  };
  const Case cases[] = {{10, 20, 0}, {11, 20, 2}, {10, 21, 4}, {11, 21, 6}, {12, 22, 12}};
  ImageRGB565 rgb(Bytes({}), 4, {10, 20, 12, 22});
  ImageARGB1555 argb(Bytes({}), 4, {10, 20, 12, 22});
  for (const Case& c : cases) {
    EXPECT_EQ(rgb.PixOffset(c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(argb.PixOffset(c.x, c.y), c.want) << c.x << "," << c.y;
  }
  const std::vector<uint8_t> pix = {0x01, 0x80, 0x02, 0x80, 0x03, 0x80, 0x1F, 0x80};
  ImageRGB565 view(Bytes(pix), 4, {10, 20, 12, 22});
  EXPECT_EQ(ColorRGB565::From(view.At(11, 21))->Pixel, 0x801F);
  EXPECT_EQ(ColorRGB565::From(view.At(10, 20))->Pixel, 0x8001);
}

// The four neighbours of a 2x2 rectangle at (10, 20).
const image::Point kOutside[] = {{9, 20}, {12, 20}, {10, 19}, {10, 22}, {12, 22}, {9, 19}};

template <class Img, class C>
void CheckOutside() {
  auto img = Img::NewWritable({10, 20, 12, 22});
  for (int64_t y = 20; y < 22; ++y)
    for (int64_t x = 10; x < 12; ++x) img->Set(x, y, C{0xffff});
  const std::vector<uint8_t> before = Contents(img->Pix);
  ASSERT_EQ(before, std::vector<uint8_t>(8, 0xFF));
  for (image::Point p : kOutside) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    image::Color c = img->At(p.x, p.y);
    ASSERT_TRUE(C::From(c).has_value());
    EXPECT_EQ(C::From(c)->Pixel, 0);
    EXPECT_EQ(c.RGBA(), (RGBA16{0, 0, 0, 0}));
    img->Set(p.x, p.y, image::MakeRGBA8(0, 0, 0, 0));
    EXPECT_EQ(Contents(img->Pix), before);
  }
}

TEST(Buffers16, OutsideTheRectangle) {
  CheckOutside<ImageRGB565, ColorRGB565>();
  CheckOutside<ImageARGB1555, ColorARGB1555>();
}

struct SetCase {
  const char* name;
  image::Color in;
  std::vector<uint8_t> rgb565_bytes;
  std::vector<uint8_t> argb1555_bytes;
};

TEST(Buffers16, SetWritesInOwnByteOrder) {
  const SetCase cases[] = {
      {"opaque white", image::MakeRGBA8(0xFF, 0xFF, 0xFF, 0xFF), {0xFF, 0xFF}, {0xFF, 0xFF}},
      {"transparent", image::MakeRGBA8(0, 0, 0, 0), {0x00, 0x00}, {0x00, 0x00}},
      {"half red", image::MakeRGBA16({0x7fff, 0, 0, 0x7fff}), {0x00, 0x78}, {0x3C, 0x00}},
      {"opaque red", image::MakeRGBA8(0xFF, 0, 0, 0xFF), {0x00, 0xF8}, {0xFC, 0x00}},
      {"565 pass-through", ColorRGB565{0x1234}, {0x34, 0x12}, {0x89, 0x14}},
      {"1555 pass-through", ColorARGB1555{0x7fff}, {0x00, 0x00}, {0x7F, 0xFF}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto rgb = ImageRGB565::NewWritable({3, 4, 4, 5});
    rgb->Set(3, 4, c.in);
    EXPECT_EQ(Contents(rgb->Pix), c.rgb565_bytes);
    auto argb = ImageARGB1555::NewWritable({3, 4, 4, 5});
    argb->Set(3, 4, c.in);
    EXPECT_EQ(Contents(argb->Pix), c.argb1555_bytes);
  }
}

TEST(Buffers16, ViewsAreReadOnly) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
  ImageRGB565 rgb(Bytes(bytes), 4, {0, 0, 2, 1});
  ImageARGB1555 argb(Bytes(bytes), 4, {0, 0, 2, 1});
  const RGBA16 white[2] = {{0xffff, 0xffff, 0xffff, 0xffff}, {0xffff, 0xffff, 0xffff, 0xffff}};
  rgb.Set(0, 0, image::MakeRGBA8(0xFF, 0xFF, 0xFF, 0xFF));
  rgb.WriteRow16(0, 0, white, 2);
  argb.Set(1, 0, image::MakeRGBA8(0xFF, 0xFF, 0xFF, 0xFF));
  argb.WriteRow16(0, 0, white, 2);
  EXPECT_EQ(Contents(rgb.Pix), bytes);
  EXPECT_EQ(Contents(argb.Pix), bytes);
}

// Stored data shorter than the frame: missing pixels read as Pixel 0 and no
// byte past the end is touched (AddressSanitizer would see it).
TEST(Buffers16, ShortPixReadsAsPixelZero) {
  // 3x2 pixels need 12 bytes; 7 hold three pixels and half of the fourth.
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ImageRGB565 rgb(Bytes(bytes), 6, {0, 0, 3, 2});
  ImageARGB1555 argb(Bytes(bytes), 6, {0, 0, 3, 2});
  const image::Image* images[] = {&rgb, &argb};
  for (const image::Image* img : images) {
    for (int64_t x = 0; x < 3; ++x) {
      EXPECT_EQ(img->At(x, 0).RGBA().a, 0xffff) << x;
      EXPECT_EQ(img->At(x, 1).RGBA(), (RGBA16{0, 0, 0, 0})) << x;
    }
    RGBA16 row[3];
    img->ReadRow16(1, row);
    for (const RGBA16& c : row) EXPECT_EQ(c, (RGBA16{0, 0, 0, 0}));
    uint8_t row8[12];
    std::fill(std::begin(row8), std::end(row8), 0xAA);
    img->ReadRow8(1, row8);
    EXPECT_EQ(std::vector<uint8_t>(row8, row8 + 12), std::vector<uint8_t>(12, 0));
    EXPECT_FALSE(img->Opaque());
  }
  EXPECT_EQ(ColorRGB565::From(rgb.At(0, 1))->Pixel, 0);
  EXPECT_EQ(ColorARGB1555::From(argb.At(0, 1))->Pixel, 0);

  // No bytes at all, and a stride that points rows far past the end.
  ImageRGB565 empty(Bytes({}), 6, {0, 0, 3, 2});
  EXPECT_EQ(empty.At(0, 0).RGBA(), (RGBA16{0, 0, 0, 0}));
  ImageARGB1555 wild(Bytes(bytes), int64_t{1} << 62, {0, 0, 3, 4});
  RGBA16 row[3];
  wild.ReadRow16(3, row);
  EXPECT_EQ(row[0], (RGBA16{0, 0, 0, 0}));
  EXPECT_EQ(wild.At(2, 3).RGBA(), (RGBA16{0, 0, 0, 0}));
  EXPECT_EQ(wild.At(2, 0).RGBA().a, 0xffff);
}

// ---- Row methods agree with At and Set --------------------------------------

// Bounds away from the origin and a stride with padding, so that the row
// methods' addressing has to match PixOffset.
constexpr image::Rect kRowRect{-3, 5, 14, 9};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, bool opaque16) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  if (opaque16)  // alpha bit set (ARGB1555, big-endian) and never 0 (RGB565)
    for (size_t i = 0; i < n; i += 2) v[i] |= 0x80;
  return v;
}

void CheckRowsAgreeWithAt(const image::Image& img) {
  const image::Rect b = img.Bounds();
  const size_t w = static_cast<size_t>(b.Dx());
  bool opaque = true;
  for (int64_t y = b.y0; y < b.y1; ++y) {
    std::vector<RGBA16> row16(w);
    std::vector<uint8_t> row8(4 * w);
    img.ReadRow16(y, row16.data());
    img.ReadRow8(y, row8.data());
    for (size_t i = 0; i < w; ++i) {
      const RGBA16 want = img.At(b.x0 + static_cast<int64_t>(i), y).RGBA();
      ASSERT_EQ(row16[i], want) << i << "," << y;
      ASSERT_EQ(row8[4 * i + 0], want.r >> 8);
      ASSERT_EQ(row8[4 * i + 1], want.g >> 8);
      ASSERT_EQ(row8[4 * i + 2], want.b >> 8);
      ASSERT_EQ(row8[4 * i + 3], want.a >> 8);
      opaque = opaque && want.a == 0xffff;
    }
  }
  EXPECT_EQ(img.Opaque(), opaque);
}

TEST(RowMethods, ReadRowsAgreeWithAt) {
  const int64_t w = kRowRect.Dx(), h = kRowRect.Dy();
  for (bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "opaque" : "mixed");
    const int64_t stride16 = 2 * w + 6;
    const auto bytes16 = RandomBytes(static_cast<size_t>(stride16 * h), 7, opaque);
    // Full buffers, and buffers cut short in the middle of a row.
    for (size_t len : {bytes16.size(), bytes16.size() - 2 * w - 9}) {
      const std::vector<uint8_t> part(bytes16.begin(), bytes16.begin() + static_cast<long>(len));
      CheckRowsAgreeWithAt(ImageRGB565(Bytes(part), stride16, kRowRect));
      CheckRowsAgreeWithAt(ImageARGB1555(Bytes(part), stride16, kRowRect));
    }
    auto canvas = NewARGB8888(kRowRect);
    std::mt19937 rng(11);
    for (uint8_t& b : canvas->Pix) b = static_cast<uint8_t>(rng());
    if (opaque)
      for (size_t i = 3; i < canvas->Pix.size(); i += 4) canvas->Pix[i] = 0xFF;
    CheckRowsAgreeWithAt(*canvas);
  }
}

// WriteRow16, which the drawing operation uses, stores what Set would.
template <class Img>
void CheckWriteRowAgreesWithSet(Img& by_row, Img& by_set) {
  const image::Rect b = by_row.Bounds();
  std::mt19937 rng(3);
  std::vector<RGBA16> row(static_cast<size_t>(b.Dx()));
  for (int64_t y = b.y0; y < b.y1; ++y) {
    for (RGBA16& c : row) {
      const uint16_t a = static_cast<uint16_t>(rng());
      c = {static_cast<uint16_t>(rng() % (a + 1u)), static_cast<uint16_t>(rng() % (a + 1u)),
           static_cast<uint16_t>(rng() % (a + 1u)), a};
    }
    // A span that starts inside the row and one that sticks out on both sides.
    by_row.WriteRow16(b.x0 + 1, y, row.data(), b.Dx() - 1);
    by_row.WriteRow16(b.x0 - 2, y, row.data(), 1);
    for (int64_t i = 0; i + 1 < b.Dx(); ++i) by_set.Set(b.x0 + 1 + i, y, image::MakeRGBA16(row[i]));
  }
  std::vector<RGBA16> wide(static_cast<size_t>(b.Dx() + 4), RGBA16{0xffff, 0, 0, 0xffff});
  by_row.WriteRow16(b.x0 - 2, b.y0, wide.data(), b.Dx() + 4);
  for (int64_t x = b.x0; x < b.x1; ++x) by_set.Set(x, b.y0, image::MakeRGBA16(wide[0]));
  by_row.WriteRow16(b.x0, b.y1, wide.data(), b.Dx());  // below the rectangle: nothing
}

TEST(RowMethods, WriteRow16AgreesWithSet) {
  {
    auto a = ImageRGB565::NewWritable(kRowRect), b = ImageRGB565::NewWritable(kRowRect);
    CheckWriteRowAgreesWithSet(*a, *b);
    EXPECT_EQ(Contents(a->Pix), Contents(b->Pix));
  }
  {
    auto a = ImageARGB1555::NewWritable(kRowRect), b = ImageARGB1555::NewWritable(kRowRect);
    CheckWriteRowAgreesWithSet(*a, *b);
    EXPECT_EQ(Contents(a->Pix), Contents(b->Pix));
  }
  {
    auto a = NewARGB8888(kRowRect), b = NewARGB8888(kRowRect);
    CheckWriteRowAgreesWithSet(*a, *b);
    EXPECT_EQ(a->Pix, b->Pix);
  }
}

TEST(RowMethods, DrawSrcOfA565FrameOntoTheCanvas) {
  ImageRGB565 frame(Bytes({0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0x1F, 0x00}), 4, {0, 0, 2, 2});
  auto canvas = NewARGB8888({0, 0, 3, 2});
  image::DrawSrc(*canvas, {1, 0, 3, 2}, frame, {0, 0});
  const std::vector<uint8_t> want = {
      0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 0, 0, 0xF8, 0xFF,
      0, 0, 0, 0, /**/ 0xF8, 0xFC, 0xF8, 0xFF, /**/ 0xF8, 0, 0, 0xFF,
  };
  EXPECT_EQ(canvas->Pix, want);
}

// ---- 32-bit canvas ----------------------------------------------------------

TEST(ImageARGB8888, NewIsZeroFilled) {
  auto img = NewARGB8888({0, 0, 3, 2});
  EXPECT_EQ(img->Pix, std::vector<uint8_t>(24, 0));
  EXPECT_EQ(img->Stride, 12);
  EXPECT_EQ(img->Bounds(), (image::Rect{0, 0, 3, 2}));
  EXPECT_EQ(&img->Model(), &image::RGBA8Model());
  EXPECT_EQ(&img->ColorModel(), &image::RGBA8Model());
  for (int64_t y = 0; y < 2; ++y)
    for (int64_t x = 0; x < 3; ++x) EXPECT_EQ(img->At(x, y).RGBA(), (RGBA16{0, 0, 0, 0}));
  EXPECT_FALSE(img->Opaque());
  EXPECT_NE(img->Row(1), nullptr);
  EXPECT_EQ(img->Row(1), img->Pix.data() + 12);
  EXPECT_EQ(img->Row(2), nullptr);

  EXPECT_TRUE(NewARGB8888({0, 0, 0, 5})->Pix.empty());
}

TEST(ImageARGB8888, HugeCanvasFailsAsAllocation) {
  const int64_t big = int64_t{1} << 40;
  EXPECT_THROW(NewARGB8888({0, 0, big, big}), std::bad_alloc);
  EXPECT_THROW(ImageRGB565::NewWritable({0, 0, big, big}), std::bad_alloc);
}

TEST(ImageARGB8888, SetStoresBGRA) {
  struct Case {
    const char* name;
    image::Color in;
    std::vector<uint8_t> bytes;
    image::Color at;
  };
  const Case cases[] = {
      {"opaque 565 white", ColorRGB565{0xffff}, {0xF8, 0xFC, 0xF8, 0xFF},
       image::MakeRGBA8(0xF8, 0xFC, 0xF8, 0xFF)},
      {"8-bit", image::MakeRGBA8(0x11, 0x22, 0x33, 0x44), {0x33, 0x22, 0x11, 0x44},
       image::MakeRGBA8(0x11, 0x22, 0x33, 0x44)},
      {"16-bit keeps high bytes", image::MakeRGBA16({0x12ff, 0x3400, 0x5680, 0x78ff}),
       {0x56, 0x34, 0x12, 0x78}, image::MakeRGBA8(0x12, 0x34, 0x56, 0x78)},
      {"1555 transparent", ColorARGB1555{0x7fff}, {0, 0, 0, 0}, image::MakeRGBA8(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = NewARGB8888({0, 0, 2, 2});
    img->Pix.assign(img->Pix.size(), 0xEE);
    img->Set(1, 1, c.in);
    EXPECT_EQ(std::vector<uint8_t>(img->Pix.begin() + 12, img->Pix.end()), c.bytes);
    EXPECT_EQ(std::vector<uint8_t>(img->Pix.begin(), img->Pix.begin() + 12),
              std::vector<uint8_t>(12, 0xEE));
    EXPECT_EQ(img->At(1, 1), c.at);
    // The same result as converting with the buffer's own model.
    EXPECT_EQ(img->Model().Convert(c.in), c.at);
  }
}

TEST(ImageARGB8888, SetThenAtReturnsAny8BitColour) {
  auto img = NewARGB8888({0, 0, 4, 1});
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const uint8_t a = static_cast<uint8_t>(rng());
    const image::Color c = image::MakeRGBA8(static_cast<uint8_t>(rng() % (a + 1u)),
                                            static_cast<uint8_t>(rng() % (a + 1u)),
                                            static_cast<uint8_t>(rng() % (a + 1u)), a);
    img->Set(i % 4, 0, c);
    ASSERT_EQ(img->At(i % 4, 0), c) << i;
  }
}

TEST(ImageARGB8888, OutsideAndShortPix) {
  auto img = NewARGB8888({0, 0, 2, 2});
  for (image::Point p : {image::Point{-1, 0}, image::Point{2, 0}, image::Point{0, -1},
                         image::Point{0, 2}}) {
    img->Set(p.x, p.y, image::MakeRGBA8(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_EQ(img->At(p.x, p.y).RGBA(), (RGBA16{0, 0, 0, 0}));
  }
  EXPECT_EQ(img->Pix, std::vector<uint8_t>(16, 0));

  // A Pix cut short behind the buffer's back is read as transparent past its
  // end and never written past it.
  img->Pix.assign(10, 0xFF);
  img->Pix.shrink_to_fit();
  EXPECT_EQ(img->At(1, 1).RGBA(), (RGBA16{0, 0, 0, 0}));
  img->Set(1, 1, image::MakeRGBA8(1, 2, 3, 4));
  RGBA16 row[2];
  img->ReadRow16(1, row);
  EXPECT_EQ(row[0], (RGBA16{0, 0, 0, 0}));
  EXPECT_EQ(row[1], (RGBA16{0, 0, 0, 0}));
  EXPECT_EQ(img->Row(1), nullptr);
  const RGBA16 white[2] = {{0xffff, 0xffff, 0xffff, 0xffff}, {0xffff, 0xffff, 0xffff, 0xffff}};
  img->WriteRow16(0, 1, white, 2);
  EXPECT_EQ(img->Pix.size(), 10u);
  EXPECT_FALSE(img->Opaque());
}

// ---- Game palette -----------------------------------------------------------

TEST(GamePalette, Entries) {
  const image::Palette& p = GamePalette();
  EXPECT_EQ(&p, &GamePalette());
  ASSERT_EQ(p.size(), 256u);
  EXPECT_EQ(p[0], image::MakeRGBA8(0, 0, 0, 0));
  std::set<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>> seen;
  for (size_t i = 0; i < p.size(); ++i) {
    const RGBA16 c = p.rgba(i);
    EXPECT_EQ(p[i].type(), &image::RGBA8Type()) << i;
    if (i != 0) {
      EXPECT_EQ(c.a, 0xffff) << i;
    }
    EXPECT_TRUE(seen.insert({c.r, c.g, c.b, c.a}).second) << "duplicate entry " << i;
  }
  struct Case {
    size_t index;
    uint32_t rgb;
  };
  const Case spots[] = {{1, 0x800000},   {7, 0xC0C0C0},   {52, 0x080000},  {145, 0x63C6DE},
                        {191, 0xCA352C}, {246, 0xFFFBF0}, {248, 0x808080}, {249, 0xFF0000},
                        {250, 0x00FF00}, {252, 0x0000FF}, {255, 0xFFFFFF}};
  for (const Case& s : spots)
    EXPECT_EQ(p[s.index], image::MakeRGBA8(static_cast<uint8_t>(s.rgb >> 16),
                                           static_cast<uint8_t>(s.rgb >> 8),
                                           static_cast<uint8_t>(s.rgb), 0xFF))
        << s.index;
}

uint32_t Distance(RGBA16 a, RGBA16 b) {
  auto sq = [](uint32_t x, uint32_t y) {
    const uint32_t d = x > y ? x - y : y - x;
    return d * d / 4;
  };
  return sq(a.r, b.r) + sq(a.g, b.g) + sq(a.b, b.b) + sq(a.a, b.a);
}

TEST(GamePalette, NearestEntry) {
  struct Case {
    const char* name;
    RGBA16 c;
    uint8_t want;
  };
  const Case cases[] = {
      {"transparent", {0, 0, 0, 0}, 0},
      {"opaque black", {0, 0, 0, 0xffff}, 52},
      {"white", {0xffff, 0xffff, 0xffff, 0xffff}, 255},
      {"red", {0xffff, 0, 0, 0xffff}, 249},
      {"green", {0, 0xffff, 0, 0xffff}, 250},
      {"blue", {0, 0, 0xffff, 0xffff}, 252},
      {"565 white", {0xf800, 0xfc00, 0xf800, 0xffff}, 246},
      {"half-transparent white", {0x7fff, 0x7fff, 0x7fff, 0x7fff}, 248},
      {"red with alpha 0 ties, lowest index wins", {0xffff, 0, 0, 0}, 0},
  };
  const image::Palette& p = GamePalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.Search(c.c), c.want);
    EXPECT_EQ(p.Index(c.c), c.want);
    EXPECT_EQ(p.Convert(image::MakeRGBA16(c.c)), p[c.want]);
  }
  EXPECT_EQ(Distance({0, 0, 0, 0}, p.rgba(0)), 0u);
  EXPECT_EQ(Distance({0xffff, 0, 0, 0}, p.rgba(0)), 1073709056u);
  EXPECT_EQ(Distance({0xffff, 0, 0, 0}, p.rgba(249)), 1073709056u);
  for (size_t i = 1; i < p.size(); ++i)
    EXPECT_GE(Distance({0xffff, 0, 0, 0}, p.rgba(i)), 1073709056u) << i;
}

// The memoised lookup must give what the rule gives, for the opaque 8-bit
// colours it caches globally and for the rest.
TEST(GamePalette, IndexAgreesWithSearch) {
  const image::Palette& p = GamePalette();
  std::mt19937 rng(1);
  for (int i = 0; i < 3000; ++i) {
    const uint8_t r = static_cast<uint8_t>(rng()), g = static_cast<uint8_t>(rng()),
                  b = static_cast<uint8_t>(rng());
    const RGBA16 opaque{static_cast<uint16_t>(r * 0x101), static_cast<uint16_t>(g * 0x101),
                        static_cast<uint16_t>(b * 0x101), 0xffff};
    const uint8_t want = p.Search(opaque);
    ASSERT_EQ(p.Index(opaque), want) << i;
    ASSERT_EQ(p.Index(opaque), want) << i;  // second time from the memo
    ASSERT_EQ(p.Index8(r, g, b, 0xFF), want) << i;

    const uint8_t a = static_cast<uint8_t>(rng());
    const uint8_t r2 = static_cast<uint8_t>(rng() % (a + 1u)),
                  g2 = static_cast<uint8_t>(rng() % (a + 1u)),
                  b2 = static_cast<uint8_t>(rng() % (a + 1u));
    const RGBA16 translucent{static_cast<uint16_t>(r2 * 0x101), static_cast<uint16_t>(g2 * 0x101),
                             static_cast<uint16_t>(b2 * 0x101), static_cast<uint16_t>(a * 0x101)};
    ASSERT_EQ(p.Index(translucent), p.Search(translucent)) << i;
    ASSERT_EQ(p.Index8(r2, g2, b2, a), p.Search(translucent)) << i;

    const RGBA16 wide{static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()),
                      static_cast<uint16_t>(rng()), 0xffff};
    ASSERT_EQ(p.Index(wide), p.Search(wide)) << i;
  }
}


// The rule written out literally: entries in index order, a strictly smaller
// distance wins, distance 0 ends the search.
uint8_t PlainScan(const image::Palette& p, RGBA16 c) {
  uint32_t best = UINT32_MAX;
  uint8_t at = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const uint32_t d = Distance(c, p.rgba(i));
    if (d < best) {
      best = d;
      at = static_cast<uint8_t>(i);
      if (d == 0) break;
    }
  }
  return at;
}

// The search, the memo and the per-thread cache give exactly the plain
// scan's answer: for random colours, for every entry's own colour, for every
// alpha value, and at the ties half-way between two entries (and one step to
// either side), where a wrong first-minimum would show.
TEST(GamePalette, EveryLookupEqualsAPlainScan) {
  const image::Palette& p = GamePalette();
  std::vector<RGBA16> colours;
  for (size_t i = 0; i < p.size(); ++i) colours.push_back(p.rgba(i));
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const uint16_t a = static_cast<uint16_t>(i % 4 == 0 ? 0xffff : rng());
    auto below = [&] { return static_cast<uint16_t>(rng() % (uint32_t{a} + 1)); };
    colours.push_back({below(), below(), below(), a});
    colours.push_back({static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()),
                       static_cast<uint16_t>(rng())});
  }
  for (uint32_t a = 0; a <= 0xff; ++a)
    for (uint32_t v : {0u, a / 2, a}) {
      const uint16_t a16 = static_cast<uint16_t>(a * 0x101), v16 = static_cast<uint16_t>(v * 0x101);
      colours.push_back({v16, v16, v16, a16});
      colours.push_back({v16, 0, static_cast<uint16_t>(v16 / 3), a16});
    }
  for (size_t i = 0; i < p.size(); ++i)
    for (size_t j = i + 1; j < p.size(); ++j) {
      const RGBA16 x = p.rgba(i), y = p.rgba(j);
      auto mid = [](uint16_t u, uint16_t v, int step) {
        return static_cast<uint16_t>(std::clamp((int{u} + int{v}) / 2 + step, 0, 0xffff));
      };
      for (int step : {-1, 0, 1})
        colours.push_back({mid(x.r, y.r, step), mid(x.g, y.g, step), mid(x.b, y.b, step), mid(x.a, y.a, 0)});
    }
  // Twice: the second round is answered from the memo and the cache.
  for (int round = 0; round < 2; ++round)
    for (const RGBA16& c : colours) {
      const uint8_t want = PlainScan(p, c);
      ASSERT_EQ(p.Search(c), want) << ::testing::PrintToString(c);
      ASSERT_EQ(p.Index(c), want) << ::testing::PrintToString(c);
      if ((c.r & 0xff) == c.r >> 8 && (c.g & 0xff) == c.g >> 8 && (c.b & 0xff) == c.b >> 8 &&
          (c.a & 0xff) == c.a >> 8) {
        ASSERT_EQ(p.Index8(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b),
                           static_cast<uint8_t>(c.a)),
                  want)
            << ::testing::PrintToString(c);
      }
    }
}

// Palettes of fewer than 256 entries: the unused slots never win.
TEST(Palette, SmallPalettesAnswerLikeAPlainScan) {
  std::mt19937 rng(3);
  for (size_t n : {1, 2, 7, 8, 9, 100, 255}) {
    std::vector<image::Color> entries;
    for (size_t i = 0; i < n; ++i)
      entries.push_back(image::MakeRGBA8(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                         static_cast<uint8_t>(rng()), i % 3 ? 0xff : static_cast<uint8_t>(rng())));
    const image::Palette p(entries);
    for (int i = 0; i < 2000; ++i) {
      const RGBA16 c{static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()),
                     static_cast<uint16_t>(i % 2 ? 0xffff : rng())};
      ASSERT_EQ(p.Index(c), PlainScan(p, c)) << n;
      ASSERT_EQ(p.Index8(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8), 0x40, 0xff),
                PlainScan(p, {static_cast<uint16_t>((c.r >> 8) * 0x101), static_cast<uint16_t>((c.g >> 8) * 0x101),
                              0x4040, 0xffff}))
          << n;
    }
  }
  EXPECT_EQ(image::Palette({}).Search({1, 2, 3, 4}), 0);
}

// A palette destroyed and another made in the same storage: the cached
// answers of the first must not be taken for the second's.
TEST(Palette, CacheKnowsPalettesApartAtTheSameAddress) {
  alignas(image::Palette) unsigned char storage[sizeof(image::Palette)];
  const RGBA16 clear{0, 0, 0, 0}, red{0xffff, 0, 0, 0xffff};
  auto* a = new (storage) image::Palette({image::MakeRGBA8(0, 0, 0, 0), image::MakeRGBA8(0xff, 0, 0, 0xff)});
  ASSERT_EQ(a->Index(clear), 0);
  ASSERT_EQ(a->Index(red), 1);
  a->~Palette();
  auto* b = new (storage) image::Palette({image::MakeRGBA8(0xff, 0, 0, 0xff), image::MakeRGBA8(0, 0, 0, 0)});
  EXPECT_EQ(b->Index(clear), 1);
  EXPECT_EQ(b->Index(red), 0);
  b->~Palette();
}

}  // namespace
}  // namespace zuncolor
