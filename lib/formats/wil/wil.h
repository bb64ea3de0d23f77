// WIL libraries, the older 8-bit format: a .wix index (the same layout as a
// .wzx: 44 header bytes, i32 N at 44, N i32 record positions from 48, 0 = no
// frame) and a .wil data file:
//
//   0    44 bytes   signature text ("#ILIB v1.0-..."), not checked
//   44   i32        frame count (the index's N in real files)
//   48   i32        colour count (256)
//   52   i32        palette size in bytes (4 x colour count)
//   56   palette    colour count x (B, G, R, 0)
//   record at P:    i16 W, H, OffsetX, OffsetY, then W*H palette indexes,
//                   bottom row first, no row padding; index 0 transparent.
//
// Loading checks every count and position against the file before it
// allocates or reads; a record the file cannot hold costs only that frame
// (it is kept with Damage set). Records view the data file's bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "image/image.h"
#include "library/format.h"
#include "library/library.h"
#include "zuncolor/truecolor.h"

namespace wil {

class WilLib;

// One frame. What `spritekit info` can show: the four header fields, the
// stored bytes (RawData.size(), W*H) and Damage.
class WilImage final : public library::LibImage {
 public:
  int16_t Width = 0;
  int16_t Height = 0;
  int16_t OffsetX = 0;
  int16_t OffsetY = 0;
  int64_t Position = 0;      // of the record in the data file
  base::ByteView RawData;    // Width*Height indexes, bottom-up; empty without pixels
  std::string Damage;        // why the record could not be read; empty otherwise
  const WilLib* Owner = nullptr;

  int64_t GetWidth() const override { return Width; }
  int64_t GetHeight() const override { return Height; }
  int64_t GetOffsetX() const override { return OffsetX; }
  int64_t GetOffsetY() const override { return OffsetY; }
  size_t StoredBytes() const override { return RawData.size(); }
  std::string_view DamageText() const override { return Damage; }
  const image::Palette* IndexedOver() const override;
  // Stored target: the indexes top row first, over the file's palette (a
  // frame without readable pixels: every index 0). RGBA: through the file's
  // palette, index 0 transparent, every other entry opaque.
  std::optional<size_t> DecodeNeeds(library::Target target, const library::Limits& limits) const override;
  library::Outcome<library::Pixels> Decode(library::Target target, std::span<uint8_t> buffer,
                                           const library::Limits& limits,
                                           library::Reporter& reporter) const override;
};

class WilLib final : public library::LibFile {
 public:
  std::string Signature;     // the 44 header bytes, zero bytes included
  int32_t ImageTotal = 0;    // the data file's count, as stored
  int32_t ColorCount = 0;    // as stored
  int32_t PaletteSize = 0;   // as stored, in bytes
  int32_t IndexTotal = 0;    // the index's N
  std::vector<int32_t> ImageOffsets;
  std::vector<std::unique_ptr<WilImage>> Images;  // one per index entry; null for 0
  std::unique_ptr<image::Palette> Palette;        // the file's colours, entry 0 transparent
  zuncolor::truecolor::PaletteTable Table{};      // the same as straight RGBA
  base::ByteView Data;                            // the whole data file
  std::vector<uint8_t> IndexHeader;               // the index's 44 header bytes

  // The index's entries: frames past it have no position.
  const library::LibImage* GetImage(int64_t index) const override;
  int64_t GetTotal() const override { return static_cast<int64_t>(Images.size()); }
  int64_t GetVersion() const override { return 1; }
  std::string Kind() const override { return "WIL"; }
  // The 44 header bytes of both files and the palette as stored.
  library::Container GetContainer() const override;
};

// Loads a pair from the files' bytes: a failure for a header the file
// cannot hold, a palette header other than N colours of 4 bytes (N from 1 to
// 256) or an index count the index cannot hold, each naming the file it
// concerns when the files have names. Never raises, prints nothing.
library::Outcome<std::unique_ptr<library::LibFile>> LoadWixWilFromBytes(base::ByteView wix, base::ByteView wil);

// The row of the format table (the client reading only; spritedump reads
// .wil names with the WZL layout).
const library::Format& Row();

// A writer of `frames` records (wil_writer.cpp).
std::unique_ptr<library::LibWriter> NewWriter(size_t frames, const library::WriterOptions& options);

}  // namespace wil
