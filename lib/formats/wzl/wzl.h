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
#include "library/library.h"
#include "image/image.h"

namespace wzl {

// Diagnostic lines of the reader; set once at start (debug mode).
extern bool Verbose;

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

// Which profiles a loader may choose.
enum class Reading : uint8_t {
  // Every frame in spritedump's profile, with its messages and fatal
  // conditions. The path-based loader always reads so.
  kSpritedump,
  // Each frame in the profile its pair and its bytes call for (see
  // ChooseProfile in wzl.cpp), nothing printed, and a record the file cannot
  // hold costs only that frame: it is kept with Damage set.
  kAuto,
};

// The header fields of a data file. An index's header is skipped and its
// WzlHeader stays empty.
struct WzlHeader {
  std::string Signature;  // the 19 signature bytes, zero bytes included
  base::ByteView Unknow;  // the 25 bytes after it, not interpreted
};

// The loaded index: N and the N record positions (0 = no record).
struct WzxLib {
  WzlHeader Header;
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
  // Why the record could not be read (Reading::kAuto only); empty otherwise.
  std::string Damage;

  bool Empty() const override { return Height <= 1 || Width <= 1; }
  int64_t GetWidth() const override { return Width; }
  int64_t GetHeight() const override { return Height; }
  int64_t GetOffsetX() const override { return OffsetX; }
  int64_t GetOffsetY() const override { return OffsetY; }
  // True when the stored size says the data are not raw pixels, so reading
  // them starts with decompression.
  bool IsCompressed() const;

  // The decoded frame, bounds (0,0)-(Width,Height): paletted over
  // GamePalette (0x103), ImageRGB565 (0x105) or ImageARGB1555 (0x905).
  // Prints the data-length line (and, with Verbose, diagnostics) through
  // base::Out/Err. Raises a fatal condition for any other colour mode.
  // Safe to call from several threads at once.
  std::unique_ptr<image::Image> GetImage() const override;

  // True colour by the frame's profile (see library::LibImage): 16-bit
  // pixels widened by repeating their top bits, 0x0000 (RGB565) or a clear
  // alpha bit (ARGB1555) transparent; 24- and 32-bit pixels opaque except
  // all-zero ones; palette index 0 transparent. Damaged records, data too
  // short for the frame, data that do not inflate and modes without a
  // decoding are error values. Output is bounded by what the frame needs.
  // GetImage, by contrast, always decodes in spritedump's profile.
  base::Status DecodeRGBA(std::vector<uint8_t>& out) const override;

  // The pixel data: the stored bytes when the stored size is 0, W*H or
  // W*H*2, else the output of the first decompressor that accepts them
  // (zlib, gzip, bzip2, raw deflate), else the stored bytes after all.
  base::ByteView GetImageBytes() const;

  // Each a new array with the decompressed data, or an error; with Verbose
  // a success prints its line. decompressByFlate also requires exactly
  // Width*Height bytes of output.
  base::Result<base::ByteView> decompressByZlib() const;
  base::Result<base::ByteView> decompressByGzip() const;
  base::Result<base::ByteView> decompressByBzip2() const;
  base::Result<base::ByteView> decompressByFlate() const;

 private:
  enum class Method { kZlib, kGzip, kBzip2, kFlate };
  // One decompressor into `out`, with its extra test and its Verbose line.
  base::Status DecompressBy(Method method, std::vector<uint8_t>& out) const;
  base::Result<base::ByteView> Decompressed(Method method) const;
  // Decompresses into `out` by the rules of GetImageBytes; false when every
  // decompressor refused the data (the failure line has been printed).
  bool Decompress(std::vector<uint8_t>& out) const;
  bool IsRaw() const;
  base::Status DecodeSpritedump(std::vector<uint8_t>& out) const;
  base::Status DecodeClient(std::vector<uint8_t>& out) const;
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
  bool Tolerant = false;  // loaded with Reading::kAuto

  const library::LibImage* GetImage(int64_t index) const override;
  // The data file's count, but never more than the index has entries;
  // loaded with Reading::kAuto, only the frames that can exist.
  int64_t GetTotal() const override {
    const int64_t indexed = static_cast<int64_t>(Images.size());
    if (Tolerant) return indexed;
    return ImageTotal > indexed ? indexed : ImageTotal;
  }
  int64_t GetVersion() const override { return 0; }
};

// Loads an index file. A file-system error has been printed by the stream
// and is returned; an entry count the file cannot hold is the stream's
// bounds failure (fatal), raised before anything is allocated.
base::Result<std::unique_ptr<WzxLib>> LoadWixFile(const std::string& wzx_path);

// Loads the index file, then the data file. File-system errors have been
// printed by the stream and are returned marked as reported; truncated
// files and unreadable frame headers are fatal conditions. A data file that
// counts more frames than the index has entries gets one line on standard
// error saying how many are taken.
base::Result<std::unique_ptr<library::LibFile>> LoadWzxWzl(const std::string& wzx_path,
                                                              const std::string& wzl_path);

// The same from the files' bytes already in memory: nothing is printed
// (the index count line of LoadWzxWzl included; Verbose still adds its
// lines), the library shares the data file's buffer (every RawData is a view
// into it) and keeps nothing of the index bytes. Truncation
// and unreadable frame headers are fatal conditions as above.
base::Result<std::unique_ptr<WzxLib>> LoadWixFileFromBytes(base::ByteView wzx);
base::Result<std::unique_ptr<library::LibFile>> LoadWzxWzlFromBytes(
    base::ByteView wzx, base::ByteView wzl, Reading reading = Reading::kSpritedump);

// Rows in reverse order (row y of the result is row height-1-y of `data`)
// when `data` holds exactly width*height*bpp bytes; otherwise `data`
// itself, unchanged and uncopied.
base::ByteView upsideDown(int64_t width, int64_t height, base::ByteView data, int bpp);

}  // namespace wzl
