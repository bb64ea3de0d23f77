#include "sequence/canvas.h"

namespace sequence {

void CanvasMeter::Add(int64_t i, const library::LibImage& f) {
  // The order matters: W and H follow from the edges as updated by this frame.
  x0.Less(f.GetOffsetX(), i);
  x1.More(f.GetOffsetX() + f.GetWidth(), i);
  y0.Less(f.GetOffsetY(), i);
  y1.More(f.GetOffsetY() + f.GetHeight(), i);
  W.More(x1.v - x0.v, i);
  H.More(y1.v - y0.v, i);
  w.More(f.GetWidth(), i);
  h.More(f.GetHeight(), i);
  xf.Less(f.GetOffsetX(), i);
  yf.Less(f.GetOffsetY(), i);
}

}  // namespace sequence
