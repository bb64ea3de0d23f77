// The two interfaces through which the programs see any library and any
// frame, whichever format's reader made them, and the one way a frame is
// decoded. A tool never needs a reader's own types: what a format adds (a
// Crystal record's shadow, a WZL frame's colour mode, a version-3 frame
// table) comes as data.
//
// Decoding, as a caller sees it:
//   size_t n = frame.DecodeNeeds(target, limits);   // nothing decoded yet
//   buffer of n bytes (the caller's, reused, counted against its budget)
//   Outcome<Pixels> px = frame.Decode(target, buffer, limits, reporter);
// Decode never prints and never raises: what a reading has to say goes to
// the reporter, a frame that cannot be decoded is a Failure value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "image/image.h"
#include "library/failure.h"
#include "library/limits.h"
#include "library/reporter.h"

namespace library {

// ---- What a frame or a library tells about itself -------------------------

struct Detail;
using Details = std::vector<Detail>;
// null, a whole number, a truth value, a text, or nested details.
using DetailValue = std::variant<std::nullptr_t, int64_t, bool, std::string, Details>;
// One key and its value; lists of them keep their order.
struct Detail {
  std::string key;
  DetailValue value;
};

// One entry of a library's frame table (Crystal version 3): the frames of
// one action, values as the file stores them. `number` is the raw action
// byte; its name is the tools' business.
struct Action {
  uint8_t number = 0;
  int32_t start = 0, count = 0, skip = 0, interval = 0;
  int32_t effect_start = 0, effect_count = 0, effect_skip = 0, effect_interval = 0;
  bool reverse = false, blend = false;
};

// How a frame's pixels are stored, where its format offers a choice (WZL:
// the colour mode and whether the data are compressed), so that a writer can
// store an unedited frame the way it was.
struct Storage {
  int mode = 0;         // the colour mode as stored (WZL: 3, 5, 0x105, 6, 7, 0x103, 0x905); 0: none
  int compressed = -1;  // 1: compressed data, 0: raw rows, -1: nothing to say
  bool operator==(const Storage&) const = default;
};

// What a library holds beside its frames that a writer keeps when it writes
// the library again: an unedited library comes back with the same version,
// frame table, headers and palette. Empty parts are not known (a writer
// then uses its format's defaults).
struct Container {
  int64_t version = 0;                              // Crystal: 2 or 3; 0: the default
  std::optional<std::vector<Action>> frame_table;   // Crystal v3: its entries; none when its count is 0
  std::vector<uint8_t> data_header, index_header;   // WZL, WIL: the 44 bytes that open each file
  std::vector<uint8_t> palette;                     // WIL: 256 x (B, G, R, 0) as stored
};

// ---- Decoded pixels ----------------------------------------------------------

enum class Target : uint8_t {
  // The pixels as the file stores them, in spritedump's reading: palette
  // indexes over a palette, or 16-bit pixels. Rows may be longer than the
  // width and the data shorter than the rectangle (missing pixels read as 0).
  kStored,
  // Straight (not premultiplied) 8-bit R, G, B, A, top row first, exactly
  // 4 * width bytes a row and height rows.
  kRGBA8,
};

enum class PixelKind : uint8_t {
  kIndex8,     // 1 byte a pixel, an index into `palette`
  kRGB565,     // 2 bytes a pixel, low byte first
  kARGB1555,   // 2 bytes a pixel, high byte first
  kRGBA8,      // 4 bytes a pixel, R, G, B, A, straight alpha
};

// A decoded frame: rows of `stride` bytes from `data`, `size` bytes in all,
// covering (0, 0)-(width, height). `data` lies in the caller's buffer or,
// where nothing had to change, in the library's own bytes (valid while the
// library lives).
struct Pixels {
  PixelKind kind = PixelKind::kRGBA8;
  const uint8_t* data = nullptr;
  size_t size = 0;
  int64_t width = 0, height = 0;
  int64_t stride = 0;
  const image::Palette* palette = nullptr;  // kIndex8
};

// ---- The interfaces ------------------------------------------------------------

// One frame (sprite image) of a library. Getters are cheap and stable; a
// frame is safe to decode from several threads at once.
class LibImage {
 public:
  virtual ~LibImage() = default;

