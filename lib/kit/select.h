// Which frames of a library a job works on: a range of indexes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"

namespace kit {

// Frame indexes `first` to `last`, both included.
struct IndexRange {
  int64_t first = 0;
  int64_t last = INT64_MAX;
};

// Reads "A-B" (A to B), "A" (that frame alone) or "A-" (A to the last
// frame); A and B decimal, 0 <= A <= B. The error text says what is wrong.
std::optional<IndexRange> ParseRange(const std::string& text, std::string* error = nullptr);

struct FrameSelection {
  std::string range;  // the --range text; empty: every frame

  // The selected indexes of `lib` that exist in its index (0 to
  // GetTotal()-1), ascending.
  std::vector<int64_t> Indexes(const library::LibFile& lib) const;
  // When a --range holds none of the frames of `lib` (named `path`), what
  // to say of it; empty otherwise.
  std::string HoldsNone(const std::string& path, const library::LibFile& lib) const;
};

}  // namespace kit
