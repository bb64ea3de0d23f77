#include "formats/crystal/crystal.h"

namespace crystal {

Mask Mask::Read(stream::Stream& s, const MImage* owner, Place& place) {
  Mask m;
  m.owner = owner;
  place.Enter(Place::Part::kMaskHeader, s.Offset(), 12);
  m.Width = s.ReadUInt16();
  m.Height = s.ReadUInt16();
  m.X = s.ReadUInt16();
  m.Y = s.ReadUInt16();
  m.RawDataLength = s.ReadUInt32();
  m.RawDataOffset = s.Offset();
  place.Enter(Place::Part::kMaskData, m.RawDataOffset, m.RawDataLength);
  // Unlike the image record, the mask's data are present only when both
  // dimensions are non-zero.
  if (m.Width != 0 && m.Height != 0) m.RawData = s.ReadBytes(m.RawDataLength);
  return m;
}

}  // namespace crystal
