// GIF writing: the file's framing through giflib's low-level (streaming)
// interface, the frames by an encoder of our own that writes the bytes giflib
// would write, so that frames can be encoded on any thread, apart from the
// file. giflib hands its output over in pieces of a few bytes; they are
// gathered in a buffer and written to the sink in large blocks.
#include "codec/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace codec {
namespace {

constexpr size_t kFlushSize = 64 << 10;
constexpr int64_t kMaxSide = 1 << 16;

}  // namespace

struct GifWriter::Impl {
  base::Sink& sink;
  GifFileType* gif = nullptr;
  std::vector<uint8_t> buffer;
  std::string write_error;  // set once a write has failed
  bool discard = false;     // true while tearing down an unfinished file
  bool begun = false;
  bool ended = false;
  int64_t width = 0, height = 0;

  explicit Impl(base::Sink& s) : sink(s) {}

  bool Flush() {
    base::Status err = sink.Write(buffer.data(), buffer.size());
    buffer.clear();
    if (err.ok()) return true;
    write_error = std::move(err).error().text;
    return false;
  }

  static int Output(GifFileType* gif, const GifByteType* data, int len) {
    auto* self = static_cast<Impl*>(gif->UserData);
    if (self->discard) return len;
    if (!self->write_error.empty() || len < 0) return 0;
    self->buffer.insert(self->buffer.end(), data, data + len);
    if (self->buffer.size() >= kFlushSize && !self->Flush()) return 0;
    return len;
  }

  // The error of a failed giflib call: the write failure behind it, if any.
  base::Error Failure(int code) const {
    if (!write_error.empty()) return base::Error{write_error};
    return base::Error{std::string("gif: ") + GifErrorString(code)};
  }
};

GifWriter::GifWriter(base::Sink& sink) : impl_(std::make_unique<Impl>(sink)) {}

GifWriter::~GifWriter() {
  if (impl_->gif != nullptr) {
    // What was flushed stays with the sink; only the memory goes.
    impl_->discard = true;
    EGifCloseFile(impl_->gif, nullptr);
  }
}

