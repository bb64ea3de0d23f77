#include "library/limits.h"

#include "base/fatal.h"
#include "base/format.h"

namespace library {
namespace {

// Rectangles up to this many bytes are always decoded, however little data
// they come with (the row-length correction makes such frames readable).
constexpr size_t kSmallFrameBytes = 64 << 10;

long long LL(int64_t v) { return static_cast<long long>(v); }

bool FrameTooLarge(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width * height > kMaxFramePixels;
}

}  // namespace

void CheckFrameSize(int64_t width, int64_t height) {
  if (!FrameTooLarge(width, height)) return;
  base::Raise(base::Format("图片尺寸超出上限: %lld x %lld = %lld像素，单帧上限为%lld像素", LL(width),
                           LL(height), LL(width * height), LL(kMaxFramePixels)));
}

base::Status FrameSizeStatus(int64_t width, int64_t height) {
  if (!FrameTooLarge(width, height)) return std::nullopt;
  return base::Error{base::Format("%lld x %lld = %lld pixels, past the limit of %lld pixels a frame", LL(width),
                                  LL(height), LL(width * height), LL(kMaxFramePixels))};
}

void CheckCanvasSize(int64_t width, int64_t height) {
  // Both sides come from 16-bit offsets and sizes: the product cannot overflow.
  if (width <= 0 || height <= 0 || width * height <= kMaxCanvasPixels) return;
  base::Raise(base::Format("统一画布尺寸超出上限: %lld x %lld = %lld像素，画布上限为%lld像素",
                           LL(width), LL(height), LL(width * height), LL(kMaxCanvasPixels)));
}

void CheckDataFillsFrame(int64_t width, int64_t height, size_t have, size_t need) {
  if (need <= kSmallFrameBytes || have >= need / 8) return;
  base::Raise(base::Format("数据长度不足: 实际%zu字节，%lld x %lld的图片需要%zu字节", have,
                           LL(width), LL(height), need));
}

}  // namespace library
