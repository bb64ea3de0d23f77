// The two interfaces through which the programs see any library and any
// frame, whichever reader made them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "image/image.h"

namespace library {

// One frame (sprite image) of a library. Getters are cheap and stable.
class LibImage {
 public:
  virtual ~LibImage() = default;
  // The frame as a paletted image, or null when the frame's pixels are not paletted.
  virtual std::unique_ptr<image::Paletted> AsPaletteImage() const { return nullptr; }
  // True when the frame has nothing to export (1 pixel or less in either direction).
  virtual bool Empty() const = 0;
  virtual int64_t GetHeight() const = 0;
  // A new image of the frame's pixels, bounds (0,0)-(GetWidth(),GetHeight()).
  // Decodes afresh on every call; raises a fatal condition for pixels that
  // cannot be decoded.
  virtual std::unique_ptr<image::Image> GetImage() const = 0;
  virtual int64_t GetOffsetX() const = 0;
  virtual int64_t GetOffsetY() const = 0;
  virtual int64_t GetWidth() const = 0;

  // The frame's pixels as stored, in true colour: straight (not
  // premultiplied) 8-bit R, G, B, A, top row first, 4 * GetWidth() bytes a
  // row, replacing the contents of `out`. Prints nothing and never raises:
  // pixels that cannot be decoded are an error value naming the reason.
  // Safe to call from several threads at once.
  virtual base::Status DecodeRGBA(std::vector<uint8_t>& out) const;
};

// A loaded library: frames numbered from 0 to GetTotal()-1, some possibly absent.
class LibFile {
 public:
  virtual ~LibFile() = default;
  // The frame at `index`, or null for a negative index, an index past the
  // end, or an absent entry. Never fails. The frame belongs to the library.
  virtual const LibImage* GetImage(int64_t index) const = 0;
  virtual int64_t GetTotal() const = 0;
  virtual int64_t GetVersion() const = 0;
};

}  // namespace library
