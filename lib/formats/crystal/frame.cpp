#include "base/format.h"
#include "formats/crystal/crystal.h"

namespace crystal {

Frame Frame::Read(stream::Stream& s) {
  Frame f;
  f.Start = s.ReadInt32();
  f.Count = s.ReadInt32();
  f.Skip = s.ReadInt32();
  f.Interval = s.ReadInt32();
  f.EffectStart = s.ReadInt32();
  f.EffectCount = s.ReadInt32();
  f.EffectSkip = s.ReadInt32();
  f.EffectInterval = s.ReadInt32();
  f.Reverse = s.ReadBool();
  f.Blend = s.ReadBool();
  return f;
}

std::string Frame::String() const {
  return base::Format(
      "Start:%d,Count:%d,Skip:%d,Interval:%d,EffectStart:%d,EffectCount:%d,EffectSkip:%d,"
      "EffectInterval:%d,Reverse:%s,Blend:%s",
      Start, Count, Skip, Interval, EffectStart, EffectCount, EffectSkip, EffectInterval,
      base::BoolText(Reverse), base::BoolText(Blend));
}

FrameSet FrameSet::Read(stream::Stream& s, Place& place) {
  FrameSet set;
  place.Enter(Place::Part::kTableCount, s.Offset(), 4);
  const uint32_t count = s.ReadUInt32();
  place.count = count;
  if (count == 0) return set;
  // Entries are read one by one; a count larger than the data ends in the
  // stream's bounds failure after at most (bytes left / 35) entries.
  auto& frames = set.frames.emplace();
  for (uint32_t i = 0; i < count; ++i) {
    place.Enter(Place::Part::kTableEntry, s.Offset(), 35);
    place.number = i;
    const uint8_t action = s.ReadUInt8();
    frames.insert_or_assign(action, Frame::Read(s));
  }
  return set;
}

}  // namespace crystal
