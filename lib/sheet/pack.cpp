#include "sheet/pack.h"

#include <algorithm>
#include <bit>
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

// The page an attempt makes: the rectangles' extent and the border around
// it, widened to powers of two when asked.
Size PageOf(const Attempt& a, const PackOptions& o) {
  Size s{a.used_w + 2 * std::max<int64_t>(o.border, 0), a.used_h + 2 * std::max<int64_t>(o.border, 0)};
  if (o.power_of_two)
    s = {static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(s.w))),
         static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(s.h)))};
  return s;
}

// Tries page widths from the square root of the rectangles' area upwards
// and keeps the attempt that places everything on the least page area;
// false when no width places everything.
bool FitOnePage(const std::vector<Size>& sizes, const std::vector<int64_t>& order, const Size& usable,
                const PackOptions& o, int64_t pad, Attempt& best) {
  double area = 0;
  int64_t widest = 0;
  for (int64_t k : order) {
    const Size& s = sizes[static_cast<size_t>(k)];
    area += static_cast<double>(s.w + pad) * static_cast<double>(s.h + pad);
    widest = std::max(widest, s.w);
  }
  bool have_best = false;
  int64_t best_area = 0;
  const int64_t lo =
      std::min(usable.w, std::max(widest, static_cast<int64_t>(std::ceil(std::sqrt(area)))));
  std::vector<int64_t> widths;
  for (double f = 1.0; f < 2.05; f += 0.0625) {
    const int64_t w = std::min(usable.w, static_cast<int64_t>(std::ceil(static_cast<double>(lo) * f)));
    if (widths.empty() || widths.back() != w) widths.push_back(w);
    if (w == usable.w) break;
  }
  for (int64_t w : widths) {
    Attempt a = Fill(sizes, order, w, usable.h, pad);
    if (a.placed.size() != order.size()) continue;
    const Size page = PageOf(a, o);
    if (!have_best || page.w * page.h < best_area) {
      best_area = page.w * page.h;
      best = std::move(a);
      have_best = true;
    }
  }
  return have_best;
}

}  // namespace

Size UsableArea(const PackOptions& o) {
  Size s{o.max_width, o.max_height};
  if (o.power_of_two)
    s = {static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(std::max<int64_t>(s.w, 1)))),
         static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(std::max<int64_t>(s.h, 1))))};
  const int64_t b = std::max<int64_t>(o.border, 0);
  return {s.w - 2 * b, s.h - 2 * b};
}

base::Result<Packing> Pack(const std::vector<Size>& sizes, const PackOptions& options) {
  Groups groups;
  for (size_t k = 0; k < sizes.size(); ++k) {
    groups.members.push_back(static_cast<int64_t>(k));
    groups.starts.push_back(static_cast<int64_t>(k + 1));
  }
  return Pack(sizes, groups, options);
}

