// WZL frame decoding: raw or compressed stored bytes, the row-length
// correction, row order, and the image type of each colour mode.
#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "codec/decompress.h"
#include "libwzl/wzl.h"
#include "resource/limits.h"
#include "zuncolor/palette.h"
#include "zuncolor/truecolor.h"
#include "zuncolor/zuncolor.h"

namespace libwzl {
namespace {

// The decoded size a frame's data should have, to size the output once.
size_t Hint(const WzlImage& f) {
  const int64_t pixels = int64_t{f.Width} * f.Height;
  if (pixels <= 0) return 0;
  return static_cast<size_t>(pixels) * (f.ColorMode == ColorMode::kPalette ? 1 : 2);
}

// The most a frame's data may decompress to: its pixel bytes, with as much
// again and 64 KiB on top for rows longer than the width (the row-length
// correction reads those), and never more than the limit of one frame.
size_t MostUsable(const WzlImage& f) {
  return std::min(Hint(f) * 2 + (64 << 10), resource::kMaxFrameBytes);
}

// Rows of `row` bytes, `height` of them, put in reverse order where they are.
void ReverseRows(uint8_t* data, int64_t row, int64_t height) {
  for (int64_t y = 0, z = height - 1; y < z; ++y, --z)
    std::swap_ranges(data + y * row, data + (y + 1) * row, data + z * row);
}

// Rows of `row` bytes, `height` of them, in reverse order.
base::ByteView Reversed(const uint8_t* data, int64_t row, int64_t height) {
  uint8_t* out = nullptr;
  base::ByteView view = base::ByteView::Allocate(static_cast<size_t>(row * height), &out);
  for (int64_t y = 0; y < height; ++y)
    std::memcpy(out + y * row, data + (height - 1 - y) * row, static_cast<size_t>(row));
  return view;
}

// True when upsideDown reverses data of n bytes.
bool Reversible(int64_t width, int64_t height, size_t n, int bpp) {
  if (width <= 0 || height <= 0 || bpp <= 0) return false;
  // Any sizes of real data are far below this; it keeps the product exact.
  if (width > (int64_t{1} << 40) / height / bpp) return false;
  return static_cast<uint64_t>(width * height * bpp) == n;
}

}  // namespace

base::ByteView upsideDown(int64_t width, int64_t height, base::ByteView data, int bpp) {
  if (!Reversible(width, height, data.size(), bpp)) return data;
  return Reversed(data.data(), width * bpp, height);
}

bool WzlImage::IsRaw() const {
  const int64_t pixels = int64_t{Width} * Height;
  return RawDataSize == 0 || RawDataSize == pixels || RawDataSize == pixels * 2;
}

bool WzlImage::IsCompressed() const { return !IsRaw(); }

base::Status WzlImage::DecompressBy(Method method, std::vector<uint8_t>& out) const {
  static constexpr codec::Packing kPackings[] = {codec::Packing::kZlib, codec::Packing::kGzip,
                                                 codec::Packing::kBzip2, codec::Packing::kDeflate};
  static constexpr const char* kNames[] = {"zlib", "gzip", "bzip2", "flate"};
  const int m = static_cast<int>(method);
  // One byte past the usable size tells data that decompress to more.
  // bzip2, whose format sets no ratio of its own, is held to deflate's.
  size_t most = MostUsable(*this);
  if (method == Method::kBzip2)
    most = std::min(most, codec::MaxOutput(codec::Packing::kDeflate, RawData.size()));
  if (auto got = codec::Decompress(kPackings[m], RawData.data(), RawData.size(),
                                   codec::Output::Growing(out, Hint(*this), most + 1));
      !got.ok())
    return got.error().Detailed();
  if (out.size() > most && method != Method::kFlate)
    base::Raise(base::Format("解压后数据超出上限: %lld x %lld的图片，%zu字节的数据最多解压%zu字节",
                             static_cast<long long>(Width), static_cast<long long>(Height),
                             RawData.size(), most));
  // Raw deflate has no header to reject foreign data, so only output of
  // exactly one byte per pixel counts.
  const int64_t pixels = int64_t{Width} * Height;
  if (method == Method::kFlate && (pixels < 0 || out.size() != static_cast<uint64_t>(pixels))) {
    const size_t got = out.size();
    out.clear();
    return base::Error{base::Format("deflated, but invalid length: %zu", got)};
  }
  if (!Verbose) return std::nullopt;
  if (method == Method::kZlib) {
    base::Out(base::Format("decompressed by zlib: 0x%X,0x%X --> %zu\n", unsigned{ColorMode.value()},
                           unsigned{Unknown}, out.size()));
  } else {
    // These lines show the mode's text form as hexadecimal bytes.
    base::Out(base::Format("decompressed by %s: %s,%x --> %zu\n", kNames[m],
                           base::HexBytes(ColorMode.String()).c_str(), unsigned{Unknown},
                           out.size()));
  }
  return std::nullopt;
}

bool WzlImage::Decompress(std::vector<uint8_t>& out) const {
  for (Method m : {Method::kZlib, Method::kGzip, Method::kBzip2, Method::kFlate})
    if (DecompressBy(m, out).ok()) return true;
  out.clear();
  base::Out("尝试了所有方法，未能正常解压数据\n");
  return false;
}

base::Result<base::ByteView> WzlImage::Decompressed(Method method) const {
  std::vector<uint8_t> out;
  if (base::Status err = DecompressBy(method, out); !err.ok()) return *err;
  return base::ByteView::Adopt(std::move(out));
}

base::Result<base::ByteView> WzlImage::decompressByZlib() const {
  return Decompressed(Method::kZlib);
}
base::Result<base::ByteView> WzlImage::decompressByGzip() const {
  return Decompressed(Method::kGzip);
}
base::Result<base::ByteView> WzlImage::decompressByBzip2() const {
  return Decompressed(Method::kBzip2);
}
base::Result<base::ByteView> WzlImage::decompressByFlate() const {
  return Decompressed(Method::kFlate);
}

base::ByteView WzlImage::GetImageBytes() const {
  if (IsRaw()) return RawData;
  std::vector<uint8_t> out;
  if (!Decompress(out)) return RawData;
  return base::ByteView::Adopt(std::move(out));
}

std::unique_ptr<image::Image> WzlImage::GetImage() const {
  resource::CheckFrameSize(Width, Height);
  // Decompressed data become the image's pixels, their rows reversed in
  // place where the mode asks for it: one buffer, never a second copy.
  std::vector<uint8_t> inflated;
  const uint8_t* data = RawData.data();
  size_t n = RawData.size();
  bool decompressed = false;
  if (!IsRaw() && Decompress(inflated)) {
    data = inflated.data();
    n = inflated.size();
    decompressed = true;
  }
  // The bytes as they are, as a view the image can keep.
  const auto keep = [&]() -> base::ByteView {
    if (!decompressed) return RawData;
    return base::ByteView::Adopt(std::move(inflated));
  };

  const int64_t w = Width, h = Height;
  const int64_t pixels = w * h;
  const long long len = static_cast<long long>(n);
  if (Verbose) base::Out(base::Format("解压后长度: %lld\n", len));
  if (pixels == 0) base::RaiseDivideByZero();
  const std::string mode = ColorMode.String();
  const float quotient = static_cast<float>(len) / static_cast<float>(pixels);
  base::Out(base::Format("颜色模式:%s，数据长度关系: %lld/(%lldx%lld) = %.2f...%lld\n",
                         mode.c_str(), len, static_cast<long long>(w), static_cast<long long>(h),
                         static_cast<double>(quotient), len % pixels));

  // Sizes that are not positive never reach here from the export (such
  // frames are empty); they get an empty image instead of negative bounds.
  const image::Rect rect{0, 0, w > 0 ? w : 0, h > 0 ? h : 0};
  int bpp;
  switch (ColorMode) {
    case ColorMode::kPalette:
      bpp = 1;
      break;
    case ColorMode::kRGB565:
    case ColorMode::kARGB1555:
      bpp = 2;
      break;
    case ColorMode::kRGB555:
    case ColorMode::kARGB4444:
      base::Raise("ColorMode TODO " + mode);
    default:
      base::Raise(base::Format("未知的颜色模式: %d", int{ColorMode.value()}));
  }

  if (w > 0 && h > 0) resource::CheckDataFillsFrame(w, h, n, static_cast<size_t>(pixels * bpp));

  // The real row length: rows may carry bytes past the width (padding).
  int64_t row = w;
  if (len != pixels * bpp) {
    row = len / bpp / h;
    if (Verbose)
      base::Err(base::Format(
          "数据长度异常: 实际%lld, 预期: %lld = (w%lld x h%lld%s), 尝试修正宽度为%lld\n", len,
          static_cast<long long>(pixels * bpp), static_cast<long long>(w),
          static_cast<long long>(h), bpp == 2 ? " x2" : "", static_cast<long long>(row)));
  }

  if (ColorMode == ColorMode::kARGB1555)
    return std::make_unique<zuncolor::ImageARGB1555>(keep(), 2 * row, rect);
  // The other two modes store the bottom row first.
  base::ByteView pix;
  if (!Reversible(row, h, n, bpp)) {
    pix = keep();
  } else if (decompressed) {
    ReverseRows(inflated.data(), row * bpp, h);
    pix = keep();
  } else {
    pix = Reversed(data, row * bpp, h);
  }
  if (ColorMode == ColorMode::kPalette)
    return std::make_unique<image::Paletted>(std::move(pix), row, rect, &zuncolor::GamePalette());
  return std::make_unique<zuncolor::ImageRGB565>(std::move(pix), 2 * row, rect);
}


// ---- True colour ------------------------------------------------------------

namespace {

namespace tc = zuncolor::truecolor;

base::Error TooShort(size_t have, int64_t w, int64_t h, const char* what) {
  return base::Error{base::Format("%zu bytes of %s are too few for %lldx%lld pixels", have, what,
                                  static_cast<long long>(w), static_cast<long long>(h))};
}

// A buffer of at least n bytes, one per thread, reused from frame to frame.
uint8_t* Scratch(size_t n) {
  thread_local std::vector<uint8_t> scratch;
  if (scratch.size() < n) {
    scratch.clear();
    scratch.shrink_to_fit();
    scratch.resize(n);
  }
  return scratch.data();
}

}  // namespace

base::Status WzlImage::DecodeRGBA(std::vector<uint8_t>& out) const {
  if (!Damage.empty()) {
    out.clear();
    return base::Error{Damage};
  }
  if (Width < 0 || Height < 0) {
    out.clear();
    return base::Error{base::Format("negative size %dx%d", int{Width}, int{Height})};
  }
  if (Width == 0 || Height == 0) {
    out.clear();
    return std::nullopt;
  }
  base::Status st = Profile == libwzl::Profile::kClient ? DecodeClient(out) : DecodeSpritedump(out);
  if (!st.ok()) out.clear();
  return st;
}

base::Status WzlImage::DecodeSpritedump(std::vector<uint8_t>& out) const {
  tc::Layout layout;
  switch (ColorMode) {
    case ColorMode::kPalette:
      layout = tc::Layout::kIndex8;
      break;
    case ColorMode::kRGB565:
      layout = tc::Layout::kRGB565LE;
      break;
    case ColorMode::kARGB1555:
      layout = tc::Layout::kARGB1555BE;
      break;
    default:
      return base::Error{base::Format("colour mode 0x%X has no decoding", unsigned{ColorMode.value()})};
  }
  const int64_t w = Width, h = Height;
  const int bpp = tc::BytesPerPixel(layout);
  const size_t tight = static_cast<size_t>(w * h * bpp);
  // Decompressed data may carry rows padded up to 4 bytes; nothing beyond
  // that can be meant for this frame, so a stream that holds more counts as
  // one that does not fit, and the next decompressor is tried.
  const size_t room = static_cast<size_t>(((w * bpp + 3) & ~int64_t{3}) * h);
  const uint8_t* data = RawData.data();
  size_t n = RawData.size();
  if (!IsRaw()) {
    static constexpr codec::Packing kOrder[] = {codec::Packing::kZlib, codec::Packing::kGzip,
                                                codec::Packing::kBzip2, codec::Packing::kDeflate};
    for (codec::Packing p : kOrder) {
      if (room > codec::MaxOutput(p, RawData.size())) continue;
      // Data that could fill it: now the frame's size must be one to allocate.
      if (base::Status st = resource::FrameSizeStatus(w, h); !st.ok()) return st;
      uint8_t* buf = Scratch(room);
      auto got = codec::Decompress(p, RawData.data(), RawData.size(), codec::Output::Into(buf, room),
                                   codec::Overflow::kFail);
      if (!got.ok()) continue;
      // Raw deflate has no header to turn foreign data away: one byte a pixel only.
      if (p == codec::Packing::kDeflate && got.size() != static_cast<size_t>(w * h)) continue;
      data = buf;
      n = got.size();
      break;
    }
  }
  // The real row length, as GetImage finds it.
  const int64_t row = n == tight ? w : static_cast<int64_t>(n) / bpp / h;
  if (row < w) return TooShort(n, w, h, data == RawData.data() ? "stored data" : "decompressed data");
  const bool bottom_up = ColorMode != ColorMode::kARGB1555 && static_cast<size_t>(row * h * bpp) == n;
  out.resize(static_cast<size_t>(w * h * 4));
  tc::ConvertRows(layout, data, row * bpp, w, h, bottom_up, &tc::GamePaletteTable(), out.data());
  return std::nullopt;
}

base::Status WzlImage::DecodeClient(std::vector<uint8_t>& out) const {
  static constexpr tc::Layout kLayouts[] = {tc::Layout::kIndex8, tc::Layout::kRGB565LE,
                                            tc::Layout::kBGR24, tc::Layout::kBGRX32};
  const int bpp = ClientBytesPerPixel(ColorMode);
  if (bpp == 0)
    return base::Error{base::Format("colour mode 0x%X has no decoding", unsigned{ColorMode.value()})};
  const int64_t w = Width, h = Height;
  const int64_t stride = (w * bpp + 3) & ~int64_t{3};
  const size_t need = static_cast<size_t>(stride * h);
  const uint8_t* data = RawData.data();
  if (RawDataSize > 0) {
    if (need > codec::MaxOutput(codec::Packing::kZlib, RawData.size()))
      return TooShort(RawData.size(), w, h, "zlib data");
    if (base::Status st = resource::FrameSizeStatus(w, h); !st.ok()) return st;
    uint8_t* buf = Scratch(need);
    auto got = codec::Decompress(codec::Packing::kZlib, RawData.data(), RawData.size(),
                                 codec::Output::Into(buf, need), codec::Overflow::kKeepPrefix);
    if (!got.ok()) return got.error().Short();
    if (got.size() < need) return TooShort(got.size(), w, h, "decompressed data");
    data = buf;
  } else if (RawData.size() < need) {
    return TooShort(RawData.size(), w, h, "stored data");
  }
  out.resize(static_cast<size_t>(w * h * 4));
  tc::ConvertRows(kLayouts[bpp - 1], data, stride, w, h, true, &tc::GamePaletteTable(), out.data());
  return std::nullopt;
}

}  // namespace libwzl
