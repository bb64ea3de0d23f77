#include "codec/webp.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include "base/format.h"

namespace codec {

struct WebpAnimEncoder::Impl {
  WebPAnimEncoder* enc = nullptr;
  int width = 0, height = 0;
  int timestamp = 0;
  int frames = 0;
  ~Impl() {
    if (enc != nullptr) WebPAnimEncoderDelete(enc);
  }
  base::Error Failed(const char* what) const {
    const char* why = enc != nullptr ? WebPAnimEncoderGetError(enc) : nullptr;
    return base::Error{base::Format("webp: %s%s%s", what, why != nullptr && *why ? ": " : "",
                                    why != nullptr ? why : "")};
  }
};

WebpAnimEncoder::WebpAnimEncoder() : impl_(std::make_unique<Impl>()) {}
WebpAnimEncoder::~WebpAnimEncoder() = default;

base::Status WebpAnimEncoder::Begin(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return base::Error{base::Format("webp: a canvas of %lldx%lld is beyond WebP's %dx%d",
                                    static_cast<long long>(width), static_cast<long long>(height),
                                    WEBP_MAX_DIMENSION, WEBP_MAX_DIMENSION)};
  impl_ = std::make_unique<Impl>();
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) return base::Error{"webp: library version mismatch"};
  options.anim_params.loop_count = 0;
  // A transparent background (libwebp's default is opaque white), which
  // players that honour it show around and under the frames' clear pixels.
  options.anim_params.bgcolor = 0x00000000;
  options.allow_mixed = 0;
  impl_->width = static_cast<int>(width);
  impl_->height = static_cast<int>(height);
  impl_->enc = WebPAnimEncoderNew(impl_->width, impl_->height, &options);
  if (impl_->enc == nullptr) return base::Error{"webp: cannot create the encoder"};
  return std::nullopt;
}

base::Status WebpAnimEncoder::Add(const uint8_t* rgba, uint32_t delay_ms) {
  if (impl_->enc == nullptr) return base::Error{"webp: no animation begun"};
  WebPConfig config;
  if (!WebPConfigInit(&config)) return base::Error{"webp: library version mismatch"};
  config.lossless = 1;
  config.exact = 1;
  config.quality = 75;  // for lossless: effort, a fair trade of size against time
  config.method = 4;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return base::Error{"webp: library version mismatch"};
  pic.use_argb = 1;
  pic.width = impl_->width;
  pic.height = impl_->height;
  if (!WebPPictureImportRGBA(&pic, rgba, impl_->width * 4)) {
    WebPPictureFree(&pic);
    return base::Error{"webp: out of memory"};
  }
  const bool ok = WebPAnimEncoderAdd(impl_->enc, &pic, impl_->timestamp, &config) != 0;
  WebPPictureFree(&pic);
  if (!ok) return impl_->Failed("cannot add a frame");
  impl_->timestamp += static_cast<int>(std::min<uint32_t>(delay_ms, 1u << 24));
  ++impl_->frames;
  return std::nullopt;
}

base::Status WebpAnimEncoder::End(base::Sink& sink) {
  if (impl_->enc == nullptr || impl_->frames == 0) return base::Error{"webp: no frame to encode"};
  // The end time gives the last frame its duration.
  if (!WebPAnimEncoderAdd(impl_->enc, nullptr, impl_->timestamp, nullptr))
    return impl_->Failed("cannot finish");
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(impl_->enc, &data)) return impl_->Failed("cannot assemble");
  // libwebp merges a frame equal to the one before into it (one longer
  // frame): count what the file holds.
  stored_ = 0;
  if (WebPMux* mux = WebPMuxCreate(&data, 0)) {
    int n = 0;
    if (WebPMuxNumChunks(mux, WEBP_CHUNK_ANMF, &n) == WEBP_MUX_OK) stored_ = n;
    if (stored_ == 0 && WebPMuxNumChunks(mux, WEBP_CHUNK_IMAGE, &n) == WEBP_MUX_OK) stored_ = n;
    WebPMuxDelete(mux);
  }
  base::Status written = sink.Write(data.bytes, data.size);
  WebPDataClear(&data);
  impl_ = std::make_unique<Impl>();
  return written;
}

}  // namespace codec
