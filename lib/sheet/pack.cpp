#include "sheet/pack.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/format.h"

namespace sheet {
namespace {

struct Rect {
  int64_t x, y, w, h;
  int64_t Right() const { return x + w; }
  int64_t Bottom() const { return y + h; }
  bool Contains(const Rect& o) const {
    return o.x >= x && o.y >= y && o.Right() <= Right() && o.Bottom() <= Bottom();
  }
  bool Overlaps(const Rect& o) const {
    return o.x < Right() && x < o.Right() && o.y < Bottom() && y < o.Bottom();
  }
};

// One page being filled. Rectangles are padded on their right and bottom
// only; the page is one padding larger on both axes so that a rectangle may
// touch its right and bottom edges, and the padding beyond is cropped away.
class Bin {
 public:
  Bin(int64_t w, int64_t h) : free_{{0, 0, w, h}} {}

  // Finds the place whose top edge ends highest (then leftmost); false when
  // nothing fits.
  bool Insert(int64_t w, int64_t h, Rect& out) {
    const Rect* best = nullptr;
    for (const Rect& f : free_) {
      if (f.w < w || f.h < h) continue;
      if (best == nullptr || f.y < best->y || (f.y == best->y && f.x < best->x)) best = &f;
    }
    if (best == nullptr) return false;
    out = {best->x, best->y, w, h};
    Place(out);
    return true;
  }

 private:
  void Place(const Rect& used) {
    // Every free rectangle the new one overlaps is replaced by the (up to
    // four) maximal pieces of it that stay free.
    const size_t old_count = free_.size();
    std::vector<Rect> kept;
    kept.reserve(old_count + 4);
    fresh_.clear();
    for (const Rect& f : free_) {
      if (!f.Overlaps(used)) {
        kept.push_back(f);
        continue;
      }
      if (used.x > f.x) fresh_.push_back({f.x, f.y, used.x - f.x, f.h});
      if (used.Right() < f.Right()) fresh_.push_back({used.Right(), f.y, f.Right() - used.Right(), f.h});
      if (used.y > f.y) fresh_.push_back({f.x, f.y, f.w, used.y - f.y});
      if (used.Bottom() < f.Bottom())
        fresh_.push_back({f.x, used.Bottom(), f.w, f.Bottom() - used.Bottom()});
    }
    // Only the new pieces can be redundant: the old free rectangles were
    // maximal among themselves, and a new piece lies inside an old one.
    std::vector<bool> dead(fresh_.size(), false);
    for (size_t i = 0; i < fresh_.size(); ++i) {
      for (const Rect& k : kept)
        if (k.Contains(fresh_[i])) {
          dead[i] = true;
          break;
        }
      if (dead[i]) continue;
      for (size_t j = 0; j < fresh_.size(); ++j) {
        if (i == j || dead[j] || !fresh_[j].Contains(fresh_[i])) continue;
        // Of two equal pieces the later one goes.
        if (fresh_[i].Contains(fresh_[j]) && i < j) continue;
        dead[i] = true;
        break;
      }
    }
    for (size_t i = 0; i < fresh_.size(); ++i)
      if (!dead[i]) kept.push_back(fresh_[i]);
    free_.swap(kept);
  }

  std::vector<Rect> free_;
  std::vector<Rect> fresh_;
};

struct Attempt {
  std::vector<int64_t> placed;  // rectangle numbers put on the page, in order
  std::vector<Rect> where;      // their places
  int64_t used_w = 0, used_h = 0;
};

// Puts as many of `order` as fit on one page of w x h, in that order.
Attempt Fill(const std::vector<Size>& sizes, const std::vector<int64_t>& order, int64_t w,
             int64_t h, int64_t pad) {
  Attempt a;
  Bin bin(w + pad, h + pad);
  for (int64_t k : order) {
    const Size& s = sizes[static_cast<size_t>(k)];
    Rect r;
    if (!bin.Insert(s.w + pad, s.h + pad, r)) continue;
    a.placed.push_back(k);
    a.where.push_back(r);
    a.used_w = std::max(a.used_w, r.x + s.w);
    a.used_h = std::max(a.used_h, r.y + s.h);
  }
  return a;
}

}  // namespace

base::Result<Packing> Pack(const std::vector<Size>& sizes, const PackOptions& options) {
  const int64_t pad = std::max<int64_t>(options.padding, 0);
  const int64_t max_w = options.max_width, max_h = options.max_height;
  Packing result;
  result.at.resize(sizes.size());
  for (const Size& s : sizes)
    if (s.w < 1 || s.h < 1 || s.w > max_w || s.h > max_h)
      return base::Error{base::Format("a frame of %lldx%lld does not fit on a page of %lldx%lld",
                                      static_cast<long long>(s.w), static_cast<long long>(s.h),
                                      static_cast<long long>(max_w), static_cast<long long>(max_h))};

  // Tall ones first, then wide ones, then the order given: the usual order
  // for a packer that fills from the top, and a total order, so the result
  // is reproducible.
  std::vector<int64_t> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
    const Size& x = sizes[static_cast<size_t>(a)];
    const Size& y = sizes[static_cast<size_t>(b)];
    if (x.h != y.h) return x.h > y.h;
    return x.w > y.w;
  });

  while (!order.empty()) {
    double area = 0;
    int64_t widest = 0;
    for (int64_t k : order) {
      const Size& s = sizes[static_cast<size_t>(k)];
      area += static_cast<double>(s.w + pad) * static_cast<double>(s.h + pad);
      widest = std::max(widest, s.w);
    }
    // Try page widths from the square root of the area upwards and keep the
    // attempt that places everything in the least area; when none does, the
    // page is filled at full size and the rest goes on the next page.
    Attempt best;
    bool have_best = false;
    const int64_t lo = std::min(max_w, std::max(widest, static_cast<int64_t>(std::ceil(std::sqrt(area)))));
    std::vector<int64_t> widths;
    for (double f = 1.0; f < 2.05; f += 0.0625) {
      const int64_t w = std::min(max_w, static_cast<int64_t>(std::ceil(static_cast<double>(lo) * f)));
      if (widths.empty() || widths.back() != w) widths.push_back(w);
      if (w == max_w) break;
    }
    for (int64_t w : widths) {
      Attempt a = Fill(sizes, order, w, max_h, pad);
      if (a.placed.size() != order.size()) continue;
      if (!have_best || a.used_w * a.used_h < best.used_w * best.used_h) {
        best = std::move(a);
        have_best = true;
      }
    }
    if (!have_best) best = Fill(sizes, order, max_w, max_h, pad);

    const int64_t page = static_cast<int64_t>(result.pages.size());
    result.pages.push_back({best.used_w, best.used_h});
    std::vector<bool> done(sizes.size(), false);
    for (size_t i = 0; i < best.placed.size(); ++i) {
      const size_t k = static_cast<size_t>(best.placed[i]);
      result.at[k] = {page, best.where[i].x, best.where[i].y};
      done[k] = true;
    }
    std::erase_if(order, [&](int64_t k) { return done[static_cast<size_t>(k)]; });
  }
  return result;
}

}  // namespace sheet
