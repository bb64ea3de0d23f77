// The options that choose frames (lib/kit/select.h). CLI11 checks their
// values while it parses, so a bad value is refused before any library is
// opened.
#pragma once

#include <CLI/CLI.hpp>

#include "jobs.h"
#include "kit/select.h"

namespace spritekit {

// A validator of a frame range option (--range, --delete): the reason of
// ParseRange when it is refused.
CLI::Validator RangeCheck();

// --range A-B into `select`.
void AddRangeOption(CLI::App& cmd, FrameSelection& select);

}  // namespace spritekit
