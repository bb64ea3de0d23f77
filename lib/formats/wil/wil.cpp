#include "formats/wil/wil.h"

#include <cstring>

#include "base/format.h"
#include "fs/fs.h"
#include "library/limits.h"

namespace wil {
namespace {

constexpr size_t kHeader = 56;       // signature, three counts, then the palette
constexpr size_t kIndexHeader = 48;  // 44 bytes, then N
constexpr int64_t kRecordHeader = 8;

int32_t I32(const base::ByteView& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                              uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24);
}
int16_t I16(const base::ByteView& b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

const library::LibImage* WilLib::GetImage(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= Images.size()) return nullptr;
  return Images[static_cast<size_t>(index)].get();
}

std::unique_ptr<image::Paletted> WilImage::AsPaletteImage() const {
  const int64_t w = Width > 0 ? Width : 0, h = Height > 0 ? Height : 0;
  auto img = std::make_unique<image::Paletted>(image::Rect{0, 0, w, h}, Owner->Palette.get());
  if (RawData.size() < static_cast<size_t>(w * h) || w * h == 0) return img;
  for (int64_t y = 0; y < h; ++y)
    std::memcpy(img->MutableRow(y), RawData.data() + (h - 1 - y) * w, static_cast<size_t>(w));
  return img;
}

base::Status WilImage::DecodeRGBA(std::vector<uint8_t>& out) const {
  out.clear();
  if (!Damage.empty()) return base::Error{Damage};
  if (Width <= 0 || Height <= 0) return std::nullopt;
  if (base::Status st = library::FrameSizeStatus(Width, Height); !st.ok()) return st;
  const int64_t w = Width, h = Height;
  out.resize(static_cast<size_t>(w * h * 4));
  zuncolor::truecolor::ConvertRows(zuncolor::truecolor::Layout::kIndex8, RawData.data(), w, w, h,
                                   true, &Owner->Table, out.data());
  return std::nullopt;
}

base::Result<std::unique_ptr<library::LibFile>> LoadWixWilFromBytes(base::ByteView wix,
                                                                       base::ByteView wil) {
  if (wix.size() < kIndexHeader)
    return base::Error{base::Format("index file too short for its header (%zu of %zu bytes)",
                                    wix.size(), kIndexHeader)};
  if (wil.size() < kHeader)
    return base::Error{base::Format("data file too short for its header (%zu of %zu bytes)",
                                    wil.size(), kHeader)};
  auto lib = std::make_unique<WilLib>();
  lib->IndexTotal = I32(wix, 44);
  const int64_t entries = lib->IndexTotal;
  if (entries < 0 || entries > static_cast<int64_t>((wix.size() - kIndexHeader) / 4))
    return base::Error{base::Format("index counts %d entries but holds %zu", lib->IndexTotal,
                                    (wix.size() - kIndexHeader) / 4)};
  lib->Signature.assign(wil.str().substr(0, 44));
  lib->ImageTotal = I32(wil, 44);
  lib->ColorCount = I32(wil, 48);
  lib->PaletteSize = I32(wil, 52);
  const int64_t colors = lib->ColorCount;
  if (colors < 1 || colors > 256 || lib->PaletteSize != colors * 4 ||
      kHeader + static_cast<size_t>(lib->PaletteSize) > wil.size())
    return base::Error{base::Format("unexpected palette header: %d colours in %d bytes",
                                    lib->ColorCount, lib->PaletteSize)};

  // Entry 0 is transparent; every other one opaque (the fourth byte is not alpha).
  std::vector<image::Color> palette(256, image::MakeRGBA8(0, 0, 0, 0));
  for (int64_t i = 1; i < colors; ++i) {
    const uint8_t* e = wil.data() + kHeader + 4 * i;
    palette[static_cast<size_t>(i)] = image::MakeRGBA8(e[2], e[1], e[0], 255);
    lib->Table[static_cast<size_t>(i)] = zuncolor::truecolor::Pack(e[2], e[1], e[0], 255);
  }
  lib->Palette = std::make_unique<image::Palette>(std::move(palette));

  const int64_t size = static_cast<int64_t>(wil.size());
  lib->ImageOffsets.resize(static_cast<size_t>(entries));
  lib->Images.resize(static_cast<size_t>(entries));
  for (size_t i = 0; i < lib->Images.size(); ++i) {
    const int64_t at = I32(wix, kIndexHeader + 4 * i);
    lib->ImageOffsets[i] = static_cast<int32_t>(at);
    if (at == 0) continue;
    auto img = std::make_unique<WilImage>();
    img->Owner = lib.get();
    img->Position = at;
    if (at < 0 || at > size - kRecordHeader) {
      img->Damage = base::Format("record header at %lld lies outside the data file (%lld bytes)",
                                 static_cast<long long>(at), static_cast<long long>(size));
    } else {
      const size_t p = static_cast<size_t>(at);
      img->Width = I16(wil, p);
      img->Height = I16(wil, p + 2);
      img->OffsetX = I16(wil, p + 4);
      img->OffsetY = I16(wil, p + 6);
      if (img->Width > 0 && img->Height > 0) {
        const int64_t need = int64_t{img->Width} * img->Height;
        if (need > size - at - kRecordHeader)
          img->Damage = base::Format("%lld pixels at %lld run past the end of the data file (%lld bytes)",
                                     static_cast<long long>(need), static_cast<long long>(at + kRecordHeader),
                                     static_cast<long long>(size));
        else
          img->RawData = wil.Sub(p + kRecordHeader, static_cast<size_t>(need));
      } else if (img->Width < 0 || img->Height < 0) {
        img->Damage = base::Format("negative size %dx%d", int{img->Width}, int{img->Height});
      }
    }
    lib->Images[i] = std::move(img);
  }
  return std::unique_ptr<library::LibFile>(std::move(lib));
}

base::Result<std::unique_ptr<library::LibFile>> LoadWixWil(const std::string& wix_path,
                                                             const std::string& wil_path) {
  auto wix = fs::ReadFile(wix_path);
  if (!wix.ok()) return wix.error();
  auto wil = fs::ReadFile(wil_path);
  if (!wil.ok()) return wil.error();
  return LoadWixWilFromBytes(std::move(wix).value(), std::move(wil).value());
}

}  // namespace wil
