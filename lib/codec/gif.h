// Animated GIF writer that writes each frame as it is given, so that an
// animation never has to be held whole in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/sink.h"
#include "image/image.h"

namespace codec {

// One frame's bytes as GifWriter::AddFrame writes them, made apart from the
// writer so that frames can be encoded on any thread; or the error that
// adding it gives (frames with an empty palette or too large a rectangle).
struct GifFrame {
  image::Rect bounds;
  std::optional<std::string> error;
  std::vector<uint8_t> bytes;
};
GifFrame EncodeGifFrame(const image::Paletted& frame, int64_t delay, int disposal, int transparent);

class GifWriter {
 public:
  // Writes to `sink`, which must outlive the writer, in blocks of 64 KiB.
  explicit GifWriter(base::Sink& sink);
  ~GifWriter();

  // Checks the animation and writes the header: "GIF89a", logical screen
  // width x height, no global colour table, background 0, aspect 0, and
  // the NETSCAPE2.0 looping block with loop count 0 when frame_count > 1.
  // Fails, writing nothing, with "gif: must provide at least one image"
  // when frame_count is 0 and with "gif: image block is too large to encode"
  // when width or height is 65536 or more.
  base::Status Begin(int64_t width, int64_t height, int64_t frame_count);

  // One frame at its bounds' minimum corner ((0, 0) for the frames of an
  // animation): a graphic control block with `disposal`, the low 16 bits of
  // `delay` (hundredths of a second) and transparency index `transparent`
  // (-1, or anything outside 0..255, for none); a local colour table of the
  // frame's palette (padded with black to a power of two, at least 2), LZW
  // minimum code size 8 for 256 colours. A frame reaching past the screen
  // fails with "gif: image block is out of bounds"; an empty frame or palette
  // fails too. A failure to write comes back as the sink's error ("write
  // PATH: reason" for a file).
  base::Status AddFrame(const image::Paletted& frame, int64_t delay, int disposal,
                        int transparent);
  // The same for a frame encoded beforehand by EncodeGifFrame.
  base::Status AddEncoded(const GifFrame& frame);

  // Writes the trailer and flushes what is still buffered. Without End the
  // buffered tail is dropped.
  base::Status End();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An animation of frames on one palette made as small as GIF allows, the
// whole file written by End. Each frame is given as the whole screen, and
// each decodes (drawn as a player does: from a clear screen, each frame's
// opaque pixels over what the previous frame's disposal left) to exactly
// those indexes' colours, `transparent` clear:
//  - one global colour table of the colours the frames use, in palette
//    order, padded to a power of two; a frame whose own colours fit in a
//    smaller power of two gets a local table of them instead when that is
//    smaller (the narrower codes paying for the table);
//  - every frame but the first stored as the rectangle that differs from
//    what the player shows before it, with the previous frame's disposal
//    (none, background, previous) chosen for the smallest data, and the
//    pixels inside it that stay as they are made transparent when that
//    compresses smaller;
//  - the NETSCAPE2.0 loop block (forever) when there are several frames.
// It holds each frame's rectangle, and three screens, until End.
class GifAnimEncoder {
 public:
  GifAnimEncoder();
  ~GifAnimEncoder();
  // Fails with "gif: must provide at least one image" when frame_count is
  // 0, "gif: image block is too large to encode" when width or height is
  // 0 or 65536 or more, and "gif: cannot encode image block with empty
  // palette" for an empty palette. `transparent` outside the palette: none.
  base::Status Begin(int64_t width, int64_t height, int64_t frame_count, const image::Palette& palette,
                     int transparent);
  // The next frame: width * height indexes, row by row; `delay` in
  // hundredths of a second (the low 16 bits kept).
  base::Status Add(const uint8_t* indexes, int64_t delay);
  // The file, to the sink; fewer frames than announced are fine, none is
  // an error.
  base::Status End(base::Sink& sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace codec