base::Status GifWriter::Begin(int64_t width, int64_t height, int64_t frame_count) {
  Impl& m = *impl_;
  if (m.begun) return base::Error{"gif: Begin called twice"};
  if (frame_count <= 0) return base::Error{"gif: must provide at least one image"};
  if (width < 0 || height < 0 || width >= kMaxSide || height >= kMaxSide)
    return base::Error{"gif: image block is too large to encode"};
  m.begun = true;
  m.width = width;
  m.height = height;

  int err = 0;
  m.gif = EGifOpen(&m, &Impl::Output, &err);
  if (m.gif == nullptr) return m.Failure(err);
  EGifSetGifVersion(m.gif, true);
  if (EGifPutScreenDesc(m.gif, static_cast<int>(width), static_cast<int>(height), 1, 0,
                        nullptr) == GIF_ERROR)
    return m.Failure(m.gif->Error);
  // giflib sets the table-size bits even without a table; clear them so that
  // the packed byte says nothing but "no global table". The 13 header bytes
  // are still in the buffer.
  if (m.buffer.size() == 13) m.buffer[10] = 0;
  if (frame_count > 1) {
    static const uint8_t kLoop[3] = {1, 0, 0};  // sub-block 1: loop count 0, forever
    if (EGifPutExtensionLeader(m.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(m.gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(m.gif, 3, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(m.gif) == GIF_ERROR)
      return m.Failure(m.gif->Error);
  }
  return std::nullopt;
}

base::Status GifWriter::AddFrame(const image::Paletted& frame, int64_t delay, int disposal,
                                 int transparent) {
  return AddEncoded(EncodeGifFrame(frame, delay, disposal, transparent));
}

base::Status GifWriter::AddEncoded(const GifFrame& f) {
  Impl& m = *impl_;
  if (m.gif == nullptr || m.ended) return base::Error{"gif: frame written outside Begin and End"};
  if (!m.write_error.empty()) return base::Error{m.write_error};
  if (f.error) return base::Error{*f.error};
  if (f.bounds.x1 > m.width || f.bounds.y1 > m.height) return base::Error{"gif: image block is out of bounds"};
  // giflib only finishes a frame's code stream on its last pixel.
  if (f.bounds.Empty()) return base::Error{"gif: image block is empty"};
  // The bytes go to the buffer in the pieces giflib hands over, so that the
  // buffer is flushed at the same points: the control block (3 + 4 + 1),
  // the descriptor (1 + 4 x 2 + 1), the colours (3 each), the code size, each
  // data sub-block with its length byte, and the terminating empty block.
  const std::vector<uint8_t>& b = f.bytes;
  size_t at = 0;
  auto feed = [&](size_t n) {
    m.buffer.insert(m.buffer.end(), b.begin() + static_cast<ptrdiff_t>(at),
                    b.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
    return m.buffer.size() < kFlushSize || m.Flush();
  };
  bool ok = feed(3) && feed(4) && feed(1) && feed(1);
  for (int i = 0; ok && i < 4; ++i) ok = feed(2);
  ok = ok && feed(1);
  const size_t colors = size_t{2} << (b[17] & 7);
  for (size_t i = 0; ok && i < colors; ++i) ok = feed(3);
  ok = ok && feed(1);
  while (ok && at < b.size()) ok = feed(size_t{b[at]} + 1);
  if (!ok) return base::Error{m.write_error};
  return std::nullopt;
}

namespace {

// LZW in the variant giflib writes, code for code: a clear code first; a
// new string for every pixel that extends no known one; the code width grows
// once a code has been written while the next free code no longer fits; a
// clear code when the table reaches 4095 codes; the last code and the end
// code at the end. Codes are packed least significant bit first into data
// sub-blocks of up to 255 bytes.
class LzwWriter {
 public:
  LzwWriter(int bits, std::vector<uint8_t>& out)
      : out_(out), bits_(bits), clear_(1 << bits), eof_(clear_ + 1), mask_(static_cast<uint8_t>((1 << bits) - 1)) {
    out_.push_back(static_cast<uint8_t>(bits));
    Reset();
    Code(clear_);
  }

  void Pixels(const uint8_t* px, size_t n) {
    size_t i = 0;
    if (current_ < 0) current_ = px[i++] & mask_;
    int cur = current_;
    for (; i < n; ++i) {
      const uint8_t pixel = px[i] & mask_;
      const uint32_t key = static_cast<uint32_t>(cur) << 8 | pixel;
      const int known = Find(key);
      if (known >= 0) {
        cur = known;
        continue;
      }
      Code(cur);
      cur = pixel;
      if (next_ >= kMaxCode) {
        Code(clear_);
        Reset();
      } else {
        Insert(key, next_++);
      }
    }
    current_ = cur;
  }

  void Finish() {
    Code(current_);
    Code(eof_);
    while (shift_ > 0) {
      Byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      shift_ = shift_ > 8 ? shift_ - 8 : 0;
    }
    if (block_[0] != 0) out_.insert(out_.end(), block_, block_ + block_[0] + 1);
    out_.push_back(0);
  }

 private:
  static constexpr int kMaxCode = 4095;
  static constexpr size_t kSlots = 1 << 14;  // a power of two, well above 4096 entries

  void Reset() {
    next_ = eof_ + 1;
    width_ = bits_ + 1;
    limit_ = 1 << width_;
    std::fill(std::begin(keys_), std::end(keys_), UINT32_MAX);
  }

  static size_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - 14); }

  int Find(uint32_t key) const {
    for (size_t s = Slot(key);; s = (s + 1) & (kSlots - 1)) {
      if (keys_[s] == key) return codes_[s];
      if (keys_[s] == UINT32_MAX) return -1;
    }
  }

  void Insert(uint32_t key, int code) {
    size_t s = Slot(key);
    while (keys_[s] != UINT32_MAX) s = (s + 1) & (kSlots - 1);
    keys_[s] = key;
    codes_[s] = static_cast<uint16_t>(code);
  }

  void Code(int code) {
    acc_ |= static_cast<uint64_t>(code) << shift_;
    shift_ += width_;
    while (shift_ >= 8) {
      Byte(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      shift_ -= 8;
    }
    if (next_ >= limit_ && code <= kMaxCode) limit_ = 1 << ++width_;
  }

  void Byte(uint8_t c) {
    if (block_[0] == 255) {
      out_.insert(out_.end(), block_, block_ + 256);
      block_[0] = 0;
    }
    block_[++block_[0]] = c;
  }

  std::vector<uint8_t>& out_;
  const int bits_, clear_, eof_;
  const uint8_t mask_;
  int next_ = 0, width_ = 0, limit_ = 0;
  int current_ = -1;  // the code of the string being extended; none before the first pixel
  uint64_t acc_ = 0;
  int shift_ = 0;
  uint8_t block_[256] = {};
  uint32_t keys_[kSlots];
  uint16_t codes_[kSlots];
};

void PutWord(std::vector<uint8_t>& out, int64_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

GifFrame EncodeGifFrame(const image::Paletted& frame, int64_t delay, int disposal, int transparent) {
  GifFrame f;
  const image::Palette& palette = frame.palette();
  const image::Rect b = frame.Bounds();
  f.bounds = b;
  if (palette.size() == 0) {
    f.error = "gif: cannot encode image block with empty palette";
    return f;
  }
  if (b.x0 < 0 || b.x1 >= kMaxSide || b.y0 < 0 || b.y1 >= kMaxSide) {
    f.error = "gif: image block is too large to encode";
    return f;
  }
  if (b.Empty()) return f;

  std::vector<uint8_t>& out = f.bytes;
  const bool has_transparent = transparent >= 0 && transparent <= 255;
  const uint8_t gce[8] = {0x21, 0xF9, 4,
                          static_cast<uint8_t>(((disposal & 7) << 2) | (has_transparent ? 1 : 0)),
                          static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
                          static_cast<uint8_t>(has_transparent ? transparent : 0), 0};
  // The pixels seldom compress below a tenth; reserve that much at once.
  out.reserve(8 + 10 + 3 * 256 + static_cast<size_t>(b.Dx() * b.Dy() / 10) + 64);
  out.assign(std::begin(gce), std::end(gce));

  // The local table holds a power of two of at least 2 entries; the code
  // size follows from it (8 bits for 256 colours, never below 2).
  int bits = 1;
  while ((size_t{1} << bits) < palette.size()) ++bits;
  out.push_back(0x2C);
  PutWord(out, b.x0);
  PutWord(out, b.y0);
  PutWord(out, b.Dx());
  PutWord(out, b.Dy());
  out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
  for (size_t i = 0; i < (size_t{1} << bits); ++i) {
    const image::RGBA16 c = i < palette.size() ? palette.rgba(i) : image::RGBA16{0, 0, 0, 0};
    out.push_back(static_cast<uint8_t>(c.r >> 8));
    out.push_back(static_cast<uint8_t>(c.g >> 8));
    out.push_back(static_cast<uint8_t>(c.b >> 8));
  }

  auto lzw = std::make_unique<LzwWriter>(std::max(bits, 2), out);
  std::vector<uint8_t> row(static_cast<size_t>(b.Dx()));
  for (int64_t y = b.y0; y < b.y1; ++y) {
    frame.ReadIndexRow(y, row.data());
    lzw->Pixels(row.data(), row.size());
  }
  lzw->Finish();
  return f;
}

base::Status GifWriter::End() {
  Impl& m = *impl_;
  if (m.gif == nullptr || m.ended) return base::Error{"gif: End without Begin"};
  m.ended = true;
  int err = 0;
  const int rc = EGifCloseFile(m.gif, &err);  // writes the trailer and frees the state
  m.gif = nullptr;
  if (rc == GIF_ERROR) return m.Failure(err);
  if (!m.Flush()) return base::Error{m.write_error};
  return std::nullopt;
}

// ---- the smallest animation --------------------------------------------------

namespace {

// The LZW data of `n` indexes, each mapped through `map`, at `bits` bits.
void AppendLzw(std::vector<uint8_t>& out, const uint8_t* px, size_t w, size_t h, size_t stride,
               const uint8_t* map, int bits) {
  auto lzw = std::make_unique<LzwWriter>(std::max(bits, 2), out);
  std::vector<uint8_t> row(w);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* s = px + y * stride;
    for (size_t x = 0; x < w; ++x) row[x] = map[s[x]];
    lzw->Pixels(row.data(), w);
  }
  lzw->Finish();
}

int BitsFor(size_t colours) {
  int bits = 1;
  while ((size_t{1} << bits) < colours) ++bits;
  return bits;
}

}  // namespace

struct GifAnimEncoder::Impl {
  struct Frame {
    size_t x = 0, y = 0, w = 0, h = 0;
    uint16_t delay = 0;
    uint8_t disposal = 1;
    std::vector<uint8_t> px;  // the rectangle's indexes as stored
  };
  size_t width = 0, height = 0, announced = 0;
  std::vector<image::RGBA16> palette;
  int transparent = -1;
  bool begun = false;
  std::vector<Frame> frames;
  // The screen shown after the last frame, the one it was drawn on, and
  // scratch for the screen with the last frame cleared.
  std::vector<uint8_t> shown, before, cleared;
  uint8_t identity[256];
};

GifAnimEncoder::GifAnimEncoder() : impl_(std::make_unique<Impl>()) {}
GifAnimEncoder::~GifAnimEncoder() = default;

base::Status GifAnimEncoder::Begin(int64_t width, int64_t height, int64_t frame_count,
                                   const image::Palette& palette, int transparent) {
  Impl& m = *impl_;
  if (frame_count <= 0) return base::Error{"gif: must provide at least one image"};
  if (width <= 0 || height <= 0 || width >= kMaxSide || height >= kMaxSide)
    return base::Error{"gif: image block is too large to encode"};
  if (palette.size() == 0) return base::Error{"gif: cannot encode image block with empty palette"};
  m = Impl{};
  m.width = static_cast<size_t>(width), m.height = static_cast<size_t>(height);
  m.announced = static_cast<size_t>(frame_count);
  for (size_t i = 0; i < palette.size() && i < 256; ++i) m.palette.push_back(palette.rgba(i));
  m.transparent = transparent >= 0 && static_cast<size_t>(transparent) < m.palette.size() ? transparent : -1;
  for (int i = 0; i < 256; ++i) m.identity[i] = static_cast<uint8_t>(i);
  m.begun = true;
  return std::nullopt;
}

// For each disposal of the previous frame that leaves a screen this frame
// can be drawn on (a GIF frame cannot clear a pixel, so none where this
// frame is clear and that screen is not), the rectangle of what differs,
// as it is and with the unchanged pixels transparent; the one whose codes
// (at 8 bits, as the global table's are at most) are fewest is kept.
base::Status GifAnimEncoder::Add(const uint8_t* indexes, int64_t delay) {
  Impl& m = *impl_;
  if (!m.begun) return base::Error{"gif: frame written outside Begin and End"};
  if (m.frames.size() == m.announced) return base::Error{"gif: more frames than announced"};
  const size_t w = m.width, h = m.height, n = w * h;
  const int t = m.transparent;
  const uint8_t clear = static_cast<uint8_t>(t < 0 ? 0 : t);
  Impl::Frame f;
  f.delay = static_cast<uint16_t>(delay);
  if (m.frames.empty()) {
    // Drawn on a clear screen: the rectangle of its opaque pixels (all of
    // it without a transparent index).
    m.before.assign(n, clear);
    m.shown.assign(indexes, indexes + n);
  } else {
    m.cleared.assign(m.shown.begin(), m.shown.end());
    const Impl::Frame& last = m.frames.back();
    for (size_t y = last.y; y < last.y + last.h; ++y) std::memset(m.cleared.data() + y * w + last.x, clear, last.w);
  }
  const bool first = m.frames.empty();
  const uint8_t* const bases[3] = {first ? m.before.data() : m.shown.data(), m.cleared.data(), m.before.data()};
  const int ops = first ? 1 : m.frames.size() == 1 ? 2 : 3;
  size_t best = SIZE_MAX;
  int best_op = -1;
  std::vector<uint8_t> crop, out;
  struct Box {
    size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool drawable = false;
  };
  auto try_ops = [&](int from, int to) {
  Box boxes[3];
  size_t least = SIZE_MAX;
  for (int op = from; op < to; ++op) {
    // Without a transparent index a cleared rectangle is no colour of the palette.
    if (t < 0 && op == 1) continue;
    const uint8_t* base = bases[op];
    size_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    bool drawable = true;
    for (size_t y = 0; y < h && drawable; ++y) {
      const uint8_t* c = indexes + y * w;
      const uint8_t* b = base + y * w;
      if (std::memcmp(c, b, w) == 0) continue;
      for (size_t x = 0; x < w; ++x) {
        if (c[x] == b[x]) continue;
        if (t >= 0 && c[x] == clear) {
          drawable = false;
          break;
        }
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
    }
    if (!drawable) continue;
    if (x0 >= x1) x0 = 0, y0 = 0, x1 = 1, y1 = 1;  // nothing changes: one pixel
    if (first && t < 0) x0 = 0, y0 = 0, x1 = w, y1 = h;  // nothing to show through
    boxes[op] = {x0, y0, x1, y1, true};
    least = std::min(least, (x1 - x0) * (y1 - y0));
  }
  for (int op = from; op < to; ++op) {
    const Box& box = boxes[op];
    if (!box.drawable) continue;
    const size_t x0 = box.x0, y0 = box.y0, cw = box.x1 - box.x0, ch = box.y1 - box.y0;
    // A rectangle of more than twice the smallest's pixels does not
    // compress smaller: not worth a trial. A disposal that leaves the same
    // pixels under the same rectangle as one tried makes the same data.
    if (cw * ch > 2 * least) continue;
    bool same = false;
    for (int j = from; j < op && !same; ++j) {
      const Box& o = boxes[j];
      if (!o.drawable || o.x0 != box.x0 || o.y0 != box.y0 || o.x1 != box.x1 || o.y1 != box.y1) continue;
      same = true;
      for (size_t y = y0; y < y0 + ch && same; ++y)
        same = std::memcmp(bases[op] + y * w + x0, bases[j] + y * w + x0, cw) == 0;
    }
    if (same) continue;
    const uint8_t* base = bases[op];
    for (int variant = 0; variant < (t >= 0 ? 2 : 1); ++variant) {
      crop.resize(cw * ch);
      bool changed = false;
      for (size_t y = 0; y < ch; ++y) {
        const uint8_t* c = indexes + (y0 + y) * w + x0;
        const uint8_t* b = base + (y0 + y) * w + x0;
        uint8_t* d = crop.data() + y * cw;
        for (size_t x = 0; x < cw; ++x) {
          const bool keep = variant == 1 && c[x] == b[x];
          d[x] = keep ? clear : c[x];
          changed |= keep && c[x] != clear;
        }
      }
      if (variant == 1 && !changed) continue;  // the same pixels as the first variant
      // Without a transparent index, pixels equal to the screen's draw as they are.
      out.clear();
      AppendLzw(out, crop.data(), cw, ch, cw, m.identity, 8);
      if (out.size() >= best) continue;
      best = out.size(), best_op = op;
      f.x = x0, f.y = y0, f.w = cw, f.h = ch;
      f.px = crop;
    }
  }
  };
  try_ops(0, ops);
  if (best_op < 0 && !first) {
    // What earlier frames left (each disposal keeping what was outside the
    // last rectangle) has pixels this frame shows clear: the last frame is
    // widened over them, its pixels there as it shows them (which its own
    // screen allowed: there they were as it shows them already), and
    // cleared after it.
    Impl::Frame& last = m.frames.back();
    size_t x0 = last.x, y0 = last.y, x1 = last.x + last.w, y1 = last.y + last.h;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x)
        if (indexes[y * w + x] == clear && m.cleared[y * w + x] != clear)
          x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
    last.x = x0, last.y = y0, last.w = x1 - x0, last.h = y1 - y0;
    last.px.resize(last.w * last.h);
    for (size_t y = 0; y < last.h; ++y) std::memcpy(last.px.data() + y * last.w, m.shown.data() + (y0 + y) * w + x0, last.w);
    m.cleared.assign(m.shown.begin(), m.shown.end());
    for (size_t y = y0; y < y1; ++y) std::memset(m.cleared.data() + y * w + x0, clear, last.w);
    try_ops(1, 2);
  }
  if (best_op < 0) return base::Error{"gif: internal error: no way to draw a frame"};
  if (!first) {
    m.frames.back().disposal = static_cast<uint8_t>(best_op + 1);
    if (best_op == 0) m.before.swap(m.shown);
    if (best_op == 1) m.before.swap(m.cleared);
  }
  m.shown.assign(indexes, indexes + n);
  m.frames.push_back(std::move(f));
  return std::nullopt;
}

base::Status GifAnimEncoder::End(base::Sink& sink) {
  Impl& m = *impl_;
  if (!m.begun) return base::Error{"gif: End without Begin"};
  if (m.frames.empty()) return base::Error{"gif: must provide at least one image"};
  m.begun = false;
  // The global table: the colours used, in palette order.
  bool used[256] = {};
  for (const Impl::Frame& f : m.frames)
    for (uint8_t v : f.px) used[v] = true;
  uint8_t global[256] = {};
  size_t colours = 0;
  for (size_t i = 0; i < 256; ++i)
    if (used[i]) global[i] = static_cast<uint8_t>(colours++);
  const int global_bits = BitsFor(colours);
  auto put_table = [&](std::vector<uint8_t>& out, const uint8_t* map, int bits) {
    const size_t at = out.size();
    out.resize(at + 3 * (size_t{1} << bits), 0);
    for (size_t i = 0; i < 256; ++i)
      if (used[i] && i < m.palette.size()) {
        uint8_t* e = out.data() + at + 3 * size_t{map[i]};
        e[0] = static_cast<uint8_t>(m.palette[i].r >> 8);
        e[1] = static_cast<uint8_t>(m.palette[i].g >> 8);
        e[2] = static_cast<uint8_t>(m.palette[i].b >> 8);
      }
  };
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(out, static_cast<int64_t>(m.width));
  PutWord(out, static_cast<int64_t>(m.height));
  out.push_back(static_cast<uint8_t>(0x80 | ((global_bits - 1) << 4) | (global_bits - 1)));
  out.push_back(0);  // background
  out.push_back(0);  // aspect
  put_table(out, global, global_bits);
  if (m.frames.size() > 1) {
    static const uint8_t kLoop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                      'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), std::begin(kLoop), std::end(kLoop));
  }
  const int t = m.transparent;
  std::vector<uint8_t> data, local_data;
  for (const Impl::Frame& f : m.frames) {
    bool has_clear = false, mine[256] = {};
    for (uint8_t v : f.px) mine[v] = true;
    has_clear = t >= 0 && mine[t];
    const uint8_t gce[8] = {0x21, 0xF9, 4, static_cast<uint8_t>((f.disposal << 2) | (has_clear ? 1 : 0)),
                            static_cast<uint8_t>(f.delay), static_cast<uint8_t>(f.delay >> 8),
                            static_cast<uint8_t>(has_clear ? global[t] : 0), 0};
    data.clear();
    AppendLzw(data, f.px.data(), f.w, f.h, f.w, global, global_bits);
    // A local table of the frame's own colours, when narrower codes pay for it.
    uint8_t local[256] = {};
    size_t own = 0;
    for (size_t i = 0; i < 256; ++i)
      if (mine[i]) local[i] = static_cast<uint8_t>(own++);
    const int local_bits = BitsFor(own);
    bool use_local = false;
    if (std::max(local_bits, 2) < std::max(global_bits, 2)) {
      local_data.clear();
      AppendLzw(local_data, f.px.data(), f.w, f.h, f.w, local, local_bits);
      use_local = local_data.size() + 3 * (size_t{1} << local_bits) < data.size();
    }
    uint8_t gce_copy[8];
    std::memcpy(gce_copy, gce, 8);
    if (use_local && has_clear) gce_copy[6] = local[t];
    out.insert(out.end(), gce_copy, gce_copy + 8);
    out.push_back(0x2C);
    PutWord(out, static_cast<int64_t>(f.x));
    PutWord(out, static_cast<int64_t>(f.y));
    PutWord(out, static_cast<int64_t>(f.w));
    PutWord(out, static_cast<int64_t>(f.h));
    if (use_local) {
      out.push_back(static_cast<uint8_t>(0x80 | (local_bits - 1)));
      bool saved[256];
      std::copy(std::begin(used), std::end(used), saved);
      std::copy(std::begin(mine), std::end(mine), used);
      put_table(out, local, local_bits);
      std::copy(std::begin(saved), std::end(saved), used);
      out.insert(out.end(), local_data.begin(), local_data.end());
    } else {
      out.push_back(0);
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  out.push_back(0x3B);
  m.frames.clear();
  return sink.Take(std::move(out));
}

}  // namespace codec
