// Writing WIL pairs: the data file's 44 header bytes, the frame count, 256
// colours of 4 bytes and the palette (the original library's, else the
// game's), then records from 1080, each W, H, OffsetX, OffsetY and W x H
// palette indexes, bottom row first, rows unpadded as the reader reads
// them. Colours are mapped to the nearest entry of the palette, index 0
// kept for transparent pixels.
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "base/le.h"
#include "formats/wil/wil.h"
#include "library/fit.h"
#include "library/index_file.h"
#include "zuncolor/palette.h"

namespace wil {
namespace {

constexpr size_t kPaletteAt = 56;
constexpr size_t kRecordsAt = kPaletteAt + 1024;
constexpr size_t kRecordHeader = 8;
constexpr char kDataSignature[] = "#ILIB v1.0-WEMADE Entertainment inc.";
constexpr char kIndexSignature[] = "#INDX v1.0-WEMADE Entertainment inc.";

bool FitsI16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// 44 header bytes: those given, else the signature text and zeros.
std::vector<uint8_t> Header(const std::vector<uint8_t>& given, const char* signature) {
  std::vector<uint8_t> h(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(44, given.size())));
  if (given.empty()) h.assign(signature, signature + std::strlen(signature));
  h.resize(44, 0);
  return h;
}

// The palette as the reader sees a file's: entry 0 transparent, every
// other entry opaque (the fourth byte is not alpha).
std::unique_ptr<image::Palette> PaletteOf(const uint8_t* bgr0) {
  std::vector<image::Color> colors(256, image::MakeRGBA8(0, 0, 0, 0));
  for (size_t i = 1; i < 256; ++i) colors[i] = image::MakeRGBA8(bgr0[4 * i + 2], bgr0[4 * i + 1], bgr0[4 * i], 255);
  return std::make_unique<image::Palette>(std::move(colors));
}

class Writer final : public library::LibWriter {
 public:
  Writer(size_t frames, const library::WriterOptions& options) : frames_(frames) {
    // Room for the file at once: the old data file and what an edit adds.
    data_.reserve(static_cast<size_t>(options.size_hint + options.size_hint / 16));
    base_ = dynamic_cast<const WilLib*>(options.base);
    if (base_ != nullptr && (base_->Data.size() < kPaletteAt || base_->Palette == nullptr)) base_ = nullptr;
    if (base_ != nullptr) {
      // The old data file stays as it is, its records where they are; its
      // palette is the one their indexes mean.
      data_.assign(base_->Data.data(), base_->Data.data() + base_->Data.size());
      index_header_ = Header(base_->IndexHeader, kIndexSignature);
      palette_ = base_->Palette.get();
      table_ = base_->Table;
    } else {
      data_ = Header(options.keep.data_header, kDataSignature);
      data_.resize(kRecordsAt, 0);
      base::StoreLE32(data_.data() + 48, 256);
      base::StoreLE32(data_.data() + 52, 1024);
      uint8_t* pal = data_.data() + kPaletteAt;
      if (!options.keep.palette.empty()) {
        std::copy_n(options.keep.palette.begin(), std::min<size_t>(1024, options.keep.palette.size()), pal);
      } else {
        const image::Palette& game = zuncolor::GamePalette();
        for (size_t i = 1; i < 256 && i < game.size(); ++i) {
          const image::RGBA16 c = game.rgba(i);
          pal[4 * i] = static_cast<uint8_t>(c.b >> 8);
          pal[4 * i + 1] = static_cast<uint8_t>(c.g >> 8);
          pal[4 * i + 2] = static_cast<uint8_t>(c.r >> 8);
        }
      }
      own_palette_ = PaletteOf(pal);
      palette_ = own_palette_.get();
      for (size_t i = 1; i < 256; ++i)
        table_[i] = zuncolor::truecolor::Pack(pal[4 * i + 2], pal[4 * i + 1], pal[4 * i], 255);
      index_header_ = Header(options.keep.index_header, kIndexSignature);
    }
    fit_.emplace(*palette_);
    positions_.reserve(frames);
  }

  base::Result<library::Encoded> Encode(const library::FrameIn& f) const override {
    library::Encoded e;
    if (f.rgba == nullptr || f.width <= 0 || f.height <= 0) return e;
    if (!FitsI16(f.width) || !FitsI16(f.height))
      return base::Error{base::Format("a size of %lldx%lld does not fit a WIL record",
                                      static_cast<long long>(f.width), static_cast<long long>(f.height))};
    const auto w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    // Real libraries hold 1x1 placeholders, else only widths of a multiple of 4.
    if (w % 4 != 0 && !(w == 1 && h == 1)) e.caveat = library::Caveat::kWidthNotMultipleOf4;
    e.stored.resize(w * h);
    for (size_t y = 0; y < h; ++y) fit_->Fit(f.rgba + (h - 1 - y) * w * 4, w, e.stored.data() + y * w, e.changes);
    return e;
  }

