// Images: a rectangle of pixels (minimum corner inclusive, maximum exclusive,
// not necessarily at the origin), a colour model and a colour at each point.
//
// Besides the per-point At/Set, every image offers whole-row access. Encoders,
// the drawing operation and palette matching work row by row, so they make
// one virtual call per row and never one per pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "image/color.h"

namespace image {

struct Point {
  int64_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  int64_t Dx() const { return x1 - x0; }
  int64_t Dy() const { return y1 - y0; }
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  bool Contains(int64_t x, int64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  Rect Add(Point p) const { return {x0 + p.x, y0 + p.y, x1 + p.x, y1 + p.y}; }
  // The largest rectangle inside both; an empty intersection is the zero rectangle.
  Rect Intersect(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

class Paletted;

class Image {
 public:
  virtual ~Image() = default;
  virtual Rect Bounds() const = 0;
  virtual const ColorModel& Model() const = 0;
  virtual Color At(int64_t x, int64_t y) const = 0;

  // Colours of row y (inside Bounds) from Bounds().x0 to Bounds().x1, as RGBA16.
  virtual void ReadRow16(int64_t y, RGBA16* out) const;
  // The same row as 8-bit premultiplied R, G, B, A bytes (each channel >> 8).
  virtual void ReadRow8(int64_t y, uint8_t* rgba) const;
  // True when every pixel's alpha is 0xffff.
  virtual bool Opaque() const;
  // Narrows [*lo, *hi) (columns counted from Bounds().x0, the whole width on
  // entry) to a span of row y outside which every pixel is transparent black,
  // so that encoders can skip what they know. Images that know nothing of the
  // kind leave it as it is.
  virtual void RowSpan(int64_t y, int64_t* lo, int64_t* hi) const {
    (void)y, (void)lo, (void)hi;
  }
  // Non-null for paletted images, whose encoders write indexes.
  virtual const Paletted* AsPaletted() const { return nullptr; }
};

class DrawableImage : public Image {
 public:
  virtual void Set(int64_t x, int64_t y, Color c) = 0;
  // Stores n colours into row y starting at column x; the span lies inside Bounds.
  virtual void WriteRow16(int64_t x, int64_t y, const RGBA16* in, int64_t n);
};

// A table of up to 256 colours with the nearest-entry rule. As a colour
// model it converts any colour into its nearest entry.
class Palette final : public ColorModel {
 public:
  explicit Palette(std::vector<Color> colors);
  ~Palette();
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  size_t size() const { return colors_.size(); }
  Color operator[](size_t i) const { return colors_[i]; }
  const RGBA16& rgba(size_t i) const { return rgba_[i]; }

  // Index of the entry nearest to c: distance is the sum over the four 16-bit
  // channels of floor(d*d/4); strictly smaller wins, so ties go to the lowest
  // index; an exact match ends the search. Results are memoised; safe to call
  // from several threads.
  uint8_t Index(RGBA16 c) const;
  // The same for an 8-bit premultiplied colour (channels read as c * 0x101).
  uint8_t Index8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const;
  // The rule itself, without memo.
  uint8_t Search(RGBA16 c) const;
  Color Convert(Color c) const override { return colors_[Index(c.RGBA())]; }

  // Red, green, blue and alpha of the 256 slots, each channel side by side.
  using Channels = uint32_t[4][256];

 private:
  struct Memo;
  uint8_t Cached(RGBA16 c) const;

  std::vector<Color> colors_;
  std::vector<RGBA16> rgba_;
  // The entries' channels side by side, for a search the compiler vectorises;
  // slots past the entries are marked unused (all bits set), others 0.
  alignas(32) Channels channels_;
  alignas(32) uint32_t unused_[256];
  // Tells this palette's answers in the per-thread cache from another's,
  // also from one that lived at the same address before: never reused.
  uint64_t identity_;
  // The entry with the least alpha: the opaque memo's "not known" mark.
  uint8_t rare_ = 0;
  std::unique_ptr<Memo> memo_;
};

// One byte per pixel, an index into a palette. Pixels either belong to the
// image or are a read-only view of someone else's bytes. A view may hold fewer
// bytes than the rectangle needs: the missing pixels read as index 0.
class Paletted final : public DrawableImage {
 public:
  // New image, all indexes 0, stride = width.
  Paletted(Rect r, const Palette* palette);
  // New image whose indexes the caller writes, every one of them, before
  // anything reads them (they start undefined), stride = width.
  struct Unset {};
  Paletted(Rect r, const Palette* palette, Unset);
  // Read-only view of `pix`.
  Paletted(base::ByteView pix, int64_t stride, Rect r, const Palette* palette);

  Rect Bounds() const override { return rect_; }
  const ColorModel& Model() const override { return *palette_; }
  Color At(int64_t x, int64_t y) const override;
  void ReadRow16(int64_t y, RGBA16* out) const override;
  void ReadRow8(int64_t y, uint8_t* rgba) const override;
  bool Opaque() const override;
  const Paletted* AsPaletted() const override { return this; }
  // Writes the nearest palette index; does nothing outside the rectangle or on a view.
  void Set(int64_t x, int64_t y, Color c) override;
  void WriteRow16(int64_t x, int64_t y, const RGBA16* in, int64_t n) override;

  uint8_t IndexAt(int64_t x, int64_t y) const;
  void SetIndex(int64_t x, int64_t y, uint8_t index);
  // Indexes of row y across the bounds; 0 where the bytes run out.
  void ReadIndexRow(int64_t y, uint8_t* out) const;
  // Writable pointer to the start of row y, or null for a view.
  uint8_t* MutableRow(int64_t y);

  const Palette& palette() const { return *palette_; }
  int64_t stride() const { return stride_; }
  const base::ByteView& pix() const { return pix_; }

 private:
  std::pair<const uint8_t*, int64_t> RowBytes(int64_t y) const;
  RGBA16 EntryOrClear(uint8_t i) const;

  base::ByteView pix_;
  uint8_t* writable_ = nullptr;
  int64_t stride_;
  Rect rect_;
  const Palette* palette_;
};

// Copies src into the rectangle r of dst, the source replacing the destination
// (no blending, no mask); sp is the source point that lands on r's minimum
// corner. r is clipped to dst's bounds and to src's bounds.
void DrawSrc(DrawableImage& dst, Rect r, const Image& src, Point sp);

}  // namespace image
