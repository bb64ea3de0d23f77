#include "image/image.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace image {

Rect Rect::Intersect(const Rect& o) const {
  Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.Empty()) return Rect{};
  return r;
}

void Image::ReadRow16(int64_t y, RGBA16* out) const {
  Rect b = Bounds();
  for (int64_t x = b.x0; x < b.x1; ++x) *out++ = At(x, y).RGBA();
}

void Image::ReadRow8(int64_t y, uint8_t* rgba) const {
  Rect b = Bounds();
  std::vector<RGBA16> row(static_cast<size_t>(b.Dx()));
  ReadRow16(y, row.data());
  for (const RGBA16& c : row) {
    *rgba++ = static_cast<uint8_t>(c.r >> 8);
    *rgba++ = static_cast<uint8_t>(c.g >> 8);
    *rgba++ = static_cast<uint8_t>(c.b >> 8);
    *rgba++ = static_cast<uint8_t>(c.a >> 8);
  }
}

bool Image::Opaque() const {
  Rect b = Bounds();
  std::vector<RGBA16> row(static_cast<size_t>(std::max<int64_t>(b.Dx(), 0)));
  for (int64_t y = b.y0; y < b.y1; ++y) {
    ReadRow16(y, row.data());
    for (const RGBA16& c : row)
      if (c.a != 0xffff) return false;
  }
  return true;
}

void DrawableImage::WriteRow16(int64_t x, int64_t y, const RGBA16* in, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Set(x + i, y, MakeRGBA16(in[i]));
}

// ---- Palette ----------------------------------------------------------------

// Opaque 8-bit colours (the bulk of real sprites) are memoised in one table
// shared by all threads, one byte per colour of 24 bits. A byte holds the
// answer XOR a rare index (the least opaque entry, for the game palette the
// transparent one, which no opaque colour ever matches), so that a zero byte,
// as a fresh table holds everywhere, means "not known yet"; an answer that is
// the rare index itself is simply searched again each time. The table is made
// on the first such lookup, so a run that maps no colours never pays for it.
// Its 16 MiB come in huge pages where the system offers them: a few faults of
// 2 MiB instead of one per 4 KiB page (each with a TLB shoot-down across the
// worker threads). Other colours go through a per-thread cache.
struct Palette::Memo {
  static constexpr size_t kBytes = size_t{1} << 24;
  std::once_flag once;
  std::atomic<uint8_t>* opaque = nullptr;

  std::atomic<uint8_t>* Table() {
    static_assert(sizeof(std::atomic<uint8_t>) == 1);
    std::call_once(once, [this] {
      opaque = static_cast<std::atomic<uint8_t>*>(platform::AllocateTable(kBytes));
    });
    return opaque;
  }

  ~Memo() { platform::FreeTable(opaque, kBytes); }
};

namespace {

constexpr size_t kCacheEntries = size_t{1} << 14;

// A cached answer: the colour, and the palette's identity with the index in
// its low byte (0 marks an unused slot, identities start at 1).
struct CacheSlot {
  uint64_t key;
  uint64_t tag;
};

// Made on a thread's first lookup of a colour the opaque table does not hold.
thread_local std::unique_ptr<CacheSlot[]> t_cache;

std::atomic<uint64_t> g_next_identity{1};

uint64_t Key(RGBA16 c) {
  return uint64_t{c.r} | uint64_t{c.g} << 16 | uint64_t{c.b} << 32 | uint64_t{c.a} << 48;
}

bool Is8Bit(uint16_t v) { return (v >> 8) == (v & 0xFF); }

}  // namespace

Palette::Palette(std::vector<Color> colors)
    : colors_(std::move(colors)),
      identity_(g_next_identity.fetch_add(1, std::memory_order_relaxed)),
      memo_(new Memo) {
  if (colors_.size() > 256) colors_.erase(colors_.begin() + 256, colors_.end());
  rgba_.reserve(colors_.size());
  for (size_t i = 0; i < 256; ++i) {
    // Slots past the entries are never the nearest: their distance is made
    // larger than any real one.
    const bool used = i < colors_.size();
    const RGBA16 v = used ? colors_[i].RGBA() : RGBA16{0, 0, 0, 0};
    if (used) rgba_.push_back(v);
    channels_[0][i] = v.r;
    channels_[1][i] = v.g;
    channels_[2][i] = v.b;
    channels_[3][i] = v.a;
    unused_[i] = used ? 0 : UINT32_MAX;
  }
  for (size_t i = 1; i < rgba_.size(); ++i)
    if (rgba_[i].a < rgba_[rare_].a) rare_ = static_cast<uint8_t>(i);
}

