// Sprite sheets: frames trimmed of their fully transparent margins, stored
// once however often they occur, packed onto pages and drawn there, with
// the animations they make up. What the sheet data formats describe
// (sheet/data_formats.h) is a Sheet.
//
// A sheet is made in two passes over the frames, so that its memory does not
// grow with them: the first only measures each frame (where its pixels lie,
// a hash of them), the packer places the measured parts, and then each page
// is drawn from the frames on it, decoded again, and let go before the next.
// Frames taken for equal by their hash are compared byte for byte while the
// page is drawn; should two differ, the sheet is made again without that
// match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sheet/pack.h"

namespace sheet {

struct Box {
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// The smallest box holding every pixel whose alpha is not 0; a frame with
// none keeps its top-left pixel, so that every frame has a place.
Box TrimBox(const uint8_t* rgba, int64_t width, int64_t height);

// How frames are stored on the pages.
struct Options {
  bool trim = true;              // cut fully transparent margins
  bool merge_duplicates = true;  // identical stored parts share one rectangle
  int64_t extrude = 0;           // the stored part's edge pixels repeated this far around it
  int64_t scale = 1;             // every pixel drawn as scale x scale (nearest neighbour)
  PackOptions pack;
};

// What the first pass learns of a frame's pixels; made on any thread.
struct Measure {
  Box trim;           // the stored part, in the frame's own pixels
  uint64_t hash = 0;  // of the stored part's size and bytes
};
// Measures width x height straight RGBA pixels (both at least 1): the trim
// box, or the whole frame when `trim` is false, and its hash.
Measure MeasureFrame(const uint8_t* rgba, int64_t width, int64_t height, bool trim);

// How long a frame shows: num / den seconds (den above 0).
struct Delay {
  uint32_t num = 1, den = 10;
  // In whole milliseconds, the nearest (halves up).
  int64_t Ms() const;
  bool operator==(const Delay&) const = default;
};

// A frame as it lies on the sheet. Sizes and offsets are in the sheet's
// pixels: those of the frame times the scale.
struct SheetFrame {
  std::string name;
  int64_t width = 0, height = 0;       // the whole frame
  int64_t offset_x = 0, offset_y = 0;  // its drawing offset
  Box trim;              // where the stored part lies in the whole frame
  int64_t page = 0;
  Box frame;             // where it lies on the page (the size of `trim`)
  int64_t same_as = -1;  // the earlier frame on this page whose rectangle it shares, or -1
  int64_t index = -1;    // the frame's index in its library, where the caller gives it (else -1)
};

// An animation: frames (numbers in Sheet::frames) in the order they play,
// each shown for `delay`.
struct Animation {
  std::string name;
  std::vector<int64_t> frames;
  Delay delay;
};

struct PageSize {
  int64_t width = 0, height = 0;
};

struct Sheet {
  std::vector<SheetFrame> frames;      // in the order given
  std::vector<Animation> animations;   // in the order given
  std::vector<PageSize> pages;
  int64_t scale = 1;

  // The page an animation lies on: that of its first frame. Its frames
  // share one page unless the animation alone is larger than a page.
  int64_t PageOf(const Animation& a) const;
};

// The anchor of a frame: the point its drawing offset is measured from, as
// a fraction of the whole frame (0,0 its top-left corner, 1,1 its bottom-
// right; outside 0..1 when the point lies outside the frame, as it usually
// does for these games). A frame is drawn with its top-left corner at its
// offset from that point, so the point is (-offset.x, -offset.y) from the
// corner: anchor = (-offset.x / width, -offset.y / height). Engines that
// read TexturePacker's "anchor" or "pivot" (Phaser, PixiJS) place the
// frame's corner there.
struct Anchor {
  double x = 0, y = 0;
};
Anchor AnchorOf(const SheetFrame& f);

// Collects frames one by one, keeping only what they measure (no pixels),
// and packs them.
class Builder {
 public:
  explicit Builder(Options options = {});

  // Takes the next frame: its size (at least 1 x 1), drawing offset and
  // measure. A size or trim box that does not fit is an error naming it.
  base::Status Add(const std::string& name, int64_t width, int64_t height, int64_t offset_x,
                   int64_t offset_y, const Measure& m);
  // The same from the frame's pixels (width x height x 4 bytes).
  base::Status Add(const std::string& name, int64_t width, int64_t height, int64_t offset_x,
                   int64_t offset_y, const uint8_t* rgba, size_t size);
  // An animation of frames added (numbers in the order added).
  void AddAnimation(Animation a);

  // Packs what was added: the sheet without its pixels.
  base::Result<Sheet> Finish() const;
  // Frame k was matched with an earlier frame whose pixels turned out to
  // differ: from now on it keeps a rectangle of its own.
  void Separate(int64_t k);

  size_t size() const { return frames_.size(); }
  const Options& options() const { return options_; }

 private:
  struct Added {
    std::string name;
    int64_t width, height, offset_x, offset_y;
    Box trim;
    int64_t unique;
  };
  Options options_;
  std::vector<Added> frames_;
  std::vector<Animation> animations_;
  std::vector<Box> uniques_;  // the stored part's size (w, h) of each distinct frame
  // The distinct frames by hash: the latest of a hash, and for each the one
  // of the same hash before it (-1 at the end).
  std::unordered_map<uint64_t, int64_t> by_hash_;
  std::vector<int64_t> same_hash_;
};

// Draws one page of a sheet from the pixels of the frames on it.
class PagePainter {
 public:
  // A transparent page (its memory taken here).
  PagePainter(const Sheet& sheet, int64_t page, const Options& options);

  // The frames on the page whose pixels it needs, in the order given.
  const std::vector<int64_t>& Needs() const { return needs_; }
  // Frame k (one of Needs(), in that order): its whole pixels, straight
  // RGBA of its own size (before scaling). Its stored part is drawn, scaled
  // and extruded; a frame that shares an earlier one's rectangle is
  // compared with what that one drew instead. False when they differ.
  bool Draw(int64_t k, const uint8_t* rgba, int64_t width, int64_t height);

  const std::vector<uint8_t>& Pixels() const { return rgba_; }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }

 private:
  const Sheet& sheet_;
  Options options_;
  int64_t width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
  std::vector<int64_t> needs_;
};

// Hands each of `frames` (frame numbers) to `draw` with its whole pixels,
// in that order; `draw` returns false to stop. An error when a frame's
// pixels cannot be had.
using DrawFrame = std::function<bool(int64_t k, const uint8_t* rgba, int64_t width, int64_t height)>;
using FetchFrames = std::function<base::Status(const std::vector<int64_t>& frames, const DrawFrame& draw)>;
// Receives a finished page: its number and pixels (width x height x 4).
using TakePage = std::function<base::Status(int64_t page, const PagePainter& painted)>;

// Packs what `builder` holds and draws every page, one at a time, from
// the pixels `fetch` gives, handing each to `take`. When two frames matched
// by their hash differ, they are separated and everything is made again
// (pages already taken are taken again). The sheet, or the first error.
base::Result<Sheet> Make(Builder& builder, const FetchFrames& fetch, const TakePage& take);

// The fraction of the pages' area covered by stored frames.
double FillRatio(const Sheet& sheet);

}  // namespace sheet
