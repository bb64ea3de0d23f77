#include "toy.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/format.h"

namespace toy {
namespace {

int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

class Frame final : public library::LibImage {
 public:
  Frame(int16_t w, int16_t h, int16_t x, int16_t y, base::ByteView pixels)
      : w_(w), h_(h), x_(x), y_(y), pixels_(std::move(pixels)) {}
  int64_t GetWidth() const override { return w_; }
  int64_t GetHeight() const override { return h_; }
  int64_t GetOffsetX() const override { return x_; }
  int64_t GetOffsetY() const override { return y_; }
  size_t StoredBytes() const override { return pixels_.size(); }
  library::Details FrameDetails() const override { return {{"toy_pixels", static_cast<int64_t>(w_) * h_}}; }
  std::string Summary() const override { return "a toy frame"; }
  std::optional<size_t> DecodeNeeds(library::Target, const library::Limits&) const override { return 0; }
  library::Outcome<library::Pixels> Decode(library::Target target, std::span<uint8_t>, const library::Limits&,
                                           library::Reporter&) const override {
    if (target != library::Target::kRGBA8) return library::Failure::Of("toy frames are RGBA only");
    library::Pixels px;
    px.width = w_, px.height = h_, px.stride = int64_t{w_} * 4;
    px.data = pixels_.data();  // shown where they lie
    px.size = pixels_.size();
    return px;
  }

 private:
  int16_t w_, h_, x_, y_;
  base::ByteView pixels_;
};

class Library final : public library::LibFile {
 public:
  std::vector<std::unique_ptr<Frame>> frames;
  const library::LibImage* GetImage(int64_t i) const override {
    return i >= 0 && i < static_cast<int64_t>(frames.size()) ? frames[static_cast<size_t>(i)].get() : nullptr;
  }
  int64_t GetTotal() const override { return static_cast<int64_t>(frames.size()); }
  int64_t GetVersion() const override { return 1; }
  std::string Kind() const override { return "Toy"; }
};

library::Sniff Sniff(const base::ByteView& b) {
  return b.size() >= 4 && std::memcmp(b.data(), "TOY1", 4) == 0 ? library::Sniff::kYes : library::Sniff::kNo;
}

library::Outcome<std::unique_ptr<library::LibFile>> Open(library::Files& files, const library::OpenOptions&) {
  auto data = files.Data();
  if (!data.ok()) return std::move(data).error();
  const base::ByteView b = data.value();
  const auto fail = [&](const char* why) {
    return library::Failure::Of(library::Prefixed(files.DataName(), why));
  };
  if (b.size() < 8 || Sniff(b) != library::Sniff::kYes) return fail("not a toy library");
  const uint32_t n = b[4] | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
  auto lib = std::make_unique<Library>();
  size_t at = 8;
  for (uint32_t i = 0; i < n; ++i) {
    if (b.size() - at < 8) return fail("cut short");
    const uint8_t* p = b.data() + at;
    const int16_t w = I16(p), h = I16(p + 2);
    at += 8;
    if (w <= 0 || h <= 0) {
      lib->frames.push_back(nullptr);
      continue;
    }
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    if (b.size() - at < bytes) return fail("cut short");
    lib->frames.push_back(std::make_unique<Frame>(w, h, I16(p + 4), I16(p + 6), b.Sub(at, bytes)));
    at += bytes;
  }
  return std::unique_ptr<library::LibFile>(std::move(lib));
}

}  // namespace

const library::Format& Row() {
  static const library::Format row{
      .name = "toy",
      .title = "Toy",
      .data_names = {".toy"},
      .index_ext = {},
      .sniff = Sniff,
      .open = Open,
      .spritedump_names = {},
      .spritedump_default = false,
      .writer = nullptr,
      .writer_choices = {},
  };
  return row;
}

}  // namespace toy
