// WZL libraries: a .wzx index and a .wzl data file. Loading parses every
// frame header at once and keeps each frame's stored bytes as a view into
// the data file; pixels are decompressed and decoded only when a frame's
// image is asked for, afresh on every request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "library/format.h"
#include "library/library.h"
#include "image/image.h"

namespace wzl {

class WzlLib;

// A frame's colour mode as stored: an unsigned 16-bit value.
class ColorMode {
 public:
  static constexpr uint16_t kPalette = 0x103;  // 8-bit indexes into GamePalette
  static constexpr uint16_t kRGB565 = 0x105;
  static constexpr uint16_t kRGB555 = 0x555;     // refused
  static constexpr uint16_t kARGB4444 = 0x4444;  // refused
  static constexpr uint16_t kARGB8888 = 0x8888;  // refused as unknown
  static constexpr uint16_t kARGB1555 = 0x905;   // has no name of its own

  constexpr ColorMode(uint16_t v = 0) : value_(v) {}  // NOLINT: a mode is its value
  constexpr operator uint16_t() const { return value_; }
  constexpr uint16_t value() const { return value_; }

  // "Palette(0x103)", "RGB565(0x105)", ...; "Unknown" for 0x905 and every
  // value without a name.
  std::string String() const;

 private:
  uint16_t value_;
};

// How a frame's stored bytes are read.
enum class Profile : uint8_t {
  // spritedump's reading: modes 0x103 (8-bit palette), 0x105 (RGB565) and
  // 0x905 (ARGB1555); raw when the stored size is 0, W*H or W*H*2, else the
  // first of zlib, gzip, bzip2 and raw deflate that accepts the data; rows
  // as long as the data make them; 0x103 and 0x105 bottom-up.
  kSpritedump,
  // As game clients store frames: the low byte of the mode gives the pixel
  // size (3: 8-bit palette, 5: RGB565, 6: B,G,R, 7: B,G,R,X); rows padded to
  // 4 bytes, bottom-up; one zlib stream when the stored size is above 0,
  // else stride*H raw bytes after the header.
  kClient,
};

// Which profiles a loader may choose (library::Reading): spritedump's
// reading puts every frame in spritedump's profile, with its lines and fatal
// conditions; the client reading puts each frame in the profile its pair and
// its bytes call for (see wzl.cpp), says nothing, and a record the file
// cannot hold costs only that frame: it is kept with Damage set.
using library::Reading;

// The header fields of a data file. An index's header is skipped and its
// WzlHeader stays empty.
struct WzlHeader {
  std::string Signature;  // the 19 signature bytes, zero bytes included
  base::ByteView Unknow;  // the 25 bytes after it, not interpreted
};

// The loaded index: N and the N record positions (0 = no record).
struct WzxLib {
  WzlHeader Header;
  std::vector<uint8_t> HeaderBytes;  // its 44 header bytes as stored
  int32_t ImageTotal = 0;  // N as stored; negative counts as no entries
  std::vector<int32_t> ImageOffsets;
};

// One frame: its header fields and a view of its stored bytes.
class WzlImage final : public library::LibImage {
 public:
  wzl::ColorMode ColorMode;
  uint16_t Unknown = 0;  // shown in diagnostics, not interpreted
  int16_t Width = 0;
  int16_t Height = 0;
  int16_t OffsetX = 0;
  int16_t OffsetY = 0;
  uint32_t RawDataSize = 0;  // as stored
  base::ByteView RawData;    // the frame's data as the profile delimits them
  wzl::Profile Profile = wzl::Profile::kSpritedump;
  // Why the record could not be read (client reading only); empty otherwise.
  std::string Damage;
  int64_t Position = 0;             // of the record in the data file (its index entry)
  const WzlLib* Owner = nullptr;

  int64_t GetWidth() const override { return Width; }
  int64_t GetHeight() const override { return Height; }
  int64_t GetOffsetX() const override { return OffsetX; }
  int64_t GetOffsetY() const override { return OffsetY; }
  size_t StoredBytes() const override { return RawData.size(); }
  std::string_view DamageText() const override { return Damage; }
  // color_mode, profile ("client" or "spritedump").
  library::Details FrameDetails() const override;
  std::string Summary() const override;
  // The colour mode, and whether the data are compressed (in the frame's profile).
  library::Storage GetStorage() const override;
  const image::Palette* IndexedOver() const override;
  // True when the stored size says the data are not raw pixels, so reading
  // them starts with decompression.
  bool IsCompressed() const;

