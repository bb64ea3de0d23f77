// The diff job (`spritekit diff A B`): two libraries of any formats
// compared frame by frame (docs/spritekit-diff.md). Frames only in one,
// a frame's state (absent, damaged, empty, with pixels), its size, its
// offsets and its pixels, decoded on both sides through the one decode
// contract (library::DecodeRGBA); with `storage`, how each frame is stored
// too. On request a picture per differing frame: A, B and their difference
// side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "kit/select.h"

namespace kit {

// The statuses of a diff, as cmp and diff exit.
inline constexpr int kSame = 0;     // no difference
inline constexpr int kDiffer = 1;   // some difference
inline constexpr int kTrouble = 2;  // a library that cannot be read, a refused request, a picture not written

struct DiffOptions {
  std::string a, b;        // the two library files
  FrameSelection select;   // the frames compared (on both sides the same indexes)
  std::string images;      // the folder of the pictures; empty: none
  bool storage = false;    // frames stored differently differ, whatever their pixels
};

// Compares; the document holds "a" and "b" (each library: its path, kind,
// frames), "range", "equal", the counts ("compared", "differing",
// "only_a", "only_b", and per kind of difference "kinds"), "frames" (each
// differing frame: its index, its kinds, both sides and the pixel counts)
// and "images" (the pictures written). Status kSame, kDiffer, kTrouble or
// kCancelled.
JobResult Diff(const DiffOptions& o, Reporter& reporter, Output& out);

// The picture of frame `index` in the --images folder ("00012.png"), and
// the index a file of that folder is the picture of.
std::string DiffPictureName(int64_t index);
std::optional<int64_t> DiffPictureIndex(const std::string& name);

// The differences as a table, a row per difference of each frame, and the
// summary line after it: what the command prints from the document.
std::string DiffTable(const Json& document);
std::string DiffSummary(const Json& document);

}  // namespace kit
