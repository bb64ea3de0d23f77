// Crystal libraries (.lib, format versions 2 and 3): the container, its image
// and mask records, and the version-3 frame table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "library/format.h"
#include "library/library.h"
#include "stream/stream.h"

namespace crystal {

using library::LibFile;
using library::LibImage;

class MImage;

// What the reader is reading, kept up to date as it goes, so that a read
// that runs past the end of the file can be told in words: which part of
// which record (or of the index or the frame table), from which byte, and
// how many bytes it takes.
struct Place {
  enum class Part : uint8_t {
    kHeader, kIndex, kRecordHeader, kRecordData, kMaskHeader, kMaskData, kTableCount, kTableEntry
  };
  Part part = Part::kHeader;
  int64_t number = 0;    // the record, or the frame table's entry
  int64_t at = 0;        // the byte the part starts at
  int64_t length = 8;    // the bytes it takes
  int64_t count = 0;     // kIndex: the records counted; kTableEntry: the entries counted
  int64_t entry_at = 0;  // kRecordHeader: where the index entry giving the record's place is

  void Enter(Part p, int64_t start, int64_t bytes) { part = p, at = start, length = bytes; }
};
// The part at `place` running past the end of a file of `size` bytes, in
// spritekit's words.
std::string PastTheEnd(const Place& place, int64_t size);

// Mask record; its data are kept as a view and never decoded here.
struct Mask {
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint16_t X = 0;
  uint16_t Y = 0;
  base::ByteView RawData;
  uint32_t RawDataLength = 0;
  int64_t RawDataOffset = 0;
  const MImage* owner = nullptr;

  static Mask Read(stream::Stream& s, const MImage* owner, Place& place);
};

// One image record: 32-bit BGRA pixels, gzip-compressed, decoded on request
// onto the game palette (the stored target) or as they are (RGBA).
class MImage final : public LibImage {
 public:
  uint16_t Width = 0;
  uint16_t Height = 0;
  int16_t OffsetX = 0;
  int16_t OffsetY = 0;
  int16_t ShadowX = 0;
  int16_t ShadowY = 0;
  uint8_t Shadow = 0;
  base::ByteView RawData;
  uint32_t RawDataLength = 0;
  int64_t RawDataOffset = 0;
  std::optional<Mask> MaskRecord;

  // Reads one record at the stream's position (and its mask when bit 7 of
  // Shadow is set), `place` following the parts it reads.
  void Read(stream::Stream& s, Place& place);
  bool HasMask() const { return MaskRecord.has_value(); }

  int64_t GetWidth() const override { return Width; }
  int64_t GetHeight() const override { return Height; }
  int64_t GetOffsetX() const override { return OffsetX; }
  int64_t GetOffsetY() const override { return OffsetY; }
  size_t StoredBytes() const override { return RawData.size(); }
  // shadow, shadow_x, shadow_y, mask (null, or width, height, x, y, stored_bytes).
  library::Details FrameDetails() const override;
  std::string Summary() const override;

  // Stored target: every pixel's nearest entry of the game palette, one
  // index a pixel; data that do not inflate, or fewer bytes than the frame's
  // pixels, are fatal in spritedump's words. RGBA: the stored pixels
  // unchanged (straight alpha), reordered from B, G, R, A; bytes past
  // Width*Height*4 are ignored, fewer are an error.
  std::optional<size_t> DecodeNeeds(library::Target target, const library::Limits& limits) const override;
  library::Outcome<library::Pixels> Decode(library::Target target, std::span<uint8_t> buffer,
                                           const library::Limits& limits,
                                           library::Reporter& reporter) const override;
};

// One animation entry of the version-3 frame table; values kept as read.
struct Frame {
  int32_t Start = 0;
  int32_t Count = 0;
  int32_t Skip = 0;
  int32_t EffectStart = 0;
  int32_t EffectCount = 0;
  int32_t EffectSkip = 0;
  int32_t Interval = 0;
  int32_t EffectInterval = 0;
  bool Reverse = false;
  bool Blend = false;

  // Reads the 34 bytes from Start to Blend (file order: Interval right after Skip).
  static Frame Read(stream::Stream& s);
  std::string String() const;
};

// The frame table of a version-3 library: action -> Frame. Any byte is a
// valid action, named or not. Absent
// (no map) when the section's count is 0.
struct FrameSet {
  std::optional<std::map<uint8_t, Frame>> frames;

  // Reads the section at the stream's position; a later entry for the same
  // action replaces an earlier one.
  static FrameSet Read(stream::Stream& s, Place& place);
};

class LibV2 : public LibFile {
 public:
  uint32_t Version = 0;
  uint32_t Total = 0;
  std::vector<uint32_t> Index;
  std::vector<std::unique_ptr<MImage>> Images;
  std::string filepath;
  std::unique_ptr<stream::CrystalFileStream> fstream;

  const LibImage* GetImage(int64_t index) const override;
  int64_t GetTotal() const override { return Total; }
  int64_t GetVersion() const override { return Version; }
  std::string Kind() const override;
  // The version and, for version 3, the frame table.
  library::Container GetContainer() const override;
  void Close() {
    if (fstream) fstream->Close();
  }

  // Parses the file from the stream; an index entry that points before the
  // current position is a failure in both programs' words. Truncation is
  // the stream's fatal condition, raised with `place` at the part it cuts.
  virtual std::optional<library::Failure> Read(stream::Stream& s, Place& place);

 protected:
  void ReadHeaderTail(stream::Stream& s, Place& place);
  std::optional<library::Failure> ReadImages(stream::Stream& s, Place& place);

 private:
  int64_t index_at_ = 0;  // where the index starts
};

class LibV3 final : public LibV2 {
 public:
  uint32_t FrameOffset = 0;  // read, never used to position anything
  FrameSet Frames;

  std::optional<library::Failure> Read(stream::Stream& s, Place& place) override;
  bool CarriesFrameTable() const override { return true; }
  const std::vector<library::Action>* FrameTable() const override {
    return Frames.frames ? &actions_ : nullptr;
  }

 private:
  std::vector<library::Action> actions_;  // Frames as data
};

// Loads a Crystal library of version 2 or 3 from the file's bytes: the
// library shares the buffer (every record's RawData is a view into it).
// Never raises and prints nothing: a version other than 2 or 3 is an error,
// a container cut short or damaged a fatal failure (Failure::fatal) with
// the text of the read that failed; each in spritedump's words (`text`)
// and in spritekit's, which say what lies where (`english`). `filepath` is
// only recorded.
library::Outcome<std::unique_ptr<LibFile>> LoadCrystalLibFromBytes(base::ByteView bytes,
                                                                  const std::string& filepath = {});
// Takes over `bytes` without copying them.
library::Outcome<std::unique_ptr<LibFile>> LoadCrystalLibFromBytes(std::vector<uint8_t> bytes,
                                                                  const std::string& filepath = {});

// The row of the format table.
const library::Format& Row();

}  // namespace crystal
