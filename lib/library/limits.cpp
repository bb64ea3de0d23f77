#include "library/limits.h"

#include "base/format.h"

namespace library {
namespace {

// Rectangles up to this many bytes are always decoded, however little data
// they come with (the row-length correction makes such frames readable).
constexpr size_t kSmallFrameBytes = 64 << 10;

long long LL(int64_t v) { return static_cast<long long>(v); }

Failure Limit(Code code, int64_t w, int64_t h, int64_t limit) {
  Failure f;
  f.code = code;
  f.n[0] = w, f.n[1] = h;
  f.limit = limit;
  f.fatal = true;
  return f;
}

}  // namespace

std::optional<Failure> CheckFrame(int64_t width, int64_t height, const Limits& limits) {
  // Both sides come from 16-bit fields: the product cannot overflow.
  if (width <= 0 || height <= 0 || width * height <= limits.frame_pixels) return std::nullopt;
  return Limit(Code::kFramePixels, width, height, limits.frame_pixels);
}

std::optional<Failure> CheckCanvas(int64_t width, int64_t height, const Limits& limits) {
  if (width <= 0 || height <= 0 || width * height <= limits.canvas_pixels) return std::nullopt;
  return Limit(Code::kCanvasPixels, width, height, limits.canvas_pixels);
}

std::optional<Failure> CheckDataFill(int64_t width, int64_t height, size_t have, size_t need) {
  if (need <= kSmallFrameBytes || have >= need / 8) return std::nullopt;
  Failure f;
  f.code = Code::kDataFill;
  f.n[0] = width, f.n[1] = height;
  f.n[2] = static_cast<int64_t>(have), f.n[3] = static_cast<int64_t>(need);
  f.fatal = true;
  return f;
}

Failure Inflated(int64_t width, int64_t height, size_t stored, size_t most) {
  Failure f;
  f.code = Code::kInflated;
  f.n[0] = width, f.n[1] = height;
  f.n[2] = static_cast<int64_t>(stored), f.n[3] = static_cast<int64_t>(most);
  f.fatal = true;
  return f;
}

std::string Failure::Text(Wording wording) const {
  const bool cn = wording == Wording::kChinese;
  const long long w = LL(n[0]), h = LL(n[1]), a = LL(n[2]), b = LL(n[3]);
  switch (code) {
    case Code::kOther:
      return cn || english.empty() ? text : english;
    case Code::kFramePixels:
      return cn ? base::Format("图片尺寸超出上限: %lld x %lld = %lld像素，单帧上限为%lld像素", w, h, w * h,
                               LL(limit))
                : base::Format("%lld x %lld = %lld pixels, past the limit of %lld pixels a frame", w, h,
                               w * h, LL(limit));
    case Code::kCanvasPixels:
      return cn ? base::Format("统一画布尺寸超出上限: %lld x %lld = %lld像素，画布上限为%lld像素", w, h,
                               w * h, LL(limit))
                : base::Format("the common canvas of %lldx%lld is too large (at most %lld pixels)", w, h,
                               LL(limit));
    case Code::kInflated:
      return cn ? base::Format("解压后数据超出上限: %lld x %lld的图片，%lld字节的数据最多解压%lld字节", w, h,
                               a, b)
                : base::Format("%lld bytes of data decompress to more than the %lld bytes a %lldx%lld "
                               "frame may use",
                               a, b, w, h);
    case Code::kDataFill:
      return cn ? base::Format("数据长度不足: 实际%lld字节，%lld x %lld的图片需要%lld字节", a, w, h, b)
                : base::Format("%lld bytes of pixel data are too few for a %lldx%lld frame that needs %lld",
                               a, w, h, b);
  }
  return text;
}

}  // namespace library
