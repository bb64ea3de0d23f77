#include "formats/crystal/crystal.h"

namespace crystal {

std::optional<library::Failure> LibV3::Read(stream::Stream& s, Place& place) {
  Version = s.ReadUInt32();
  Total = s.ReadUInt32();
  FrameOffset = s.ReadUInt32();
  ReadHeaderTail(s, place);
  if (auto failure = ReadImages(s, place)) return failure;
  // The frame section starts where the last record ended, whatever FrameOffset says.
  Frames = FrameSet::Read(s, place);
  actions_.clear();
  if (Frames.frames)
    for (const auto& [number, f] : *Frames.frames)
      actions_.push_back({number, f.Start, f.Count, f.Skip, f.Interval, f.EffectStart, f.EffectCount,
                          f.EffectSkip, f.EffectInterval, f.Reverse, f.Blend});
  return std::nullopt;
}

}  // namespace crystal
