// The sheet's two passes: measuring frames and packing what they measure
// (Builder), then drawing each page from the frames' pixels (PagePainter,
// Make).
#include "sheet/sheet.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "base/format.h"

namespace sheet {
namespace {

bool RowClear(const uint8_t* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x)
    if (row[4 * x + 3] != 0) return false;
  return true;
}

// A fast 64-bit hash of bytes, chained through `h`; equal hashes are
// confirmed by comparing the pixels when the page is drawn, so its only job
// is to keep false matches rare.
uint64_t Hash(const uint8_t* p, size_t n, uint64_t h) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p + i, n - i);
  h = (h ^ tail ^ n) * kMul;
  return h ^ (h >> 32);
}

Box Scaled(const Box& b, int64_t s) { return {b.x * s, b.y * s, b.w * s, b.h * s}; }

// Groups of frames that must share a page: those of one animation, joined
// when animations share frames.
class Components {
 public:
  explicit Components(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), size_t{0}); }
  size_t Find(size_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }
  void Join(size_t a, size_t b) {
    a = Find(a), b = Find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);  // the earliest frame leads
  }

 private:
  std::vector<size_t> parent_;
};

}  // namespace

Box TrimBox(const uint8_t* rgba, int64_t width, int64_t height) {
  const size_t stride = static_cast<size_t>(width) * 4;
  int64_t top = 0, bottom = height;
  while (top < height && RowClear(rgba + static_cast<size_t>(top) * stride, width)) ++top;
  if (top == height) return {0, 0, 1, 1};
  while (RowClear(rgba + static_cast<size_t>(bottom - 1) * stride, width)) --bottom;
  int64_t left = width, right = 0;
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* row = rgba + static_cast<size_t>(y) * stride;
    int64_t x = 0;
    while (x < left && row[4 * x + 3] == 0) ++x;
    left = std::min(left, x);
    int64_t r = width;
    while (r > right && row[4 * (r - 1) + 3] == 0) --r;
    right = std::max(right, r);
  }
  return {left, top, right - left, bottom - top};
}

Measure MeasureFrame(const uint8_t* rgba, int64_t width, int64_t height, bool trim) {
  Measure m;
  m.trim = trim ? TrimBox(rgba, width, height) : Box{0, 0, width, height};
  uint64_t h = static_cast<uint64_t>(m.trim.w) << 32 ^ static_cast<uint64_t>(m.trim.h);
  const size_t row = static_cast<size_t>(m.trim.w) * 4;
  for (int64_t y = 0; y < m.trim.h; ++y)
    h = Hash(rgba + (static_cast<size_t>(m.trim.y + y) * static_cast<size_t>(width) +
                     static_cast<size_t>(m.trim.x)) * 4,
             row, h);
  m.hash = h;
  return m;
}

int64_t Delay::Ms() const {
  return (int64_t{1000} * num + den / 2) / den;
}

int64_t Sheet::PageOf(const Animation& a) const {
  return a.frames.empty() ? 0 : frames[static_cast<size_t>(a.frames.front())].page;
}

Anchor AnchorOf(const SheetFrame& f) {
  return {static_cast<double>(-f.offset_x) / static_cast<double>(f.width),
          static_cast<double>(-f.offset_y) / static_cast<double>(f.height)};
}

Builder::Builder(Options options) : options_(std::move(options)) {
  options_.scale = std::max<int64_t>(options_.scale, 1);
  options_.extrude = std::max<int64_t>(options_.extrude, 0);
}

