// WZL frame decoding: raw or compressed stored bytes, the row-length
// correction, row order, and the pixel layout of each colour mode; in
// spritedump's reading (the stored target, with its lines) and in true colour
// by each frame's profile.
#include <algorithm>
#include <cstring>

#include "base/fatal.h"
#include "base/format.h"
#include "codec/decompress.h"
#include "formats/wzl/wzl.h"
#include "zuncolor/palette.h"
#include "zuncolor/truecolor.h"

namespace wzl {
namespace {

using library::Failure;
using library::Pixels;
using library::PixelKind;
using library::Reporter;
using library::Target;

constexpr size_t kSlack = 64 << 10;

// The decoded size a frame's data should have, to size the output once.
size_t Hint(const WzlImage& f) {
  const int64_t pixels = int64_t{f.Width} * f.Height;
  if (pixels <= 0) return 0;
  return static_cast<size_t>(pixels) * (f.ColorMode == ColorMode::kPalette ? 1 : 2);
}

// The most a frame's data may decompress to in spritedump's reading: its
// pixel bytes, with as much again and 64 KiB on top for rows longer than
// the width (the row-length correction reads those), and never more than
// the limit of one frame.
size_t MostUsable(const WzlImage& f, const library::Limits& limits) {
  return std::min(Hint(f) * 2 + kSlack, limits.frame_bytes);
}

// What `n` stored bytes can decompress to at most: deflate's ratio, to
// which bzip2 (whose format sets none) is held as well.
size_t MostFrom(size_t n) { return codec::MaxOutput(codec::Packing::kZlib, n); }

// Rows of `row` bytes, `height` of them, put in reverse order where they are.
void ReverseRows(uint8_t* data, int64_t row, int64_t height) {
  for (int64_t y = 0, z = height - 1; y < z; ++y, --z)
    std::swap_ranges(data + y * row, data + (y + 1) * row, data + z * row);
}

// True when rows of `width` pixels, `height` of them, fill exactly n bytes.
bool Reversible(int64_t width, int64_t height, size_t n, int bpp) {
  if (width <= 0 || height <= 0 || bpp <= 0) return false;
  // Any sizes of real data are far below this; it keeps the product exact.
  if (width > (int64_t{1} << 40) / height / bpp) return false;
  return static_cast<uint64_t>(width * height * bpp) == n;
}

enum class Method { kZlib, kGzip, kBzip2, kFlate };
constexpr Method kMethods[] = {Method::kZlib, Method::kGzip, Method::kBzip2, Method::kFlate};
constexpr const char* kMethodNames[] = {"zlib", "gzip", "bzip2", "flate"};

// One decompressor of spritedump's reading into dst[0, cap): the bytes it
// made, or its error. Output past cap stops there (and counts as made).
library::Outcome<size_t> Decompress(Method m, const base::ByteView& in, uint8_t* dst, size_t cap) {
  static constexpr codec::Packing kPackings[] = {codec::Packing::kZlib, codec::Packing::kGzip,
                                                 codec::Packing::kBzip2, codec::Packing::kDeflate};
  auto got = codec::Decompress(kPackings[static_cast<int>(m)], in.data(), in.size(), codec::Output::Into(dst, cap));
  if (!got.ok()) return Failure::Of(got.error().detail);
  return got.size();
}

}  // namespace

base::ByteView upsideDown(int64_t width, int64_t height, base::ByteView data, int bpp) {
  if (!Reversible(width, height, data.size(), bpp)) return data;
  const int64_t row = width * bpp;
  uint8_t* out = nullptr;
  base::ByteView view = base::ByteView::Allocate(data.size(), &out);
  for (int64_t y = 0; y < height; ++y)
    std::memcpy(out + y * row, data.data() + (height - 1 - y) * row, static_cast<size_t>(row));
  return view;
}

bool WzlImage::IsRaw() const {
  const int64_t pixels = int64_t{Width} * Height;
  return RawDataSize == 0 || RawDataSize == pixels || RawDataSize == pixels * 2;
}

bool WzlImage::IsCompressed() const { return !IsRaw(); }

library::Details WzlImage::FrameDetails() const {
  return {{"color_mode", int64_t{ColorMode.value()}},
          {"profile", std::string(Profile == wzl::Profile::kClient ? "client" : "spritedump")}};
}

library::Storage WzlImage::GetStorage() const {
  library::Storage st;
  st.mode = ColorMode.value();
  if (Width > 0 && Height > 0)
    st.compressed = (Profile == wzl::Profile::kClient ? RawDataSize > 0 : IsCompressed()) ? 1 : 0;
  return st;
}

const image::Palette* WzlImage::IndexedOver() const {
  const uint16_t m = ColorMode.value();
  return m == 3 || m == wzl::ColorMode::kPalette ? &zuncolor::GamePalette() : nullptr;
}

std::string WzlImage::Summary() const {
  return base::Format("mode 0x%X, %s profile", unsigned{ColorMode.value()},
                      Profile == wzl::Profile::kClient ? "client" : "spritedump");
}

// ---- spritedump's reading ---------------------------------------------------

namespace {

// The room spritedump's reading decompresses into: one byte past what a
// frame may use tells data that decompress to more.
size_t StoredRoom(const WzlImage& f, const library::Limits& limits) {
  return std::min(MostUsable(f, limits), MostFrom(f.RawData.size())) + 1;
}

// One decompressor of spritedump's reading into `buffer`: the bytes made,
// or why not (a fatal failure for output past what the frame may use); a
// success is said when the reporter is verbose.
library::Outcome<size_t> DecompressBy(const WzlImage& f, Method m, std::span<uint8_t> buffer,
                                      const library::Limits& limits, Reporter& reporter) {
  // bzip2, whose format sets no ratio of its own, is held to deflate's.
  size_t most = MostUsable(f, limits);
  if (m == Method::kBzip2) most = std::min(most, MostFrom(f.RawData.size()));
  auto got = Decompress(m, f.RawData, buffer.data(), std::min(buffer.size(), most + 1));
  if (!got.ok()) return got;
  const size_t n = got.value();
  if (n > most && m != Method::kFlate) return library::Inflated(f.Width, f.Height, f.RawData.size(), most);
  // Raw deflate has no header to reject foreign data, so only output of
  // exactly one byte per pixel counts.
  const int64_t pixels = int64_t{f.Width} * f.Height;
  if (m == Method::kFlate && (pixels < 0 || n != static_cast<uint64_t>(pixels)))
    return Failure::Of(base::Format("deflated, but invalid length: %zu", n));
  if (reporter.Verbose()) {
    if (m == Method::kZlib) {
      reporter.Say(Reporter::To::kOut, base::Format("decompressed by zlib: 0x%X,0x%X --> %zu\n",
                                                    unsigned{f.ColorMode.value()}, unsigned{f.Unknown}, n));
    } else {
      // These lines show the mode's text form as hexadecimal bytes.
      reporter.Say(Reporter::To::kOut,
                   base::Format("decompressed by %s: %s,%x --> %zu\n", kMethodNames[static_cast<int>(m)],
                                base::HexBytes(f.ColorMode.String()).c_str(), unsigned{f.Unknown}, n));
    }
  }
  return n;
}

// Tries the four decompressors in order into `buffer`; the bytes the first
// that accepts the data made, or nothing (the line saying so has been
// said). Output past what the frame may use is a fatal failure.
library::Outcome<std::optional<size_t>> DecompressAll(const WzlImage& f, std::span<uint8_t> buffer,
                                                      const library::Limits& limits, Reporter& reporter) {
  const std::span<uint8_t> room = buffer.first(std::min(StoredRoom(f, limits), buffer.size()));
  for (Method m : kMethods) {
    auto got = DecompressBy(f, m, room, limits, reporter);
    if (got.ok()) return std::optional<size_t>(got.value());
    if (got.error().fatal) return std::move(got).error();
  }
  reporter.Say(Reporter::To::kOut, "尝试了所有方法，未能正常解压数据\n");
  return std::optional<size_t>();
}

base::Result<base::ByteView> Decompressed(const WzlImage& f, Method m, Reporter& reporter) {
  const library::Limits limits;
  std::vector<uint8_t> buffer(StoredRoom(f, limits));
  auto got = DecompressBy(f, m, buffer, limits, reporter);
  if (!got.ok()) return base::Error{got.error().Text(library::Wording::kChinese)};
  buffer.resize(got.value());
  return base::ByteView::Adopt(std::move(buffer));
}

}  // namespace

base::Result<base::ByteView> WzlImage::decompressByZlib(Reporter& r) const { return Decompressed(*this, Method::kZlib, r); }
base::Result<base::ByteView> WzlImage::decompressByGzip(Reporter& r) const { return Decompressed(*this, Method::kGzip, r); }
base::Result<base::ByteView> WzlImage::decompressByBzip2(Reporter& r) const { return Decompressed(*this, Method::kBzip2, r); }
base::Result<base::ByteView> WzlImage::decompressByFlate(Reporter& r) const { return Decompressed(*this, Method::kFlate, r); }

base::ByteView WzlImage::GetImageBytes(Reporter& reporter) const {
  if (IsRaw()) return RawData;
  const library::Limits limits;
  std::vector<uint8_t> buffer(StoredRoom(*this, limits));
  auto got = DecompressAll(*this, buffer, limits, reporter);
  if (!got.ok() || !got.value()) return RawData;
  buffer.resize(*got.value());
  return base::ByteView::Adopt(std::move(buffer));
}

library::Outcome<Pixels> WzlImage::DecodeStored(std::span<uint8_t> buffer, const library::Limits& limits,
                                               Reporter& reporter) const {
  if (auto f = library::CheckFrame(Width, Height, limits)) return *f;
  // Decompressed data become the image's pixels, their rows reversed in
  // place where the mode asks for it: one buffer, never a second copy.
  const uint8_t* data = RawData.data();
  size_t n = RawData.size();
  bool decompressed = false;
  if (!IsRaw()) {
    auto got = DecompressAll(*this, buffer, limits, reporter);
    if (!got.ok()) return std::move(got).error();
    if (got.value()) {
      data = buffer.data();
      n = *got.value();
      decompressed = true;
    }
  }

  const int64_t w = Width, h = Height;
  const int64_t pixels = w * h;
  const auto len = static_cast<long long>(n);
  if (reporter.Verbose()) reporter.Say(Reporter::To::kOut, base::Format("解压后长度: %lld\n", len));
  if (pixels == 0) return Failure::Of(base::kDivideByZero, /*fatal=*/true);
  const std::string mode = ColorMode.String();
  const float quotient = static_cast<float>(len) / static_cast<float>(pixels);
  reporter.Say(Reporter::To::kOut,
               base::Format("颜色模式:%s，数据长度关系: %lld/(%lldx%lld) = %.2f...%lld\n", mode.c_str(), len,
                            static_cast<long long>(w), static_cast<long long>(h), static_cast<double>(quotient),
                            len % pixels));

  Pixels px;
  // Sizes that are not positive never reach here from the export (such
  // frames are empty); they get an empty image instead of negative bounds.
  px.width = w > 0 ? w : 0;
  px.height = h > 0 ? h : 0;
  int bpp;
  switch (ColorMode) {
    case ColorMode::kPalette:
      bpp = 1;
      px.kind = PixelKind::kIndex8;
      px.palette = &zuncolor::GamePalette();
      break;
    case ColorMode::kRGB565:
      bpp = 2;
      px.kind = PixelKind::kRGB565;
      break;
    case ColorMode::kARGB1555:
      bpp = 2;
      px.kind = PixelKind::kARGB1555;
      break;
    case ColorMode::kRGB555:
    case ColorMode::kARGB4444:
      return Failure::Of("ColorMode TODO " + mode, /*fatal=*/true);
    default:
      return Failure::Of(base::Format("未知的颜色模式: %d", int{ColorMode.value()}), /*fatal=*/true);
  }

  if (w > 0 && h > 0)
    if (auto f = library::CheckDataFill(w, h, n, static_cast<size_t>(pixels * bpp))) return *f;

  // The real row length: rows may carry bytes past the width (padding).
  int64_t row = w;
  if (len != pixels * bpp) {
    row = len / bpp / h;
    if (reporter.Verbose())
      reporter.Say(Reporter::To::kErr,
                   base::Format("数据长度异常: 实际%lld, 预期: %lld = (w%lld x h%lld%s), 尝试修正宽度为%lld\n", len,
                                static_cast<long long>(pixels * bpp), static_cast<long long>(w),
                                static_cast<long long>(h), bpp == 2 ? " x2" : "", static_cast<long long>(row)));
  }
  px.stride = row * bpp;
  px.size = n;
  px.data = data;
  // ARGB1555 rows are stored top first, the other two modes bottom first.
  if (ColorMode != ColorMode::kARGB1555 && Reversible(row, h, n, bpp)) {
    if (decompressed) {
      ReverseRows(buffer.data(), row * bpp, h);
    } else {
      if (buffer.size() < n) return Failure::Of("decode buffer too small", /*fatal=*/true);
      for (int64_t y = 0; y < h; ++y)
        std::memcpy(buffer.data() + y * row * bpp, data + (h - 1 - y) * row * bpp, static_cast<size_t>(row * bpp));
    }
    px.data = buffer.data();
  }
  return px;
}

// ---- True colour ------------------------------------------------------------

namespace {

namespace tc = zuncolor::truecolor;

Failure TooShort(size_t have, int64_t w, int64_t h, const char* what) {
  return Failure::Of(base::Format("%zu bytes of %s are too few for %lldx%lld pixels", have, what,
                                  static_cast<long long>(w), static_cast<long long>(h)));
}

tc::Layout SpritedumpLayout(uint16_t mode, bool* known) {
  *known = true;
  switch (mode) {
    case ColorMode::kPalette: return tc::Layout::kIndex8;
    case ColorMode::kRGB565: return tc::Layout::kRGB565LE;
    case ColorMode::kARGB1555: return tc::Layout::kARGB1555BE;
    default: *known = false; return tc::Layout::kIndex8;
  }
}

constexpr codec::Packing kOrder[] = {codec::Packing::kZlib, codec::Packing::kGzip, codec::Packing::kBzip2,
                                     codec::Packing::kDeflate};

}  // namespace

std::optional<size_t> WzlImage::DecodeNeeds(Target target, const library::Limits& limits) const {
  const int64_t w = Width, h = Height;
  if (target == Target::kStored) {
    if (library::CheckFrame(w, h, limits)) return std::nullopt;
    if (IsRaw()) return RawData.size();
    return std::max(StoredRoom(*this, limits), RawData.size());
  }
  if (!Damage.empty() || w < 0 || h < 0) return std::nullopt;
  if (w == 0 || h == 0) return 0;
  if (library::CheckFrame(w, h, limits)) return std::nullopt;
  const size_t out = static_cast<size_t>(w * h * 4);
  const size_t n = RawData.size();
  if (Profile == wzl::Profile::kClient) {
    const int bpp = ClientBytesPerPixel(ColorMode);
    if (bpp == 0) return std::nullopt;
    const auto need = static_cast<size_t>(((w * bpp + 3) & ~int64_t{3}) * h);
    if (RawDataSize > 0) {
      if (need > MostFrom(n)) return std::nullopt;
      return need + out;
    }
    if (n < need) return std::nullopt;
    return out;
  }
  bool known;
  const int bpp = tc::BytesPerPixel(SpritedumpLayout(ColorMode, &known));
  if (!known) return std::nullopt;
  const auto room = static_cast<size_t>(((w * bpp + 3) & ~int64_t{3}) * h);
  if (!IsRaw() && room <= MostFrom(n)) return room + out;
  // The stored bytes as they are: too few for the rows, and nothing is needed.
  const auto tight = static_cast<size_t>(w * h * bpp);
  const int64_t row = n == tight ? w : static_cast<int64_t>(n) / bpp / h;
  if (row < w) return std::nullopt;
  return out;
}

library::Outcome<Pixels> WzlImage::Decode(Target target, std::span<uint8_t> buffer, const library::Limits& limits,
                                          Reporter& reporter) const {
  if (target == Target::kStored) return DecodeStored(buffer, limits, reporter);
  if (!Damage.empty()) return Failure::Of(Damage);
  if (Width < 0 || Height < 0) return Failure::Of(base::Format("negative size %dx%d", int{Width}, int{Height}));
  Pixels px;
  px.kind = PixelKind::kRGBA8;
  px.width = Width, px.height = Height;
  px.stride = int64_t{Width} * 4;
  if (Width == 0 || Height == 0) return px;
  return Profile == wzl::Profile::kClient ? DecodeClient(buffer, limits) : DecodeSpritedump(buffer, limits);
}

// spritedump's profile in true colour. The buffer holds the decompressed
// data first (where there are any), then the RGBA pixels.
library::Outcome<Pixels> WzlImage::DecodeSpritedump(std::span<uint8_t> buffer,
                                                    const library::Limits& limits) const {
  bool known;
  const tc::Layout layout = SpritedumpLayout(ColorMode, &known);
  if (!known) return Failure::Of(base::Format("colour mode 0x%X has no decoding", unsigned{ColorMode.value()}));
  const int64_t w = Width, h = Height;
  const int bpp = tc::BytesPerPixel(layout);
  const auto tight = static_cast<size_t>(w * h * bpp);
  const auto out_size = static_cast<size_t>(w * h * 4);
  // Decompressed data may carry rows padded up to 4 bytes; nothing beyond
  // that can be meant for this frame, so a stream that holds more counts as
  // one that does not fit, and the next decompressor is tried.
  const auto room = static_cast<size_t>(((w * bpp + 3) & ~int64_t{3}) * h);
  const uint8_t* data = RawData.data();
  size_t n = RawData.size();
  size_t used = 0;  // bytes of the buffer the decompressed data take
  if (!IsRaw() && room <= MostFrom(RawData.size())) {
    // Data that could fill it: now the frame's size must be one to allocate.
    if (auto f = library::CheckFrame(w, h, limits)) return *f;
    if (buffer.size() < room + out_size) return Failure::Of("decode buffer too small");
    for (codec::Packing p : kOrder) {
      auto got = codec::Decompress(p, RawData.data(), RawData.size(), codec::Output::Into(buffer.data(), room),
                                   codec::Overflow::kFail);
      if (!got.ok()) continue;
      // Raw deflate has no header to turn foreign data away: one byte a pixel only.
      if (p == codec::Packing::kDeflate && got.size() != static_cast<size_t>(w * h)) continue;
      data = buffer.data();
      n = got.size();
      used = room;
      break;
    }
  }
  // The real row length, as the stored target finds it.
  const int64_t row = n == tight ? w : static_cast<int64_t>(n) / bpp / h;
  if (row < w) return TooShort(n, w, h, data == RawData.data() ? "stored data" : "decompressed data");
  if (auto f = library::CheckFrame(w, h, limits)) return *f;
  if (buffer.size() < used + out_size) return Failure::Of("decode buffer too small");
  const bool bottom_up = ColorMode != ColorMode::kARGB1555 && static_cast<size_t>(row * h * bpp) == n;
  uint8_t* out = buffer.data() + used;
  tc::ConvertRows(layout, data, row * bpp, w, h, bottom_up, &tc::GamePaletteTable(), out);
  Pixels px;
  px.kind = PixelKind::kRGBA8;
  px.width = w, px.height = h, px.stride = w * 4;
  px.data = out;
  px.size = out_size;
  return px;
}

// The client profile in true colour: padded bottom-up rows, zlib or raw.
library::Outcome<Pixels> WzlImage::DecodeClient(std::span<uint8_t> buffer, const library::Limits& limits) const {
  static constexpr tc::Layout kLayouts[] = {tc::Layout::kIndex8, tc::Layout::kRGB565LE, tc::Layout::kBGR24,
                                            tc::Layout::kBGRX32};
  const int bpp = ClientBytesPerPixel(ColorMode);
  if (bpp == 0) return Failure::Of(base::Format("colour mode 0x%X has no decoding", unsigned{ColorMode.value()}));
  const int64_t w = Width, h = Height;
  const int64_t stride = (w * bpp + 3) & ~int64_t{3};
  const auto need = static_cast<size_t>(stride * h);
  const auto out_size = static_cast<size_t>(w * h * 4);
  const uint8_t* data = RawData.data();
  size_t used = 0;
  if (RawDataSize > 0) {
    if (need > MostFrom(RawData.size())) return TooShort(RawData.size(), w, h, "zlib data");
    if (auto f = library::CheckFrame(w, h, limits)) return *f;
    if (buffer.size() < need + out_size) return Failure::Of("decode buffer too small");
    auto got = codec::Decompress(codec::Packing::kZlib, RawData.data(), RawData.size(),
                                 codec::Output::Into(buffer.data(), need), codec::Overflow::kKeepPrefix);
    if (!got.ok()) return Failure::Of(got.error().Short().text);
    if (got.size() < need) return TooShort(got.size(), w, h, "decompressed data");
    data = buffer.data();
    used = need;
  } else if (RawData.size() < need) {
    return TooShort(RawData.size(), w, h, "stored data");
  }
  if (auto f = library::CheckFrame(w, h, limits)) return *f;
  if (buffer.size() < used + out_size) return Failure::Of("decode buffer too small");
  uint8_t* out = buffer.data() + used;
  tc::ConvertRows(kLayouts[bpp - 1], data, stride, w, h, true, &tc::GamePaletteTable(), out);
  Pixels px;
  px.kind = PixelKind::kRGBA8;
  px.width = w, px.height = h, px.stride = w * 4;
  px.data = out;
  px.size = out_size;
  return px;
}

}  // namespace wzl
