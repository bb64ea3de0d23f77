// Writing WZL pairs as game clients store them: the data file opens with
// its 44 header bytes, the frame count at 44 and 16 zero bytes; records
// follow from 64, each a 16-byte header (mode, 0, W, H, OffsetX, OffsetY,
// RawDataSize) and its pixels, rows padded to 4 bytes and stored bottom row
// first, one zlib stream (RawDataSize its length) or raw (RawDataSize 0).
// Modes: 3 (8-bit on the game palette), 5 (RGB565, also kept as 0x105),
// 6 (B, G, R) and 7 (B, G, R, 0); empty records are mode 0, 0 x 0.
//
// The reader decides how a 0x105 frame reads from the pair as a whole (in a
// pair with any frame of mode 3, 5, 6 or 7 it reads as clients store it),
// so the writer sees to it that every 0x105 frame it writes or keeps reads
// the same in the pair it makes.
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#include "base/format.h"
#include "base/le.h"
#include "codec/compress.h"
#include "formats/wzl/wzl.h"
#include "library/fit.h"
#include "library/index_file.h"
#include "zuncolor/palette.h"

namespace wzl {
namespace {

constexpr size_t kDataHeader = 64;
constexpr size_t kRecordHeader = 16;

bool ClientOnly(uint16_t mode) { return (mode & 0xFF00) == 0 && ClientBytesPerPixel(mode) > 0; }

bool FitsI16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// How a frame is stored: its mode, pixel size and packing.
struct Layout {
  uint16_t mode = 0;
  int bpp = 0;
  bool zlib = true;
  int chosen_bits = 0;  // 8, 16 or 24 where the mode was chosen for a new frame; 0: its own kept
};

class Writer final : public library::LibWriter {
 public:
  Writer(size_t frames, const library::WriterOptions& options)
      : frames_(frames), new_mode_(options.new_mode), fit8_(zuncolor::GamePalette()) {
    // Room for the file at once: the old data file and what an edit adds.
    data_.reserve(static_cast<size_t>(options.size_hint + options.size_hint / 16));
    base_ = dynamic_cast<const WzlLib*>(options.base);
    if (base_ != nullptr && base_->Data.size() < kDataHeader) base_ = nullptr;
    if (base_ != nullptr) {
      // The old data file stays as it is, its records where they are.
      data_.assign(base_->Data.data(), base_->Data.data() + base_->Data.size());
      index_header_ = base_->Wzx ? base_->Wzx->HeaderBytes : std::vector<uint8_t>{};
    } else {
      data_.assign(kDataHeader, 0);
      const std::vector<uint8_t>& header = options.keep.data_header;
      std::copy_n(header.begin(), std::min<size_t>(44, header.size()), data_.begin());
      index_header_ = options.keep.index_header;
    }
    index_header_.resize(library::kIndexHeaderBytes, 0);
    positions_.reserve(frames);
  }

  base::Result<library::Encoded> Encode(const library::FrameIn& f) const override {
    library::Encoded e;
    if (f.rgba == nullptr || f.width <= 0 || f.height <= 0) return e;
    if (!FitsI16(f.width) || !FitsI16(f.height))
      return base::Error{base::Format("a size of %lldx%lld does not fit a WZL record",
                                      static_cast<long long>(f.width), static_cast<long long>(f.height))};
    const Layout l = Choose(f);
    e.mode_bits = l.chosen_bits;
    const auto w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    const size_t stride = (w * static_cast<size_t>(l.bpp) + 3) & ~size_t{3};
    std::vector<uint8_t> rows(stride * h, 0);
    for (size_t y = 0; y < h; ++y) {
      // Bottom row first.
      const uint8_t* in = f.rgba + (h - 1 - y) * w * 4;
      uint8_t* out = rows.data() + y * stride;
      switch (l.bpp) {
        case 1: fit8_.Fit(in, w, out, e.changes); break;
        case 2: library::FitRGB565(in, w, out, e.changes); break;
        default: library::FitBGR(in, w, l.bpp, out, e.changes); break;
      }
    }
    e.stored = l.zlib ? codec::ZlibCompress(rows.data(), rows.size(), 6) : std::move(rows);
    return e;
  }