base::Status Builder::Add(const std::string& name, int64_t width, int64_t height, int64_t offset_x,
                          int64_t offset_y, const Measure& m) {
  const Box& t = m.trim;
  if (width < 1 || height < 1 || t.w < 1 || t.h < 1 || t.x < 0 || t.y < 0 || t.x + t.w > width ||
      t.y + t.h > height)
    return base::Error{base::Format("frame %s: a stored part of %lldx%lld at %lld,%lld does not fit its %lldx%lld pixels",
                                    name.c_str(), static_cast<long long>(t.w), static_cast<long long>(t.h),
                                    static_cast<long long>(t.x), static_cast<long long>(t.y),
                                    static_cast<long long>(width), static_cast<long long>(height))};
  int64_t unique = -1;
  if (options_.merge_duplicates) {
    // The earliest distinct frame of that hash and size.
    const auto it = by_hash_.find(m.hash);
    for (int64_t j = it == by_hash_.end() ? -1 : it->second; j >= 0; j = same_hash_[static_cast<size_t>(j)]) {
      const Box& u = uniques_[static_cast<size_t>(j)];
      if (u.w == t.w && u.h == t.h) unique = j;
    }
  }
  if (unique < 0) {
    unique = static_cast<int64_t>(uniques_.size());
    uniques_.push_back({0, 0, t.w, t.h});
    if (options_.merge_duplicates) {
      auto [it, fresh] = by_hash_.try_emplace(m.hash, unique);
      same_hash_.push_back(fresh ? -1 : it->second);
      it->second = unique;
    }
  }
  frames_.push_back({name, width, height, offset_x, offset_y, t, unique});
  return std::nullopt;
}

base::Status Builder::Add(const std::string& name, int64_t width, int64_t height, int64_t offset_x,
                          int64_t offset_y, const uint8_t* rgba, size_t size) {
  if (width < 1 || height < 1 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 != size)
    return base::Error{base::Format("frame %s: %lldx%lld pixels do not match %zu bytes",
                                    name.c_str(), static_cast<long long>(width),
                                    static_cast<long long>(height), size)};
  return Add(name, width, height, offset_x, offset_y, MeasureFrame(rgba, width, height, options_.trim));
}

void Builder::AddAnimation(Animation a) { animations_.push_back(std::move(a)); }

void Builder::Separate(int64_t k) {
  Added& f = frames_[static_cast<size_t>(k)];
  f.unique = static_cast<int64_t>(uniques_.size());
  uniques_.push_back({0, 0, f.trim.w, f.trim.h});
  if (options_.merge_duplicates) same_hash_.push_back(-1);  // found by no hash
}

