// The work of `spritekit convert`, callable without the command line (the
// fuzz target writes what it makes in memory).
#pragma once

#include <string>

#include "library/open.h"
#include "write.h"

namespace spritekit {

// The job that writes `src` (opened from `in`, as messages name it) into
// `dest`: every frame decoded in true colour, stored as the destination's
// format stores it (kept as it was stored when the formats are the same),
// new frames in `mode` (--mode; 0 when not given: the 8-bit mode for a
// frame indexed over a palette it holds exactly, else 16 bits, as
// library::WriterOptions::new_mode says), refused when a pixel would change and
// `exact`. The job refers to `src`, which must outlive it.
WriteJob ConvertJob(const library::Opened& src, const Destination& dest, int mode, bool exact, const std::string& in);

}  // namespace spritekit