base::Result<Packing> Pack(const std::vector<Size>& sizes, const Groups& groups, const PackOptions& options) {
  const int64_t pad = std::max<int64_t>(options.padding, 0);
  const int64_t border = std::max<int64_t>(options.border, 0);
  const Size usable = UsableArea(options);
  Packing result;
  result.at.resize(sizes.size());
  result.member_pages.assign(groups.members.size(), -1);  // -1: still to be placed
  for (const Size& s : sizes)
    if (s.w < 1 || s.h < 1 || s.w > usable.w || s.h > usable.h)
      return base::Error{base::Format("a frame of %lldx%lld does not fit on a page of %lldx%lld",
                                      static_cast<long long>(s.w), static_cast<long long>(s.h),
                                      static_cast<long long>(std::max<int64_t>(usable.w, 0)),
                                      static_cast<long long>(std::max<int64_t>(usable.h, 0)))};

  // Tall ones first, then wide ones, then the order given: the usual order
  // for a packer that fills from the top, and a total order, so the result
  // is reproducible.
  std::vector<int64_t> rank(sizes.size());
  {
    std::vector<int64_t> tall_first(sizes.size());
    std::iota(tall_first.begin(), tall_first.end(), 0);
    std::stable_sort(tall_first.begin(), tall_first.end(), [&](int64_t a, int64_t b) {
      const Size& x = sizes[static_cast<size_t>(a)];
      const Size& y = sizes[static_cast<size_t>(b)];
      if (x.h != y.h) return x.h > y.h;
      return x.w > y.w;
    });
    for (size_t i = 0; i < tall_first.size(); ++i) rank[static_cast<size_t>(tall_first[i])] = static_cast<int64_t>(i);
  }

  // The groups with something left to place, in order.
  std::vector<int64_t> alive;
  for (size_t g = 0; g < groups.size(); ++g)
    if (groups.starts[g + 1] > groups.starts[g]) alive.push_back(static_cast<int64_t>(g));
  auto members_of = [&](int64_t g, auto&& each) {
    for (int64_t m = groups.starts[static_cast<size_t>(g)]; m < groups.starts[static_cast<size_t>(g) + 1]; ++m)
      if (result.member_pages[static_cast<size_t>(m)] < 0) each(m, groups.members[static_cast<size_t>(m)]);
  };
  std::vector<int64_t> mark(sizes.size(), -1);
  int64_t stamp = 0;
  // The rectangles the groups still need, each once, tallest first.
  auto rects_of = [&](const std::vector<int64_t>& gs) {
    std::vector<int64_t> order;
    ++stamp;
    for (int64_t g : gs)
      members_of(g, [&](int64_t, int64_t r) {
        if (mark[static_cast<size_t>(r)] != stamp) mark[static_cast<size_t>(r)] = stamp, order.push_back(r);
      });
    std::sort(order.begin(), order.end(),
              [&](int64_t a, int64_t b) { return rank[static_cast<size_t>(a)] < rank[static_cast<size_t>(b)]; });
    return order;
  };

  std::vector<bool> placed_before(sizes.size(), false);
  std::vector<int64_t> here(sizes.size(), -1);  // per rectangle: the page it was last placed on
  while (!alive.empty()) {
    std::vector<int64_t> take = alive;
    std::vector<int64_t> order = rects_of(take);
    Attempt best;
    if (!FitOnePage(sizes, order, usable, options, pad, best)) {
      // The page is filled at full size; a group goes on it only when all
      // of it fits, so the groups left out are taken away and the page is
      // filled again with the others until every group on it is whole.
      for (;;) {
        best = Fill(sizes, order, usable.w, usable.h, pad);
        ++stamp;
        for (int64_t r : best.placed) mark[static_cast<size_t>(r)] = stamp;
        std::vector<int64_t> whole;
        for (int64_t g : take) {
          bool all = true;
          members_of(g, [&](int64_t, int64_t r) { all = all && mark[static_cast<size_t>(r)] == stamp; });
          if (all) whole.push_back(g);
        }
        if (whole.size() == take.size()) break;
        if (whole.empty()) {
          // No group fits whole beside the others: the first one alone,
          // and when it is larger than a page, what of it fits.
          take = {take.front()};
          order = rects_of(take);
          best = Fill(sizes, order, usable.w, usable.h, pad);
          break;
        }
        take = std::move(whole);
        order = rects_of(take);
      }
    }

    const int64_t page = static_cast<int64_t>(result.pages.size());
    result.pages.push_back(PageOf(best, options));
    for (size_t i = 0; i < best.placed.size(); ++i) {
      const size_t r = static_cast<size_t>(best.placed[i]);
      const Placed at{page, best.where[i].x + border, best.where[i].y + border};
      here[r] = page;
      if (!placed_before[r]) result.at[r] = at, placed_before[r] = true;
      else result.more.push_back({static_cast<int64_t>(r), at});
    }
    for (int64_t g : take)
      members_of(g, [&](int64_t m, int64_t r) {
        if (here[static_cast<size_t>(r)] == page) result.member_pages[static_cast<size_t>(m)] = page;
      });
    std::erase_if(alive, [&](int64_t g) {
      bool left = false;
      members_of(g, [&](int64_t, int64_t) { left = true; });
      return !left;
    });
  }
  return result;
}

}  // namespace sheet
