#include "view/pictures.h"

#include <algorithm>
#include <future>
#include <vector>

#include "base/sink.h"
#include "codec/encode.h"
#include "library/decode.h"

namespace view {
namespace {

Picture Refusal(Picture::Kind kind, std::string why) {
  Picture p;
  p.kind = kind;
  p.why = std::move(why);
  return p;
}

// The frame's samples, or why there are none.
Picture Decode(const library::LibImage* frame, std::vector<uint8_t>& rgba) {
  switch (library::StateOf(frame)) {
    case library::FrameState::kAbsent: return Refusal(Picture::Kind::kNoPixels, "the frame is absent");
    case library::FrameState::kEmpty: return Refusal(Picture::Kind::kNoPixels, "the frame is empty");
    case library::FrameState::kDamaged:
      return Refusal(Picture::Kind::kDamaged, std::string(frame->DamageText()));
    case library::FrameState::kPixels: break;
  }
  if (base::Status st = library::DecodeRGBA(*frame, rgba); !st.ok())
    return Refusal(Picture::Kind::kDamaged, st.error().text);
  const size_t expected = static_cast<size_t>(frame->GetWidth()) * static_cast<size_t>(frame->GetHeight()) * 4;
  if (rgba.size() != expected) return Refusal(Picture::Kind::kDamaged, "the decoded frame has the wrong size");
  Picture p;
  p.width = frame->GetWidth();
  p.height = frame->GetHeight();
  return p;
}

}  // namespace

void ThumbnailSize(int64_t width, int64_t height, int box, int64_t& out_w, int64_t& out_h) {
  const int64_t longest = std::max(width, height);
  if (longest <= box) {
    out_w = width, out_h = height;
    return;
  }
  out_w = std::max<int64_t>(1, width * box / longest);
  out_h = std::max<int64_t>(1, height * box / longest);
}

Pictures::Pictures(size_t threads, size_t cache_bytes) : pool_(threads), cache_(cache_bytes) {}

Picture Pictures::OnWorker(std::function<Picture()> job) {
  std::packaged_task<Picture()> task(std::move(job));
  std::future<Picture> done = task.get_future();
  auto shared = std::make_shared<std::packaged_task<Picture()>>(std::move(task));
  pool_.Submit([shared] { (*shared)(); });
  return done.get();
}

Picture Pictures::Thumbnail(const LibraryEntry& lib, int64_t index, int box) {
  const std::string key = std::to_string(lib.id) + "/" + std::to_string(index) + "/" + std::to_string(box);
  const library::LibImage* frame = lib.opened.lib->GetImage(index);
  if (Blob hit = cache_.Get(key)) {
    Picture p;
    p.bytes = std::move(hit);
    ThumbnailSize(frame->GetWidth(), frame->GetHeight(), box, p.width, p.height);
    return p;
  }
  Picture p = OnWorker([frame, box] {
    std::vector<uint8_t> rgba;
    Picture d = Decode(frame, rgba);
    if (d.kind != Picture::Kind::kOk) return d;
    int64_t w = 0, h = 0;
    ThumbnailSize(d.width, d.height, box, w, h);
    std::vector<uint8_t> scaled;
    const uint8_t* pixels = rgba.data();
    if (w != d.width || h != d.height) {
      // Nearest neighbour: the sample at the centre of each target pixel.
      scaled.resize(static_cast<size_t>(w * h * 4));
      for (int64_t y = 0; y < h; ++y) {
        const int64_t sy = (2 * y + 1) * d.height / (2 * h);
        for (int64_t x = 0; x < w; ++x) {
          const int64_t sx = (2 * x + 1) * d.width / (2 * w);
          std::copy_n(rgba.data() + (sy * d.width + sx) * 4, 4, scaled.data() + (y * w + x) * 4);
        }
      }
      pixels = scaled.data();
    }
    std::vector<uint8_t> png;
    base::MemorySink sink(png);
    if (base::Status st = codec::EncodePNGRGBA(pixels, static_cast<size_t>(w), static_cast<size_t>(h), sink,
                                               codec::Compression::kFast);
        !st.ok())
      return Refusal(Picture::Kind::kDamaged, st.error().text);
    Picture out;
    out.width = w, out.height = h;
    out.bytes = std::make_shared<const std::string>(png.begin(), png.end());
    return out;
  });
  if (p.kind == Picture::Kind::kOk) cache_.Put(key, p.bytes);
  return p;
}

Picture Pictures::Pixels(const LibraryEntry& lib, int64_t index) {
  const library::LibImage* frame = lib.opened.lib->GetImage(index);
  return OnWorker([frame] {
    std::vector<uint8_t> rgba;
    Picture d = Decode(frame, rgba);
    if (d.kind == Picture::Kind::kOk)
      d.bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(rgba.data()), rgba.size());
    return d;
  });
}

}  // namespace view