  base::Status Add(const library::FrameIn& f, const std::vector<uint8_t>& stored) override {
    if (base::Status st = Room(); !st.ok()) return st;
    if (f.absent) {
      positions_.push_back(0);
      return std::nullopt;
    }
    const bool pixels = !stored.empty() && f.width > 0 && f.height > 0;
    // A record with a size holds its pixels: one without any has none.
    const int64_t w = pixels || f.width <= 0 || f.height <= 0 ? f.width : 0;
    const int64_t h = pixels || f.width <= 0 || f.height <= 0 ? f.height : 0;
    return Append(w, h, f.offset_x, f.offset_y, pixels ? stored.data() : nullptr, pixels ? stored.size() : 0);
  }

  base::Status AddRecord(const library::LibImage& frame,
                         const std::optional<std::pair<int64_t, int64_t>>& offsets) override {
    const auto* img = dynamic_cast<const WilImage*>(&frame);
    if (img == nullptr) return base::Error{"not a record of a WIL library"};
    if (base::Status st = Room(); !st.ok()) return st;
    if (img->Owner == base_ && base_ != nullptr && !offsets) {
      // Kept where it is: not a byte of it changes, damaged or not.
      positions_.push_back(static_cast<int32_t>(img->Position));
      return std::nullopt;
    }
    if (!img->Damage.empty())
      return base::Error{base::Format("record %zu: the record copied is damaged: %s", positions_.size(),
                                      img->Damage.c_str())};
    if (!CanKeep(frame))
      return base::Error{base::Format("record %zu: the record copied indexes another palette", positions_.size())};
    return Append(img->Width, img->Height, offsets ? offsets->first : img->OffsetX,
                  offsets ? offsets->second : img->OffsetY, img->RawData.data(), img->RawData.size());
  }

  // Indexes mean the same only over the same colours.
  bool CanKeep(const library::LibImage& frame) const override {
    const auto* img = dynamic_cast<const WilImage*>(&frame);
    return img != nullptr && img->Owner != nullptr && img->Owner->Table == table_;
  }

  base::Result<library::WrittenFiles> Finish() override {
    if (positions_.size() != frames_)
      return base::Error{base::Format("only %zu of %zu records were added", positions_.size(), frames_)};
    return library::FinishPair(std::move(data_), base_ ? std::optional<size_t>(base_->Data.size()) : std::nullopt,
                               frames_, index_header_, positions_);
  }

 private:
  base::Status Room() const {
    if (positions_.size() == frames_)
      return base::Error{base::Format("record %zu is beyond the %zu of the library", positions_.size(), frames_)};
    return std::nullopt;
  }

  base::Status Append(int64_t w, int64_t h, int64_t x, int64_t y, const uint8_t* bytes, size_t n) {
    if (!FitsI16(w) || !FitsI16(h) || !FitsI16(x) || !FitsI16(y))
      return base::Error{base::Format(
          "record %zu: a size of %lldx%lld or an offset of (%lld, %lld) does not fit a WIL record",
          positions_.size(), static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(x),
          static_cast<long long>(y))};
    const size_t at = data_.size();
    if (at + kRecordHeader + n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      return base::Error{"the library would exceed 2 GiB, more than its index can address"};
    data_.resize(at + kRecordHeader);
    uint8_t* p = data_.data() + at;
    base::StoreLE16(p, static_cast<uint16_t>(w));
    base::StoreLE16(p + 2, static_cast<uint16_t>(h));
    base::StoreLE16(p + 4, static_cast<uint16_t>(x));
    base::StoreLE16(p + 6, static_cast<uint16_t>(y));
    if (n > 0) data_.insert(data_.end(), bytes, bytes + n);
    positions_.push_back(static_cast<int32_t>(at));
    return std::nullopt;
  }

  size_t frames_;
  const WilLib* base_ = nullptr;
  std::unique_ptr<image::Palette> own_palette_;
  const image::Palette* palette_ = nullptr;
  zuncolor::truecolor::PaletteTable table_{};
  std::optional<library::PaletteFit> fit_;
  std::vector<uint8_t> data_, index_header_;
  std::vector<int32_t> positions_;
};

}  // namespace

std::unique_ptr<library::LibWriter> NewWriter(size_t frames, const library::WriterOptions& options) {
  return std::make_unique<Writer>(frames, options);
}

}  // namespace wil
