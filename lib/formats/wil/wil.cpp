#include "formats/wil/wil.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "library/index_file.h"
#include "library/limits.h"

namespace wil {
namespace {

using library::Failure;
using library::Pixels;
using library::PixelKind;
using library::Target;

constexpr size_t kHeader = 56;  // signature, three counts, then the palette
constexpr int64_t kRecordHeader = 8;

int32_t I32(const base::ByteView& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                              uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24);
}
int16_t I16(const base::ByteView& b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

library::Container WilLib::GetContainer() const {
  library::Container c;
  c.data_header.assign(Data.data(), Data.data() + std::min<size_t>(44, Data.size()));
  c.index_header = IndexHeader;
  const size_t bytes = static_cast<size_t>(std::max(PaletteSize, 0));
  if (kHeader + bytes <= Data.size()) c.palette.assign(Data.data() + kHeader, Data.data() + kHeader + bytes);
  return c;
}

const library::LibImage* WilLib::GetImage(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= Images.size()) return nullptr;
  return Images[static_cast<size_t>(index)].get();
}

const image::Palette* WilImage::IndexedOver() const { return Owner != nullptr ? Owner->Palette.get() : nullptr; }

std::optional<size_t> WilImage::DecodeNeeds(Target target, const library::Limits& limits) const {
  if (target == Target::kRGBA8 && !Damage.empty()) return std::nullopt;
  if (Width <= 0 || Height <= 0) return 0;
  if (library::CheckFrame(Width, Height, limits)) return std::nullopt;
  if (target == Target::kStored) return static_cast<size_t>(int64_t{Width} * Height);
  return static_cast<size_t>(int64_t{Width} * Height * 4);
}

library::Outcome<Pixels> WilImage::Decode(Target target, std::span<uint8_t> buffer, const library::Limits& limits,
                                          library::Reporter&) const {
  const int64_t w = Width > 0 ? Width : 0, h = Height > 0 ? Height : 0;
  Pixels px;
  px.width = w, px.height = h;
  if (target == Target::kStored) {
    if (auto f = library::CheckFrame(w, h, limits)) return *f;
    const auto n = static_cast<size_t>(w * h);
    if (buffer.size() < n) return Failure::Of("decode buffer too small");
    px.kind = PixelKind::kIndex8;
    px.palette = Owner->Palette.get();
    px.stride = w;
    px.size = n;
    px.data = buffer.data();
    if (RawData.size() < n || n == 0) {
      std::fill_n(buffer.data(), n, uint8_t{0});
      return px;
    }
    for (int64_t y = 0; y < h; ++y)
      std::memcpy(buffer.data() + y * w, RawData.data() + (h - 1 - y) * w, static_cast<size_t>(w));
    return px;
  }
  if (!Damage.empty()) return Failure::Of(Damage);
  px.kind = PixelKind::kRGBA8;
  px.stride = w * 4;
  if (Width <= 0 || Height <= 0) return px;
  if (auto f = library::CheckFrame(Width, Height, limits)) return *f;
  const auto n = static_cast<size_t>(w * h * 4);
  if (buffer.size() < n) return Failure::Of("decode buffer too small");
  zuncolor::truecolor::ConvertRows(zuncolor::truecolor::Layout::kIndex8, RawData.data(), w, w, h, true,
                                   &Owner->Table, buffer.data());
  px.data = buffer.data();
  px.size = n;
  return px;
}

namespace {

library::Outcome<std::unique_ptr<library::LibFile>> Load(library::Files& files) {
  auto idx = files.Index();
  if (!idx.ok()) return std::move(idx).error();
  const base::ByteView wix = std::move(idx).value();
  if (auto fault = library::CheckIndex(wix, library::Negative::kFault)) {
    if (fault->short_header)
      return Failure::Of(library::Prefixed(files.IndexName(), base::Format("truncated index header (%zu of %zu bytes)",
                                                                           fault->size, library::kIndexEntriesAt)));
    return Failure::Of(library::Prefixed(
        files.IndexName(), base::Format("index counts %lld entries but holds %lld",
                                        static_cast<long long>(fault->count), static_cast<long long>(fault->room))));
  }
  auto data = files.Data();
  if (!data.ok()) return std::move(data).error();
  const base::ByteView wil = std::move(data).value();
  const std::string& name = files.DataName();
  if (wil.size() < kHeader)
    return Failure::Of(library::Prefixed(
        name, base::Format("data file too short for its header (%zu of %zu bytes)", wil.size(), kHeader)));
  library::IndexFile index = library::ReadIndex(wix);
  auto lib = std::make_unique<WilLib>();
  lib->Data = wil;
  lib->IndexHeader.assign(index.header.data(), index.header.data() + index.header.size());
  lib->IndexTotal = index.count;
  lib->Signature.assign(wil.str().substr(0, 44));
  lib->ImageTotal = I32(wil, 44);
  lib->ColorCount = I32(wil, 48);
  lib->PaletteSize = I32(wil, 52);
  const int64_t colors = lib->ColorCount;
  if (colors < 1 || colors > 256 || lib->PaletteSize != colors * 4 ||
      kHeader + static_cast<size_t>(lib->PaletteSize) > wil.size())
    return Failure::Of(library::Prefixed(name, base::Format("unexpected palette header: %d colours in %d bytes",
                                                            lib->ColorCount, lib->PaletteSize)));
  // Entry 0 is transparent; every other one opaque (the fourth byte is not alpha).
  std::vector<image::Color> palette(256, image::MakeRGBA8(0, 0, 0, 0));
  for (int64_t i = 1; i < colors; ++i) {
    const uint8_t* e = wil.data() + kHeader + 4 * i;
    palette[static_cast<size_t>(i)] = image::MakeRGBA8(e[2], e[1], e[0], 255);
    lib->Table[static_cast<size_t>(i)] = zuncolor::truecolor::Pack(e[2], e[1], e[0], 255);
  }
  lib->Palette = std::make_unique<image::Palette>(std::move(palette));

  const int64_t size = static_cast<int64_t>(wil.size());
  lib->ImageOffsets = std::move(index.positions);
  lib->Images.resize(lib->ImageOffsets.size());
  for (size_t i = 0; i < lib->Images.size(); ++i) {
    const int64_t at = lib->ImageOffsets[i];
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

library::Sniff Sniff(const base::ByteView& b) {
  if (b.size() >= 5 && std::memcmp(b.data(), "#ILIB", 5) == 0) return library::Sniff::kYes;
  const bool palette_header = b.size() >= 56 && I32(b, 48) == 256 && I32(b, 52) == 1024;
  return palette_header ? library::Sniff::kYes : library::Sniff::kNo;
}

library::Outcome<std::unique_ptr<library::LibFile>> Open(library::Files& files, const library::OpenOptions&) {
  return Load(files);
}

}  // namespace

library::Outcome<std::unique_ptr<library::LibFile>> LoadWixWilFromBytes(base::ByteView wix, base::ByteView wil) {
  library::BytesFiles files(std::move(wil), std::move(wix));
  return Load(files);
}

const library::Format& Row() {
  static const library::Format row{
      .name = "wil",
      .title = "WIL",
      .data_names = {".wil"},
      .index_ext = ".wix",
      .sniff = Sniff,
      .open = Open,
      .spritedump_names = {},
      .spritedump_default = false,
      .writer = NewWriter,
      .writer_choices = {},
  };
  return row;
}

}  // namespace wil
