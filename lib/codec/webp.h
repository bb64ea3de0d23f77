// Animated WebP through libwebp's animation encoder: lossless and exact
// (colour kept under fully transparent pixels too), so that every frame
// decodes to the very pixels given, on a transparent background.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.h"
#include "base/sink.h"

namespace codec {

class WebpAnimEncoder {
 public:
  WebpAnimEncoder();
  ~WebpAnimEncoder();
  WebpAnimEncoder(const WebpAnimEncoder&) = delete;
  WebpAnimEncoder& operator=(const WebpAnimEncoder&) = delete;

  // A canvas of width x height (1 to 16383 each), played forever.
  base::Status Begin(int64_t width, int64_t height);
  // The next frame: straight RGBA, width * height * 4 bytes, shown for `delay_ms`.
  base::Status Add(const uint8_t* rgba, uint32_t delay_ms);
  // The whole file, written to `sink` in one piece (libwebp assembles it in
  // memory); an error without frames.
  base::Status End(base::Sink& sink);
  // After End: the frames the file holds, fewer than those added when
  // libwebp merged repeated ones into longer frames.
  int frames_stored() const { return stored_; }

 private:
  int stored_ = 0;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace codec