  // Stored target, always in spritedump's profile: paletted over
  // GamePalette (0x103), RGB565 (0x105) or ARGB1555 (0x905) pixels, rows as
  // long as the data make them, 0x103 and 0x105 bottom-up turned upright.
  // Says the data-length line (and, when the reporter is verbose, the
  // diagnostics); any other colour mode is a fatal failure.
  //
  // RGBA, by the frame's profile: 16-bit pixels widened by repeating their
  // top bits, 0x0000 (RGB565) or a clear alpha bit (ARGB1555) transparent;
  // 24- and 32-bit pixels opaque except all-zero ones; palette index 0
  // transparent. Damaged records, data too short for the frame, data that
  // do not inflate and modes without a decoding are failures.
  std::optional<size_t> DecodeNeeds(library::Target target, const library::Limits& limits) const override;
  library::Outcome<library::Pixels> Decode(library::Target target, std::span<uint8_t> buffer,
                                           const library::Limits& limits,
                                           library::Reporter& reporter) const override;

  // The pixel data in spritedump's profile: the stored bytes when the
  // stored size is 0, W*H or W*H*2, else the output of the first
  // decompressor that accepts them (zlib, gzip, bzip2, raw deflate), else
  // the stored bytes after all. For tests.
  base::ByteView GetImageBytes(library::Reporter& reporter = library::Silent()) const;
  // Each decompressor alone: the data it makes of the stored bytes, or
  // its error; a success is said when the reporter is verbose.
  // decompressByFlate also requires exactly Width*Height bytes of output.
  base::Result<base::ByteView> decompressByZlib(library::Reporter& reporter = library::Silent()) const;
  base::Result<base::ByteView> decompressByGzip(library::Reporter& reporter = library::Silent()) const;
  base::Result<base::ByteView> decompressByBzip2(library::Reporter& reporter = library::Silent()) const;
  base::Result<base::ByteView> decompressByFlate(library::Reporter& reporter = library::Silent()) const;

 private:
  bool IsRaw() const;
  library::Outcome<library::Pixels> DecodeStored(std::span<uint8_t> buffer, const library::Limits& limits,
                                                 library::Reporter& reporter) const;
  library::Outcome<library::Pixels> DecodeSpritedump(std::span<uint8_t> buffer,
                                                     const library::Limits& limits) const;
  library::Outcome<library::Pixels> DecodeClient(std::span<uint8_t> buffer, const library::Limits& limits) const;
};

// The pixel size of a client-profile mode (3, 5, 6, 7 in the low byte), or 0.
int ClientBytesPerPixel(uint16_t mode);

// A loaded library. GetTotal is the data file's frame count, but never more
// than the index's entries: frames past the index have no position and do
// not exist. Entries of 0 are absent frames.
class WzlLib final : public library::LibFile, public WzlHeader {
 public:
  int32_t ImageTotal = 0;
  base::ByteView Unknown;  // the 16 header bytes after the count
  std::vector<std::unique_ptr<WzlImage>> Images;
  std::unique_ptr<WzxLib> Wzx;
  bool Client = false;    // some frame is read in the client profile
  bool Tolerant = false;  // loaded in the client reading
  base::ByteView Data;    // the whole data file

  const library::LibImage* GetImage(int64_t index) const override;
  // The data file's count, but never more than the index has entries;
  // loaded in the client reading, only the frames that can exist.
  int64_t GetTotal() const override {
    const int64_t indexed = static_cast<int64_t>(Images.size());
    if (Tolerant) return indexed;
    return ImageTotal > indexed ? indexed : ImageTotal;
  }
  int64_t GetVersion() const override { return 0; }
  std::string Kind() const override { return Client ? "WZL (client)" : "WZL"; }
  // The 44 header bytes of both files.
  library::Container GetContainer() const override;
};

// Loads a pair from the files' bytes, the index first. The library shares
// the data file's buffer (every RawData is a view into it) and keeps nothing
// of the index bytes. Never raises. In spritedump's reading an index entry
// count the file cannot hold, a truncated file and an unreadable frame
// header are fatal failures (the text of the read that failed); lines go to
// `reporter` only when it is verbose. In the client reading failures name
// the file they concern.
library::Outcome<std::unique_ptr<library::LibFile>> LoadWzxWzlFromBytes(
    base::ByteView wzx, base::ByteView wzl, Reading reading = Reading::kSpritedump,
    library::Reporter& reporter = library::Silent());

// The row of the format table: spritedump reads .wzl, .wzx, .wil and .wix
// names as WZL.
const library::Format& Row();

// A writer of `frames` records as game clients store them (wzl_writer.cpp).
std::unique_ptr<library::LibWriter> NewWriter(size_t frames, const library::WriterOptions& options);

// Rows in reverse order (row y of the result is row height-1-y of `data`)
// when `data` holds exactly width*height*bpp bytes; otherwise `data`
// itself, unchanged and uncopied.
base::ByteView upsideDown(int64_t width, int64_t height, base::ByteView data, int bpp);

}  // namespace wzl
