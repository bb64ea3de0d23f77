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

}  // namespace codec