base::Result<Sheet> Builder::Finish() const {
  const int64_t s = options_.scale, e = options_.extrude;
  const size_t n = frames_.size();
  std::vector<Size> sizes;
  sizes.reserve(uniques_.size());
  for (const Box& u : uniques_) sizes.push_back({u.w * s + 2 * e, u.h * s + 2 * e});

  // The groups that must share a page: the frames of one animation, joined
  // when animations share frames, numbered by their first frame; every
  // other frame is a group of its own. Each group lists its distinct
  // rectangles once, and each frame which member of its group is its own.
  // Flat arrays throughout: a sheet may hold a hundred thousand frames.
  std::vector<int64_t> group(n);
  {
    Components parts(n);
    for (const Animation& a : animations_)
      for (size_t i = 1; i < a.frames.size(); ++i)
        parts.Join(static_cast<size_t>(a.frames[0]), static_cast<size_t>(a.frames[i]));
    std::vector<int64_t> of_lead(n, -1);
    int64_t groups = 0;
    for (size_t k = 0; k < n; ++k) {
      int64_t& g = of_lead[parts.Find(k)];
      if (g < 0) g = groups++;
      group[k] = g;
    }
  }
  std::vector<int64_t> by_group(n);
  std::iota(by_group.begin(), by_group.end(), 0);
  std::sort(by_group.begin(), by_group.end(), [&](int64_t a, int64_t b) {
    const Added &x = frames_[static_cast<size_t>(a)], &y = frames_[static_cast<size_t>(b)];
    if (group[static_cast<size_t>(a)] != group[static_cast<size_t>(b)])
      return group[static_cast<size_t>(a)] < group[static_cast<size_t>(b)];
    return x.unique != y.unique ? x.unique < y.unique : a < b;
  });
  Groups groups;
  std::vector<int64_t> member(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(by_group[i]);
    const bool new_group = i == 0 || group[k] != group[static_cast<size_t>(by_group[i - 1])];
    if (new_group && i > 0) groups.starts.push_back(static_cast<int64_t>(groups.members.size()));
    if (new_group || frames_[k].unique != frames_[static_cast<size_t>(by_group[i - 1])].unique)
      groups.members.push_back(frames_[k].unique);
    member[k] = static_cast<int64_t>(groups.members.size()) - 1;
  }
  if (n > 0) groups.starts.push_back(static_cast<int64_t>(groups.members.size()));
  std::vector<int64_t>().swap(by_group);
  std::vector<int64_t>().swap(group);

  base::Result<Packing> packed = Pack(sizes, groups, options_.pack);
  if (!packed.ok()) return packed.error();
  Packing& p = packed.value();
  std::sort(p.more.begin(), p.more.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.page < b.second.page;
  });

  Sheet sheet;
  sheet.scale = s;
  for (const Size& z : p.pages) sheet.pages.push_back({z.w, z.h});
  sheet.animations = animations_;
  sheet.frames.reserve(n);
  // The first frame drawn into each place: of a rectangle's first place,
  // and of each further one.
  std::vector<int64_t> first(uniques_.size(), -1), first_more(p.more.size(), -1);
  for (size_t k = 0; k < n; ++k) {
    const Added& a = frames_[k];
    const int64_t page = p.member_pages[static_cast<size_t>(member[k])];
    const Placed* at = &p.at[static_cast<size_t>(a.unique)];
    int64_t* leader = &first[static_cast<size_t>(a.unique)];
    if (at->page != page) {
      const auto it = std::lower_bound(p.more.begin(), p.more.end(), std::pair<int64_t, Placed>{a.unique, {page, 0, 0}},
                                       [](const auto& x, const auto& y) {
                                         return x.first != y.first ? x.first < y.first : x.second.page < y.second.page;
                                       });
      at = &it->second;
      leader = &first_more[static_cast<size_t>(it - p.more.begin())];
    }
    SheetFrame f;
    f.name = a.name;
    f.width = a.width * s, f.height = a.height * s;
    f.offset_x = a.offset_x * s, f.offset_y = a.offset_y * s;
    f.trim = Scaled(a.trim, s);
    f.page = page;
    f.frame = {at->x + e, at->y + e, f.trim.w, f.trim.h};
    if (*leader < 0) *leader = static_cast<int64_t>(k);
    else f.same_as = *leader;
    sheet.frames.push_back(std::move(f));
  }
  return sheet;
}

PagePainter::PagePainter(const Sheet& sheet, int64_t page, const Options& options)
    : sheet_(sheet), options_(options) {
  const PageSize& z = sheet.pages[static_cast<size_t>(page)];
  width_ = z.width, height_ = z.height;
  rgba_.assign(static_cast<size_t>(width_ * height_) * 4, 0);
  for (size_t k = 0; k < sheet.frames.size(); ++k)
    if (sheet.frames[k].page == page) needs_.push_back(static_cast<int64_t>(k));
}