Palette::~Palette() = default;

namespace {

// The index of the first entry at the least distance, which is what scanning
// in index order keeping only strictly smaller distances picks (an exact
// match, distance 0, is always the first minimum too). Three branch-free
// passes over the 256 slots that the compiler vectorises: the distances with
// their minimum, then the least index holding that minimum.
inline __attribute__((always_inline)) uint8_t FirstNearestBody(const Palette::Channels& ch,
                                                               const uint32_t* unused, uint32_t cr,
                                                               uint32_t cg, uint32_t cb, uint32_t ca) {
  alignas(32) uint32_t dist[256];
  uint32_t best = UINT32_MAX;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t r = ch[0][i], g = ch[1][i], b = ch[2][i], a = ch[3][i];
    const uint32_t dr = r > cr ? r - cr : cr - r;
    const uint32_t dg = g > cg ? g - cg : cg - g;
    const uint32_t db = b > cb ? b - cb : cb - b;
    const uint32_t da = a > ca ? a - ca : ca - a;
    // Each quotient is at most 0x3fff8000, so the sum fits 32 bits and stays
    // below UINT32_MAX, the distance of an unused slot.
    const uint32_t d = (((dr * dr) >> 2) + ((dg * dg) >> 2) + ((db * db) >> 2) + ((da * da) >> 2)) | unused[i];
    dist[i] = d;
    best = d < best ? d : best;
  }
  uint32_t first = 255;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t cand = dist[i] == best ? i : 255;
    first = cand < first ? cand : first;
  }
  // With no entries at all every slot is unused and the answer is 0.
  return static_cast<uint8_t>(best == UINT32_MAX ? 0 : first);
}

using NearestFn = uint8_t (*)(const Palette::Channels&, const uint32_t*, uint32_t, uint32_t, uint32_t,
                              uint32_t);

__attribute__((target("avx2"))) uint8_t FirstNearestAVX2(const Palette::Channels& ch, const uint32_t* unused,
                                                          uint32_t cr, uint32_t cg, uint32_t cb, uint32_t ca) {
  return FirstNearestBody(ch, unused, cr, cg, cb, ca);
}

__attribute__((target("avx512f,avx512bw,prefer-vector-width=512"))) uint8_t FirstNearestAVX512(
    const Palette::Channels& ch, const uint32_t* unused, uint32_t cr, uint32_t cg, uint32_t cb, uint32_t ca) {
  return FirstNearestBody(ch, unused, cr, cg, cb, ca);
}

uint8_t FirstNearestGeneric(const Palette::Channels& ch, const uint32_t* unused, uint32_t cr, uint32_t cg,
                            uint32_t cb, uint32_t ca) {
  return FirstNearestBody(ch, unused, cr, cg, cb, ca);
}

// Chosen once by asking the processor; a plain check rather than an ifunc,
// which would run before sanitizer runtimes are ready.
NearestFn FirstNearest() {
  static const NearestFn fn = [] {
    if (platform::HasAVX512()) return &FirstNearestAVX512;
    return platform::HasAVX2() ? &FirstNearestAVX2 : &FirstNearestGeneric;
  }();
  return fn;
}

}  // namespace

uint8_t Palette::Search(RGBA16 c) const {
  return FirstNearest()(channels_, unused_, c.r, c.g, c.b, c.a);
}

