// The canvas common to a sequence of frames: large enough for every frame
// at its drawing offset, and always containing the anchor point, so that
// frames drawn on it line up when played one after another.
#pragma once

#include <cstdint>

#include "library/library.h"

namespace sequence {

// A value tracked over the sequence with the index of the frame that last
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

// Every extreme starts at 0 (hence the anchor is always inside) and
// changes only on a strictly smaller or greater value, so of equal values
// the earliest frame is the one recorded.
struct CanvasMeter {
  Tracked x0, x1, y0, y1, W, H, w, h, xf, yf;

  // Takes frame `index` into account (the caller decides which frames count).
  void Add(int64_t index, const library::LibImage& f);
};

struct Canvas {
  int64_t W = 0, H = 0, xf = 0, yf = 0;

  // Where a frame's top-left pixel goes on the canvas.
  int64_t X(int64_t offset_x) const { return offset_x - xf; }
  int64_t Y(int64_t offset_y) const { return offset_y - yf; }
};

inline Canvas CanvasOf(const CanvasMeter& m) { return {m.W.v, m.H.v, m.xf.v, m.yf.v}; }

}  // namespace sequence