bool PagePainter::Draw(int64_t k, const uint8_t* rgba, int64_t width, int64_t height) {
  const SheetFrame& f = sheet_.frames[static_cast<size_t>(k)];
  const int64_t s = std::max<int64_t>(options_.scale, 1), e = std::max<int64_t>(options_.extrude, 0);
  if (width * s != f.width || height * s != f.height) return false;  // not the frame measured
  const Box src{f.trim.x / s, f.trim.y / s, f.trim.w / s, f.trim.h / s};
  const size_t stride = static_cast<size_t>(width_) * 4, src_stride = static_cast<size_t>(width) * 4;
  auto page_at = [&](int64_t x, int64_t y) {
    return rgba_.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
  };
  auto src_row = [&](int64_t y) {
    return rgba + static_cast<size_t>(src.y + y) * src_stride + static_cast<size_t>(src.x) * 4;
  };
  const size_t row_bytes = static_cast<size_t>(src.w) * 4;

  if (f.same_as >= 0) {
    // Matched by its hash with a frame drawn before it: the same pixels, or
    // a false match.
    for (int64_t y = 0; y < src.h; ++y) {
      const uint8_t* in = src_row(y);
      const uint8_t* at = page_at(f.frame.x, f.frame.y + y * s);
      if (s == 1) {
        if (std::memcmp(at, in, row_bytes) != 0) return false;
        continue;
      }
      for (int64_t x = 0; x < src.w; ++x)
        if (std::memcmp(at + static_cast<size_t>(x * s) * 4, in + static_cast<size_t>(x) * 4, 4) != 0) return false;
    }
    return true;
  }

  for (int64_t y = 0; y < src.h; ++y) {
    const uint8_t* in = src_row(y);
    uint8_t* out = page_at(f.frame.x, f.frame.y + y * s);
    if (s == 1) {
      std::memcpy(out, in, row_bytes);
      continue;
    }
    for (int64_t x = 0; x < src.w; ++x)
      for (int64_t r = 0; r < s; ++r) std::memcpy(out + static_cast<size_t>(x * s + r) * 4, in + x * 4, 4);
    for (int64_t r = 1; r < s; ++r) std::memcpy(out + static_cast<size_t>(r) * stride, out, row_bytes * s);
  }
  if (e > 0) {
    // The edge columns repeated outwards along every row of the part, then
    // the top and bottom rows (corners included) up and down.
    for (int64_t y = f.frame.y; y < f.frame.y + f.frame.h; ++y) {
      const uint8_t* left = page_at(f.frame.x, y);
      const uint8_t* right = page_at(f.frame.x + f.frame.w - 1, y);
      for (int64_t i = 1; i <= e; ++i) {
        std::memcpy(page_at(f.frame.x - i, y), left, 4);
        std::memcpy(page_at(f.frame.x + f.frame.w - 1 + i, y), right, 4);
      }
    }
    const size_t wide = static_cast<size_t>(f.frame.w + 2 * e) * 4;
    for (int64_t i = 1; i <= e; ++i) {
      std::memcpy(page_at(f.frame.x - e, f.frame.y - i), page_at(f.frame.x - e, f.frame.y), wide);
      std::memcpy(page_at(f.frame.x - e, f.frame.y + f.frame.h - 1 + i),
                  page_at(f.frame.x - e, f.frame.y + f.frame.h - 1), wide);
    }
  }
  return true;
}

base::Result<Sheet> Make(Builder& builder, const FetchFrames& fetch, const TakePage& take) {
  for (;;) {
    base::Result<Sheet> built = builder.Finish();
    if (!built.ok()) return built;
    const Sheet& sheet = built.value();
    const int64_t s = builder.options().scale;
    int64_t differs = -1;
    std::string changed;
    for (size_t p = 0; p < sheet.pages.size() && differs < 0; ++p) {
      PagePainter painter(sheet, static_cast<int64_t>(p), builder.options());
      const base::Status fetched = fetch(painter.Needs(), [&](int64_t k, const uint8_t* rgba, int64_t w, int64_t h) {
        const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
        if (w * s != f.width || h * s != f.height) {
          changed = base::Format("frame %s: %lldx%lld pixels now, %lldx%lld before", f.name.c_str(),
                                 static_cast<long long>(w), static_cast<long long>(h),
                                 static_cast<long long>(f.width / s), static_cast<long long>(f.height / s));
          return false;
        }
        if (painter.Draw(k, rgba, w, h)) return true;
        differs = k;
        return false;
      });
      if (!changed.empty()) return base::Error{changed};
      if (differs >= 0) break;
      if (!fetched.ok()) return fetched.error();
      if (base::Status st = take(static_cast<int64_t>(p), painter); !st.ok()) return st.error();
    }
    if (differs < 0) return built;
    builder.Separate(differs);
  }
}

double FillRatio(const Sheet& sheet) {
  double used = 0, total = 0;
  for (const PageSize& p : sheet.pages) total += static_cast<double>(p.width) * static_cast<double>(p.height);
  for (const SheetFrame& f : sheet.frames)
    if (f.same_as < 0) used += static_cast<double>(f.frame.w) * static_cast<double>(f.frame.h);
  return total > 0 ? used / total : 0;
}

}  // namespace sheet