uint8_t Palette::Index8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
  if (a == 0xFF) {
    std::atomic<uint8_t>* table = memo_->Table();
    if (table != nullptr) {
      std::atomic<uint8_t>& slot = table[size_t{r} << 16 | size_t{g} << 8 | b];
      const uint8_t v = slot.load(std::memory_order_relaxed);
      if (v != 0) return static_cast<uint8_t>(v ^ rare_);
      const uint8_t idx = Search({static_cast<uint16_t>(r * 0x101), static_cast<uint16_t>(g * 0x101),
                                  static_cast<uint16_t>(b * 0x101), 0xFFFF});
      slot.store(static_cast<uint8_t>(idx ^ rare_), std::memory_order_relaxed);
      return idx;
    }
  }
  return Cached({static_cast<uint16_t>(r * 0x101), static_cast<uint16_t>(g * 0x101),
                 static_cast<uint16_t>(b * 0x101), static_cast<uint16_t>(a * 0x101)});
}

uint8_t Palette::Index(RGBA16 c) const {
  if (c.a == 0xFFFF && Is8Bit(c.r) && Is8Bit(c.g) && Is8Bit(c.b))
    return Index8(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b), 0xFF);
  return Cached(c);
}

uint8_t Palette::Cached(RGBA16 c) const {
  if (t_cache == nullptr) t_cache.reset(new CacheSlot[kCacheEntries]());
  const uint64_t key = Key(c);
  // Fibonacci hashing spreads neighbouring colours over the slots.
  CacheSlot& slot = t_cache[(key * 0x9E3779B97F4A7C15ull) >> (64 - 14)];
  if (slot.key == key && (slot.tag >> 8) == identity_) return static_cast<uint8_t>(slot.tag);
  const uint8_t idx = Search(c);
  slot = {key, identity_ << 8 | idx};
  return idx;
}

// ---- Paletted ---------------------------------------------------------------

Paletted::Paletted(Rect r, const Palette* palette, Unset) : stride_(r.Dx()), rect_(r), palette_(palette) {
  const size_t n = r.Empty() ? 0 : static_cast<size_t>(r.Dx()) * static_cast<size_t>(r.Dy());
  pix_ = base::ByteView::Allocate(n, &writable_);
}

Paletted::Paletted(Rect r, const Palette* palette) : Paletted(r, palette, Unset{}) {
  std::memset(writable_, 0, pix_.size());
}

Paletted::Paletted(base::ByteView pix, int64_t stride, Rect r, const Palette* palette)
    : pix_(std::move(pix)), stride_(stride), rect_(r), palette_(palette) {}

uint8_t Paletted::IndexAt(int64_t x, int64_t y) const {
  if (!rect_.Contains(x, y)) return 0;
  int64_t off = (y - rect_.y0) * stride_ + (x - rect_.x0);
  if (off < 0 || static_cast<uint64_t>(off) >= pix_.size()) return 0;
  return pix_[static_cast<size_t>(off)];
}

void Paletted::SetIndex(int64_t x, int64_t y, uint8_t index) {
  if (writable_ == nullptr || !rect_.Contains(x, y)) return;
  writable_[(y - rect_.y0) * stride_ + (x - rect_.x0)] = index;
}

uint8_t* Paletted::MutableRow(int64_t y) {
  if (writable_ == nullptr || y < rect_.y0 || y >= rect_.y1) return nullptr;
  return writable_ + (y - rect_.y0) * stride_;
}

// The bytes of row y that the view holds: a pointer and how many of the
// row's pixels they cover (the rest read as index 0).
std::pair<const uint8_t*, int64_t> Paletted::RowBytes(int64_t y) const {
  const int64_t w = rect_.Dx();
  const int64_t start = (y - rect_.y0) * stride_;
  if (start < 0 || w <= 0) return {pix_.data(), 0};
  const int64_t avail = static_cast<int64_t>(pix_.size()) - start;
  return {pix_.data() + (avail > 0 ? start : 0), std::clamp<int64_t>(avail, 0, w)};
}

void Paletted::ReadIndexRow(int64_t y, uint8_t* out) const {
  const int64_t w = rect_.Dx();
  const auto [p, n] = RowBytes(y);
  if (n > 0) std::memcpy(out, p, static_cast<size_t>(n));
  if (n < w) std::memset(out + n, 0, static_cast<size_t>(w - n));
}