  base::Status Add(const library::FrameIn& f, const std::vector<uint8_t>& stored) override {
    if (base::Status st = Room(); !st.ok()) return st;
    if (f.absent) {
      positions_.push_back(0);
      return std::nullopt;
    }
    if (!FitsI16(f.width) || !FitsI16(f.height) || !FitsI16(f.offset_x) || !FitsI16(f.offset_y))
      return base::Error{base::Format(
          "record %zu: a size of %lldx%lld or an offset of (%lld, %lld) does not fit a WZL record",
          positions_.size(), static_cast<long long>(f.width), static_cast<long long>(f.height),
          static_cast<long long>(f.offset_x), static_cast<long long>(f.offset_y))};
    const bool pixels = !stored.empty() && f.width > 0 && f.height > 0;
    Layout l;
    if (pixels) l = Choose(f);
    const size_t at = data_.size();
    if (base::Status st = Append(l.mode, 0, f.width, f.height, f.offset_x, f.offset_y,
                                 pixels && l.zlib ? static_cast<uint32_t>(stored.size()) : 0, stored);
        !st.ok())
      return st;
    Note(l.mode, pixels ? Profile::kClient : Profile::kSpritedump, /*kept=*/false, at);
    return std::nullopt;
  }

  base::Status AddRecord(const library::LibImage& frame,
                         const std::optional<std::pair<int64_t, int64_t>>& offsets) override {
    const auto* img = dynamic_cast<const WzlImage*>(&frame);
    if (img == nullptr) return base::Error{"not a record of a WZL library"};
    if (base::Status st = Room(); !st.ok()) return st;
    if (img->Owner == base_ && base_ != nullptr && !offsets) {
      // Kept where it is: not a byte of it changes, damaged or not.
      positions_.push_back(static_cast<int32_t>(img->Position));
      Note(img->ColorMode, img->Profile, /*kept=*/true, 0);
      return std::nullopt;
    }
    if (!img->Damage.empty())
      return base::Error{base::Format("record %zu: the record copied is damaged: %s", positions_.size(),
                                      img->Damage.c_str())};
    const int64_t x = offsets ? offsets->first : img->OffsetX, y = offsets ? offsets->second : img->OffsetY;
    if (!FitsI16(x) || !FitsI16(y))
      return base::Error{base::Format("record %zu: an offset of (%lld, %lld) does not fit a WZL record",
                                      positions_.size(), static_cast<long long>(x), static_cast<long long>(y))};
    const std::vector<uint8_t> bytes(img->RawData.data(), img->RawData.data() + img->RawData.size());
    if (base::Status st = Append(img->ColorMode, img->Unknown, img->Width, img->Height, x, y, img->RawDataSize, bytes);
        !st.ok())
      return st;
    Note(img->ColorMode, img->Profile, /*kept=*/true, 0);
    return std::nullopt;
  }

  // A 0x105 frame stored as spritedump stores it reads so only in a pair
  // without frames of the client modes; every other record reads the same
  // in any pair.
  bool CanKeep(const library::LibImage& frame) const override {
    const auto* img = dynamic_cast<const WzlImage*>(&frame);
    return img != nullptr && !(img->ColorMode == ColorMode::kRGB565 && img->Profile == Profile::kSpritedump);
  }

  base::Result<library::WrittenFiles> Finish() override {
    if (positions_.size() != frames_)
      return base::Error{base::Format("only %zu of %zu records were added", positions_.size(), frames_)};
    // 0x105 frames read as clients store them only in a pair that holds a
    // frame of a client mode: the writer's own are written as mode 5 when
    // there is none, or an empty record of its own made one (it reads the
    // same whatever its mode).
    if (!client_only_ && !new_105_.empty()) {
      for (size_t at : new_105_) base::StoreLE16(data_.data() + at, 5);
      client_only_ = true;
    }
    if (!client_only_ && kept_client_105_ && !kept_spritedump_105_) {
      if (blanks_.empty())
        return base::Error{"its 0x105 frames read as clients store them only beside a frame of mode 3, 5, 6 or 7"};
      base::StoreLE16(data_.data() + blanks_.front(), 5);
      client_only_ = true;
    }
    if (client_only_ && kept_spritedump_105_)
      return base::Error{
          "its 0x105 frames stored as spritedump stores them would read otherwise beside frames stored as "
          "clients store them; convert the library first (spritekit convert LIB -o NEW.wzl)"};
    // The count the index's entries are read up to: beside the old index the
    // old count must still hold, beside the new one the new count.
    return library::FinishPair(std::move(data_), base_ ? std::optional<size_t>(base_->Data.size()) : std::nullopt,
                               frames_, index_header_, positions_);
  }

