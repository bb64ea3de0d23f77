#include "kit/counts.h"

#include "base/format.h"

namespace kit {

bool IsPlaceholder(int64_t width, int64_t height) {
  return height == 1 && (width == 1 || width == 4);
}

FrameKind KindOf(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return FrameKind::kEmpty;
  return IsPlaceholder(width, height) ? FrameKind::kPlaceholder : FrameKind::kPicture;
}

FrameKind KindOf(const library::LibImage* frame) {
  return frame == nullptr ? FrameKind::kAbsent : KindOf(frame->GetWidth(), frame->GetHeight());
}

void FrameCounts::Add(FrameKind kind) {
  switch (kind) {
    case FrameKind::kPicture: ++pictures; break;
    case FrameKind::kPlaceholder: ++placeholders; break;
    case FrameKind::kEmpty: ++empty; break;
    case FrameKind::kAbsent: ++absent; break;
  }
}

void FrameCounts::Add(const FrameCounts& other) {
  pictures += other.pictures, placeholders += other.placeholders;
  empty += other.empty, absent += other.absent;
}

std::string FrameCounts::Parts() const {
  return base::Format("%lld %s, %lld %s, %lld empty, %lld absent", static_cast<long long>(pictures),
                      pictures == 1 ? "picture" : "pictures", static_cast<long long>(placeholders),
                      placeholders == 1 ? "placeholder" : "placeholders", static_cast<long long>(empty),
                      static_cast<long long>(absent));
}

std::string FrameCounts::Text() const {
  return base::Format("%lld %s: ", static_cast<long long>(Frames()), Frames() == 1 ? "frame" : "frames") + Parts();
}

void FrameCounts::Into(nlohmann::ordered_json& j) const {
  j["frames"] = Frames();
  j["pictures"] = pictures;
  j["placeholders"] = placeholders;
  j["empty"] = empty;
  j["absent"] = absent;
}

FrameCounts CountFrames(const library::LibFile& lib) {
  FrameCounts c;
  for (int64_t i = 0; i < lib.GetTotal(); ++i) c.Add(KindOf(lib.GetImage(i)));
  return c;
}

FrameCounts CountFrames(const library::LibFile& lib, const std::vector<int64_t>& indexes) {
  FrameCounts c;
  for (int64_t i : indexes) c.Add(KindOf(lib.GetImage(i)));
  return c;
}

}  // namespace kit