Color Paletted::At(int64_t x, int64_t y) const {
  uint8_t i = IndexAt(x, y);
  if (i >= palette_->size()) return MakeRGBA8(0, 0, 0, 0);
  return (*palette_)[i];
}

// An index the palette does not have reads as transparent black.
RGBA16 Paletted::EntryOrClear(uint8_t i) const {
  return i < palette_->size() ? palette_->rgba(i) : RGBA16{0, 0, 0, 0};
}

void Paletted::ReadRow16(int64_t y, RGBA16* out) const {
  const int64_t w = rect_.Dx();
  const auto [p, n] = RowBytes(y);
  for (int64_t x = 0; x < n; ++x) out[x] = EntryOrClear(p[x]);
  for (int64_t x = n; x < w; ++x) out[x] = EntryOrClear(0);
}

void Paletted::ReadRow8(int64_t y, uint8_t* rgba) const {
  const int64_t w = rect_.Dx();
  const auto [p, n] = RowBytes(y);
  for (int64_t x = 0; x < w; ++x, rgba += 4) {
    const RGBA16 c = EntryOrClear(x < n ? p[x] : 0);
    rgba[0] = static_cast<uint8_t>(c.r >> 8);
    rgba[1] = static_cast<uint8_t>(c.g >> 8);
    rgba[2] = static_cast<uint8_t>(c.b >> 8);
    rgba[3] = static_cast<uint8_t>(c.a >> 8);
  }
}

bool Paletted::Opaque() const {
  bool entry_opaque[256];
  for (size_t i = 0; i < 256; ++i) entry_opaque[i] = i < palette_->size() && palette_->rgba(i).a == 0xFFFF;
  std::vector<uint8_t> idx(static_cast<size_t>(std::max<int64_t>(rect_.Dx(), 0)));
  for (int64_t y = rect_.y0; y < rect_.y1; ++y) {
    ReadIndexRow(y, idx.data());
    for (uint8_t i : idx)
      if (!entry_opaque[i]) return false;
  }
  return true;
}

void Paletted::Set(int64_t x, int64_t y, Color c) {
  if (writable_ == nullptr || !rect_.Contains(x, y)) return;
  SetIndex(x, y, palette_->Index(c.RGBA()));
}

void Paletted::WriteRow16(int64_t x, int64_t y, const RGBA16* in, int64_t n) {
  uint8_t* row = MutableRow(y);
  if (row == nullptr) return;
  row += x - rect_.x0;
  for (int64_t i = 0; i < n; ++i) row[i] = palette_->Index(in[i]);
}

// ---- Drawing ----------------------------------------------------------------

void DrawSrc(DrawableImage& dst, Rect r, const Image& src, Point sp) {
  Point orig{r.x0, r.y0};
  r = r.Intersect(dst.Bounds());
  Rect sb = src.Bounds();
  r = r.Intersect(sb.Add({orig.x - sp.x, orig.y - sp.y}));
  if (r.Empty()) return;
  sp.x += r.x0 - orig.x;
  sp.y += r.y0 - orig.y;
  const int64_t n = r.Dx();
  const int64_t skip = sp.x - sb.x0;

  const Paletted* ps = src.AsPaletted();
  auto* pd = dynamic_cast<Paletted*>(&dst);
  if (ps != nullptr && pd != nullptr && &ps->palette() == &pd->palette()) {
    // Same palette: the nearest entry of an entry is itself.
    std::vector<uint8_t> row(static_cast<size_t>(sb.Dx()));
    for (int64_t y = r.y0; y < r.y1; ++y) {
      uint8_t* out = pd->MutableRow(y);
      if (out == nullptr) return;
      ps->ReadIndexRow(sp.y + (y - r.y0), row.data());
      std::memcpy(out + (r.x0 - pd->Bounds().x0), row.data() + skip, static_cast<size_t>(n));
    }
    return;
  }

  std::vector<RGBA16> row(static_cast<size_t>(sb.Dx()));
  for (int64_t y = r.y0; y < r.y1; ++y) {
    src.ReadRow16(sp.y + (y - r.y0), row.data());
    dst.WriteRow16(r.x0, y, row.data() + skip, n);
  }
}

}  // namespace image
