// The one count of a library's frames, in the words every command prints
// (docs/spritekit.md, "Counts"):
//   frames        the entries of the index (of the range, where one is chosen)
//   pictures      frames with pixels that are no placeholder
//   placeholders  the 1x1 and 4x1 stand-ins that real libraries put where an
//                 animation's block has no frame
//   empty         frames whose record holds no pixels (width or height 0)
//   absent        entries of the index with no record at all
// so that frames = pictures + placeholders + empty + absent.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "library/library.h"

namespace kit {

// Whether a frame of this size is a placeholder: real libraries fill the
// unused entries of an animation's block with 1x1 or 4x1 frames of any
// colour.
bool IsPlaceholder(int64_t width, int64_t height);

enum class FrameKind { kPicture, kPlaceholder, kEmpty, kAbsent };

// What a record of this size is (never absent).
FrameKind KindOf(int64_t width, int64_t height);
// What the frame is; nullptr is absent.
FrameKind KindOf(const library::LibImage* frame);

struct FrameCounts {
  int64_t pictures = 0, placeholders = 0, empty = 0, absent = 0;

  int64_t Frames() const { return pictures + placeholders + empty + absent; }
  // Records with pixels: pictures and placeholders.
  int64_t WithPixels() const { return pictures + placeholders; }
  void Add(FrameKind kind);
  void Add(const FrameCounts& other);
  // "464 pictures, 622 placeholders, 0 empty, 0 absent"
  std::string Parts() const;
  // "1086 frames: 464 pictures, 622 placeholders, 0 empty, 0 absent"
  std::string Text() const;
  // "frames", "pictures", "placeholders", "empty", "absent" into `j`.
  void Into(nlohmann::ordered_json& j) const;
};

// The counts of every frame of `lib`, or of the frames `indexes`.
FrameCounts CountFrames(const library::LibFile& lib);
FrameCounts CountFrames(const library::LibFile& lib, const std::vector<int64_t>& indexes);

}  // namespace kit
