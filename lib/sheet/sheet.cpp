#include "sheet/sheet.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"

namespace sheet {
namespace {

bool RowClear(const uint8_t* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x)
    if (row[4 * x + 3] != 0) return false;
  return true;
}

// A fast 64-bit hash of the stored bytes; equal hashes are confirmed by
// comparing the bytes, so its only job is to keep those comparisons rare.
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

base::Status Builder::Add(const std::string& name, int64_t width, int64_t height,
                          int64_t offset_x, int64_t offset_y, const uint8_t* rgba, size_t size) {
  if (width < 1 || height < 1 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 != size)
    return base::Error{base::Format("frame %s: %lldx%lld pixels do not match %zu bytes",
                                    name.c_str(), static_cast<long long>(width),
                                    static_cast<long long>(height), size)};
  SheetFrame f;
  f.name = name;
  f.width = width;
  f.height = height;
  f.offset_x = offset_x;
  f.offset_y = offset_y;
  f.trim = TrimBox(rgba, width, height);

  // The trimmed rows, back to back.
  const size_t row = static_cast<size_t>(f.trim.w) * 4;
  std::vector<uint8_t> cut(row * static_cast<size_t>(f.trim.h));
  for (int64_t y = 0; y < f.trim.h; ++y)
    std::memcpy(cut.data() + static_cast<size_t>(y) * row,
                rgba + (static_cast<size_t>(f.trim.y + y) * static_cast<size_t>(width) +
                        static_cast<size_t>(f.trim.x)) * 4,
                row);
  const uint64_t h = Hash(cut.data(), cut.size(), static_cast<uint64_t>(f.trim.w) << 32 ^
                                                      static_cast<uint64_t>(f.trim.h));

  int64_t unique = -1;
  auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), std::pair<uint64_t, int64_t>{h, 0});
  for (auto j = it; j != by_hash_.end() && j->first == h; ++j) {
    const Unique& u = uniques_[static_cast<size_t>(j->second)];
    if (u.size.w == f.trim.w && u.size.h == f.trim.h && u.rgba == cut) {
      unique = j->second;
      break;
    }
  }
  if (unique < 0) {
    unique = static_cast<int64_t>(uniques_.size());
    uniques_.push_back({{0, 0, f.trim.w, f.trim.h}, std::move(cut)});
    first_frame_.push_back(static_cast<int64_t>(frames_.size()));
    by_hash_.insert(std::upper_bound(by_hash_.begin(), by_hash_.end(),
                                     std::pair<uint64_t, int64_t>{h, INT64_MAX}),
                    {h, unique});
  } else {
    f.same_as = first_frame_[static_cast<size_t>(unique)];
  }
  unique_of_.push_back(unique);
  frames_.push_back(std::move(f));
  return std::nullopt;
}

base::Result<Sheet> Builder::Finish(const PackOptions& options) {
  std::vector<Size> sizes;
  sizes.reserve(uniques_.size());
  for (const Unique& u : uniques_) sizes.push_back({u.size.w, u.size.h});
  base::Result<Packing> packed = Pack(sizes, options);
  if (!packed.ok()) return packed.error();
  const Packing& p = packed.value();

  Sheet sheet;
  for (const Size& s : p.pages)
    sheet.pages.push_back({s.w, s.h, std::vector<uint8_t>(static_cast<size_t>(s.w * s.h) * 4, 0)});
  for (size_t k = 0; k < uniques_.size(); ++k) {
    Unique& u = uniques_[k];
    const Placed& at = p.at[k];
    Page& page = sheet.pages[static_cast<size_t>(at.page)];
    const size_t row = static_cast<size_t>(u.size.w) * 4;
    for (int64_t y = 0; y < u.size.h; ++y)
      std::memcpy(page.rgba.data() + (static_cast<size_t>(at.y + y) * static_cast<size_t>(page.width) +
                                      static_cast<size_t>(at.x)) * 4,
                  u.rgba.data() + static_cast<size_t>(y) * row, row);
    std::vector<uint8_t>().swap(u.rgba);
  }
  for (size_t i = 0; i < frames_.size(); ++i) {
    SheetFrame& f = frames_[i];
    const Placed& at = p.at[static_cast<size_t>(unique_of_[i])];
    f.page = at.page;
    f.frame = {at.x, at.y, f.trim.w, f.trim.h};
  }
  sheet.frames = std::move(frames_);
  *this = Builder();
  return sheet;
}

Pivot PivotOf(const SheetFrame& f) {
  return {static_cast<double>(-f.offset_x - f.trim.x) / static_cast<double>(f.trim.w),
          static_cast<double>(-f.offset_y - f.trim.y) / static_cast<double>(f.trim.h)};
}

double FillRatio(const Sheet& sheet) {
  double used = 0, total = 0;
  for (const Page& p : sheet.pages) total += static_cast<double>(p.width) * static_cast<double>(p.height);
  for (const SheetFrame& f : sheet.frames)
    if (f.same_as < 0) used += static_cast<double>(f.frame.w) * static_cast<double>(f.frame.h);
  return total > 0 ? used / total : 0;
}

}  // namespace sheet
