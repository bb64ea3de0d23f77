#include "library/library.h"

#include "base/console.h"

namespace library {

FrameState StateOf(const LibImage* frame) {
  if (frame == nullptr) return FrameState::kAbsent;
  if (!frame->DamageText().empty()) return FrameState::kDamaged;
  return frame->HasPixels() ? FrameState::kPixels : FrameState::kEmpty;
}

Reporter& Silent() {
  class Quiet final : public Reporter {
   public:
    void Say(To, std::string_view) override {}
  };
  static Quiet quiet;
  return quiet;
}

void ConsoleReporter::Say(To to, std::string_view text) {
  if (to == To::kOut) base::Out(text);
  else base::Err(text);
}

}  // namespace library
