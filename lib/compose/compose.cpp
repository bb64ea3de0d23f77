// Drawing over, layers and the common canvas.
#include "compose/compose.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace compose {

void DrawOver(uint8_t* dst, int64_t dw, int64_t dh, const uint8_t* src, int64_t w, int64_t h, int64_t x,
              int64_t y) {
  if (w <= 0 || h <= 0 || x >= dw || y >= dh || x <= -w || y <= -h) return;
  // The columns and rows of `src` that land inside `dst`.
  const int64_t c0 = x < 0 ? -x : 0, c1 = std::min(w, dw - x);
  const int64_t r0 = y < 0 ? -y : 0, r1 = std::min(h, dh - y);
  for (int64_t r = r0; r < r1; ++r) {
    uint8_t* d = dst + (static_cast<size_t>(y + r) * static_cast<size_t>(dw) + static_cast<size_t>(x + c0)) * 4;
    const uint8_t* s = src + (static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c0)) * 4;
    for (int64_t c = c0; c < c1; ++c, d += 4, s += 4) {
      const uint32_t sa = s[3], da = d[3];
      if (sa == 0) continue;
      if (sa == 255 || da == 0) {
        std::memcpy(d, s, 4);
        continue;
      }
      // In units of 1/255^2: the source's cover, and what shows of the
      // destination through it.
      const uint32_t under = da * (255 - sa), cover = sa * 255 + under;
      for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((s[i] * sa * 255 + d[i] * under + cover / 2) / cover);
      d[3] = static_cast<uint8_t>((cover + 127) / 255);
    }
  }
}

DrawnFrame Layered(const std::vector<Source>& sources, int64_t index, const TakesPart& takes_part) {
  DrawnFrame d;
  for (const Source& s : sources) {
    const int64_t i = index + s.shift;
    if (i < 0 || i >= s.lib->GetTotal()) continue;
    const library::LibImage* f = s.lib->GetImage(i);
    if (f == nullptr || !takes_part(*f)) continue;
    d.pieces.push_back({s.lib, s.name, i, f->GetOffsetX(), f->GetOffsetY()});
  }
  if (d.pieces.empty()) return d;
  // The frame spans its pieces, each at its drawing offset.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const Piece& p : d.pieces) {
    const library::LibImage* f = p.lib->GetImage(p.index);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x + f->GetWidth()), y1 = std::max(y1, p.y + f->GetHeight());
  }
  d.width = x1 - x0, d.height = y1 - y0, d.offset_x = x0, d.offset_y = y0;
  for (Piece& p : d.pieces) p.x -= x0, p.y -= y0;
  return d;
}

void CanvasMeter::Add(int64_t i, int64_t offset_x, int64_t offset_y, int64_t width, int64_t height) {
  // The order matters: W and H follow from the edges as updated by this frame.
  x0.Less(offset_x, i);
  x1.More(offset_x + width, i);
  y0.Less(offset_y, i);
  y1.More(offset_y + height, i);
  W.More(x1.v - x0.v, i);
  H.More(y1.v - y0.v, i);
  w.More(width, i);
  h.More(height, i);
  xf.Less(offset_x, i);
  yf.Less(offset_y, i);
}

Canvas CanvasOf(const std::vector<DrawnFrame>& frames) {
  CanvasMeter m;
  for (size_t k = 0; k < frames.size(); ++k) {
    const DrawnFrame& d = frames[k];
    m.Add(static_cast<int64_t>(k), d.offset_x, d.offset_y, d.width, d.height);
  }
  return CanvasOf(m);
}

std::optional<library::Failure> Refused(const Canvas& canvas, const library::Limits& limits) {
  return library::CheckCanvas(canvas.W, canvas.H, limits);
}

}  // namespace compose
