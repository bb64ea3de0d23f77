#include "library/decode.h"

#include <cstring>
#include <functional>

#include "base/format.h"
#include "zuncolor/zuncolor.h"

namespace library {

Outcome<Decoded> DecodeOwned(const LibImage& frame, Target target, const Limits& limits, Reporter& reporter) {
  Decoded d;
  uint8_t* writable = nullptr;
  const size_t n = frame.DecodeNeeds(target, limits).value_or(0);
  d.buffer = base::ByteView::Allocate(n, &writable);
  auto px = frame.Decode(target, std::span<uint8_t>(writable, n), limits, reporter);
  if (!px.ok()) return std::move(px).error();
  d.pixels = px.value();
  return d;
}

std::unique_ptr<image::Image> ImageOf(const Pixels& px, base::ByteView owner) {
  const base::ByteView pix = owner.Alias(px.data, px.size);
  const image::Rect rect{0, 0, px.width, px.height};
  switch (px.kind) {
    case PixelKind::kIndex8:
      return std::make_unique<image::Paletted>(pix, px.stride, rect, px.palette);
    case PixelKind::kRGB565:
      return std::make_unique<zuncolor::ImageRGB565>(pix, px.stride, rect);
    case PixelKind::kARGB1555:
      return std::make_unique<zuncolor::ImageARGB1555>(pix, px.stride, rect);
    case PixelKind::kRGBA8:
      break;
  }
  return nullptr;
}

base::Status DecodeRGBA(const LibImage& frame, std::vector<uint8_t>& out, const Limits& limits) {
  out.resize(frame.DecodeNeeds(Target::kRGBA8, limits).value_or(0));
  auto px = frame.Decode(Target::kRGBA8, out, limits, Silent());
  if (!px.ok()) {
    out.clear();
    return base::Error{px.error().Text(Wording::kEnglish)};
  }
  // The pixels lie in the buffer (after what decompression took), or in the
  // library's bytes where nothing had to change.
  const Pixels& p = px.value();
  const std::less<const uint8_t*> before;
  const bool inside = p.size <= out.size() && !before(p.data, out.data()) &&
                      !before(out.data() + (out.size() - p.size), p.data);
  if (!inside) {
    out.assign(p.data, p.data + p.size);
  } else {
    if (p.size > 0 && p.data != out.data()) std::memmove(out.data(), p.data, p.size);
    out.resize(p.size);
  }
  return std::nullopt;
}

}  // namespace library
