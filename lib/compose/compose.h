// Compositing straight-RGBA frames: one picture drawn over another, a
// frame made of pieces from several libraries (layers, each at its offset
// and a shift of its index), the canvas common to a set of frames, and a
// list of frames decoded in order on the ordered engine. What goes wrong
// with a frame goes to the caller's Reporter; nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"

namespace compose {

// Draws straight RGBA `src` (w x h) over `dst` (dw x dh) with its top-left
// corner at x, y: source over, the result in straight alpha rounded to the
// nearest. What falls outside `dst` is cut off.
void DrawOver(uint8_t* dst, int64_t dw, int64_t dh, const uint8_t* src, int64_t w, int64_t h, int64_t x,
              int64_t y);

// ---- Layers ------------------------------------------------------------------

// A library that gives pieces to drawn frames: its frame index + `shift`
// goes with frame `index` of the first one. `name` is how problems name it.
struct Source {
  const library::LibFile* lib = nullptr;
  const std::string* name = nullptr;
  int64_t shift = 0;
};
// One library's frame that makes part of a drawn frame (with layers, one of
// several), and where.
struct Piece {
  const library::LibFile* lib = nullptr;
  const std::string* lib_name = nullptr;
  int64_t index = 0;
  int64_t x = 0, y = 0;  // its top-left corner in the drawn frame
};
// A frame as it is drawn: its size and drawing offset, and the pieces drawn
// into it in order (the last on top).
struct DrawnFrame {
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  std::vector<Piece> pieces;
};
// Frame `index` drawn from `sources` (each at index + its shift): the
// pieces that exist and that `takes_part` accepts, the frame spanning them
// all at their drawing offsets. No pieces when none is taken.
using TakesPart = std::function<bool(const library::LibImage&)>;
DrawnFrame Layered(const std::vector<Source>& sources, int64_t index, const TakesPart& takes_part);

// ---- The common canvas -------------------------------------------------------

// A value tracked over the frames with the index of the frame that last
// changed it.
struct Tracked {
  int64_t v = 0, at = 0;
  void Less(int64_t x, int64_t i) {
    if (x < v) v = x, at = i;
  }
  void More(int64_t x, int64_t i) {
    if (x > v) v = x, at = i;
  }
};

// The canvas common to frames: large enough for every frame at its drawing
// offset, and always containing the anchor point, so that frames drawn on
// it line up when played one after another.
struct Canvas {
  int64_t W = 0, H = 0, xf = 0, yf = 0;

  // Where a frame's top-left pixel goes on the canvas.
  int64_t X(int64_t offset_x) const { return offset_x - xf; }
  int64_t Y(int64_t offset_y) const { return offset_y - yf; }
};

// Every extreme starts at 0 (hence the anchor is always inside) and
// changes only on a strictly smaller or greater value, so of equal values
// the earliest frame is the one recorded.
struct CanvasMeter {
  Tracked x0, x1, y0, y1, W, H, w, h, xf, yf;

  // Takes frame `index` into account (the caller decides which frames count).
  void Add(int64_t index, int64_t offset_x, int64_t offset_y, int64_t width, int64_t height);
  void Add(int64_t index, const library::LibImage& f) {
    Add(index, f.GetOffsetX(), f.GetOffsetY(), f.GetWidth(), f.GetHeight());
  }
};

inline Canvas CanvasOf(const CanvasMeter& m) { return {m.W.v, m.H.v, m.xf.v, m.yf.v}; }
// The common canvas of drawn frames.
Canvas CanvasOf(const std::vector<DrawnFrame>& frames);
// Why a canvas is not to be made (past the canvas limit: offsets far apart
// make one far larger than the frames), checked before anything is
// allocated for it; nothing when it may be.
std::optional<library::Failure> Refused(const Canvas& canvas, const library::Limits& limits);

// ---- Decoding in order -------------------------------------------------------

// What DecodeInOrder has to say: frame k left out, `piece` the one that did
// not decode (the first, for a frame refused whole), `reason` in English.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void LeftOut(size_t k, const Piece& piece, const std::string& reason) = 0;
};

// Calls `use(k, frame, rgba)` for each frames[k] that decodes (straight
// RGBA, frame.width x frame.height x 4 bytes, valid during the call), in the
// order given, on the calling thread; with several pieces, each is drawn
// over the ones before it at its place. `on_worker(k, rgba)`, when given,
// runs right after frame k is decoded, on the thread that decoded it (it may
// write what it finds where `use(k, ...)` later reads it). A piece that does
// not decode is reported and its frame left out; so is a frame of several
// pieces whose span is past the canvas limit, by its size alone, before
// anything is decoded or allocated for it. Returns the number left out.
// Small frames go to the workers several at a time, so that sprites of a few
// hundred pixels are not held up handing each over alone.
using UseFrame = std::function<void(size_t k, const DrawnFrame& frame, const uint8_t* rgba)>;
using OnWorker = std::function<void(size_t k, const uint8_t* rgba)>;
int64_t DecodeInOrder(const std::vector<DrawnFrame>& frames, Reporter& reporter, const UseFrame& use,
                      const OnWorker& on_worker = {}, const library::Limits& limits = {});

}  // namespace compose
