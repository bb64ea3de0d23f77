// GIF writing through giflib's low-level (streaming) interface. giflib hands
// its output over in pieces of a few bytes; they are gathered in a buffer and
// written to the file in large blocks.
#include "codec/gif.h"

#include <gif_lib.h>

#include <string>
#include <vector>

namespace codec {
namespace {

constexpr size_t kFlushSize = 64 << 10;
constexpr int64_t kMaxSide = 1 << 16;

}  // namespace

struct GifWriter::Impl {
  fs::File& file;
  GifFileType* gif = nullptr;
  std::vector<uint8_t> buffer;
  std::string write_error;  // set once a write has failed
  bool discard = false;     // true while tearing down an unfinished file
  bool begun = false;
  bool ended = false;
  int64_t width = 0, height = 0;
  std::vector<uint8_t> row;

  explicit Impl(fs::File& f) : file(f) {}

  bool Flush() {
    base::Status err = file.Write(buffer.data(), buffer.size());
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

GifWriter::GifWriter(fs::File& file) : impl_(std::make_unique<Impl>(file)) {}

GifWriter::~GifWriter() {
  if (impl_->gif != nullptr) {
    // An unfinished file stays as far as it was flushed; only the memory goes.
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
  Impl& m = *impl_;
  if (m.gif == nullptr || m.ended) return base::Error{"gif: frame written outside Begin and End"};
  if (!m.write_error.empty()) return base::Error{m.write_error};
  const image::Palette& palette = frame.palette();
  if (palette.size() == 0) return base::Error{"gif: cannot encode image block with empty palette"};
  const image::Rect b = frame.Bounds();
  if (b.x0 < 0 || b.x1 >= kMaxSide || b.y0 < 0 || b.y1 >= kMaxSide)
    return base::Error{"gif: image block is too large to encode"};
  if (b.x1 > m.width || b.y1 > m.height) return base::Error{"gif: image block is out of bounds"};
  // giflib only finishes a frame's code stream on its last pixel.
  if (b.Empty()) return base::Error{"gif: image block is empty"};

  uint8_t gce[4];
  const bool has_transparent = transparent >= 0 && transparent <= 255;
  gce[0] = static_cast<uint8_t>(((disposal & 7) << 2) | (has_transparent ? 1 : 0));
  gce[1] = static_cast<uint8_t>(delay);
  gce[2] = static_cast<uint8_t>(delay >> 8);
  gce[3] = static_cast<uint8_t>(has_transparent ? transparent : 0);
  if (EGifPutExtension(m.gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_ERROR)
    return m.Failure(m.gif->Error);

  // The local table holds a power of two of at least 2 entries; the code
  // size follows from it (8 bits for 256 colours).
  int bits = 1;
  while ((size_t{1} << bits) < palette.size()) ++bits;
  GifColorType colors[256] = {};
  for (size_t i = 0; i < palette.size(); ++i) {
    const image::RGBA16& c = palette.rgba(i);
    colors[i] = {static_cast<GifByteType>(c.r >> 8), static_cast<GifByteType>(c.g >> 8),
                 static_cast<GifByteType>(c.b >> 8)};
  }
  ColorMapObject map{1 << bits, bits, false, colors};
  if (EGifPutImageDesc(m.gif, static_cast<int>(b.x0), static_cast<int>(b.y0),
                       static_cast<int>(b.Dx()), static_cast<int>(b.Dy()), false,
                       &map) == GIF_ERROR)
    return m.Failure(m.gif->Error);

  m.row.resize(static_cast<size_t>(b.Dx()));
  for (int64_t y = b.y0; y < b.y1; ++y) {
    frame.ReadIndexRow(y, m.row.data());
    if (EGifPutLine(m.gif, m.row.data(), static_cast<int>(b.Dx())) == GIF_ERROR)
      return m.Failure(m.gif->Error);
  }
  return std::nullopt;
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

}  // namespace codec