  virtual int64_t GetWidth() const = 0;
  virtual int64_t GetHeight() const = 0;
  virtual int64_t GetOffsetX() const = 0;
  virtual int64_t GetOffsetY() const = 0;
  // Nothing to export in spritedump's sense: 1 pixel or less in either
  // direction.
  bool Empty() const { return GetWidth() <= 1 || GetHeight() <= 1; }
  // Some pixels to show: at least 1 x 1.
  bool HasPixels() const { return GetWidth() >= 1 && GetHeight() >= 1; }

  // Bytes the file holds for the frame's pixels.
  virtual size_t StoredBytes() const = 0;
  // Why the record cannot be read at all (a tolerant reading keeps such
  // records); empty for a readable one.
  virtual std::string_view DamageText() const { return {}; }
  // What the format adds about the frame, as key/value pairs in a stable
  // order, and the same in a few words for a table ("mode 0x5, client
  // profile"); both empty when there is nothing.
  virtual Details FrameDetails() const { return {}; }
  virtual std::string Summary() const { return {}; }
  // How the frame's pixels are stored, where its format has a choice.
  virtual Storage GetStorage() const { return {}; }
  // The palette the frame's stored pixels are indexes into (null for a
  // frame stored in true colour): a writer may store it over a palette of
  // its own that holds the same colours, losing nothing.
  virtual const image::Palette* IndexedOver() const { return nullptr; }

  // The bytes of buffer Decode needs for `target` (0: none, its pixels can
  // be shown where they lie), or nothing when Decode will fail before using
  // any (the frame is past a limit, or its data cannot describe it). Never
  // more than the frame's data can describe within `limits`, so a small
  // file that claims a huge frame costs nothing here.
  virtual std::optional<size_t> DecodeNeeds(Target target, const Limits& limits) const = 0;
  // Decodes into `buffer` (at least DecodeNeeds bytes). Lines the reading
  // has to say go to `reporter`; failures are values.
  virtual Outcome<Pixels> Decode(Target target, std::span<uint8_t> buffer, const Limits& limits,
                                 Reporter& reporter) const = 0;
};

// What spritekit's commands that read every frame (info, export, edit
// --from, convert) make of the frame at an index, one verdict for all of
// them: absent (no frame: `frame` is null), damaged (a record
// that cannot be read, DamageText, whatever size it claims; its size
// fields are not to be trusted), empty (no pixel: width or height below 1)
// or with pixels. spritedump keeps its own rule (LibImage::Empty).
enum class FrameState { kAbsent, kDamaged, kEmpty, kPixels };
FrameState StateOf(const LibImage* frame);

// A loaded library: frames numbered from 0 to GetTotal()-1, some possibly
// absent. It owns the file bytes its frames view.
class LibFile {
 public:
  virtual ~LibFile() = default;
  // The frame at `index`, or null for a negative index, an index past the
  // end, or an absent entry. Never fails. The frame belongs to the library.
  virtual const LibImage* GetImage(int64_t index) const = 0;
  virtual int64_t GetTotal() const = 0;
  // The format's version number as the file states it (0 where it has none).
  virtual int64_t GetVersion() const = 0;
  // Shown to users: "Crystal v2", "WZL (client)", "WIL".
  virtual std::string Kind() const = 0;
  // Whether the format carries a frame table, and its entries (one per
  // action, in action order) when the file holds any; null otherwise.
  virtual bool CarriesFrameTable() const { return false; }
  virtual const std::vector<Action>* FrameTable() const { return nullptr; }
  // What a writer keeps of the library beside its frames.
  virtual Container GetContainer() const { return {}; }
};

}  // namespace library