 private:
  // The mode a frame is written in: the one it had (0x103 as 3, 0x905,
  // which clients do not store, as 5), else the one chosen for new frames.
  Layout Choose(const library::FrameIn& f) const {
    Layout l;
    const int m = f.storage.mode;
    if (m == ColorMode::kRGB565) l.mode = ColorMode::kRGB565;
    else if (m == ColorMode::kPalette) l.mode = 3;
    else if (m == ColorMode::kARGB1555) l.mode = 5;
    else if (m > 0 && m <= 0xFFFF && ClientOnly(static_cast<uint16_t>(m))) l.mode = static_cast<uint16_t>(m);
    else {
      const int bits = new_mode_ != 0 ? new_mode_ : f.indexed_over != nullptr && HeldExactly(*f.indexed_over) ? 8 : 16;
      l.mode = bits == 8 ? 3 : bits == 24 ? 6 : 5;
      l.chosen_bits = bits;
    }
    l.bpp = ClientBytesPerPixel(l.mode);
    l.zlib = f.storage.compressed != 0;
    return l;
  }

  // Whether every colour of `palette` but its transparent entry 0 is a
  // colour of the game palette, which mode 3 stores: a frame indexed over
  // it is then stored there without a pixel changed.
  static bool HeldExactly(const image::Palette& palette) {
    const image::Palette& game = zuncolor::GamePalette();
    for (size_t i = 1; i < palette.size(); ++i) {
      const image::RGBA16 c = palette.rgba(i);
      if (game.rgba(game.Index(c)) != c) return false;
    }
    return true;
  }

  base::Status Room() const {
    if (positions_.size() == frames_)
      return base::Error{base::Format("record %zu is beyond the %zu of the library", positions_.size(), frames_)};
    return std::nullopt;
  }

  base::Status Append(uint16_t mode, uint16_t unknown, int64_t w, int64_t h, int64_t x, int64_t y, uint32_t size,
                      const std::vector<uint8_t>& bytes) {
    const size_t at = data_.size();
    if (at + kRecordHeader + bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      return base::Error{"the library would exceed 2 GiB, more than its index can address"};
    data_.resize(at + kRecordHeader);
    uint8_t* p = data_.data() + at;
    base::StoreLE16(p, mode);
    base::StoreLE16(p + 2, unknown);
    base::StoreLE16(p + 4, static_cast<uint16_t>(w));
    base::StoreLE16(p + 6, static_cast<uint16_t>(h));
    base::StoreLE16(p + 8, static_cast<uint16_t>(x));
    base::StoreLE16(p + 10, static_cast<uint16_t>(y));
    base::StoreLE32(p + 12, size);
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    positions_.push_back(static_cast<int32_t>(at));
    return std::nullopt;
  }

  // What the pair will hold, for the rule on 0x105 frames.
  void Note(uint16_t mode, Profile profile, bool kept, size_t at) {
    if (ClientOnly(mode)) client_only_ = true;
    if (mode == ColorMode::kRGB565) {
      if (!kept) new_105_.push_back(at);
      else if (profile == Profile::kClient) kept_client_105_ = true;
      else kept_spritedump_105_ = true;
    }
    if (mode == 0 && !kept) blanks_.push_back(at);
  }

  size_t frames_;
  int new_mode_;
  library::PaletteFit fit8_;
  const WzlLib* base_ = nullptr;
  std::vector<uint8_t> data_, index_header_;
  std::vector<int32_t> positions_;
  bool client_only_ = false, kept_client_105_ = false, kept_spritedump_105_ = false;
  std::vector<size_t> new_105_, blanks_;
};

}  // namespace

std::unique_ptr<library::LibWriter> NewWriter(size_t frames, const library::WriterOptions& options) {
  return std::make_unique<Writer>(frames, options);
}

}  // namespace wzl
