#include "formats/crystal/crystal.h"

namespace crystal {

base::Status LibV3::Read(stream::Stream& s) {
  Version = s.ReadUInt32();
  Total = s.ReadUInt32();
  FrameOffset = s.ReadUInt32();
  ReadHeaderTail(s);
  if (base::Status err = ReadImages(s); !err.ok()) return err;
  // The frame section starts where the last record ended, whatever FrameOffset says.
  Frames = FrameSet::Read(s);
  actions_.clear();
  if (Frames.frames)
    for (const auto& [number, f] : *Frames.frames)
      actions_.push_back({number, f.Start, f.Count, f.Skip, f.Interval, f.EffectStart, f.EffectCount,
                          f.EffectSkip, f.EffectInterval, f.Reverse, f.Blend});
  return std::nullopt;
}

}  // namespace crystal
