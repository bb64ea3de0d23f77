// The options that choose and time the frames of `sheet`, `anim` and `info`
// (kit/animations.h): CLI11 checks their values while it parses.
#pragma once

#include <CLI/CLI.hpp>

#include "jobs.h"
#include "kit/animations.h"

namespace spritekit {

// --range, --action NAME, --naming ACTION:DIRS:FRAMES[:BLOCK], --preset
// NAME[:FIRST], --layer LIB[:SHIFT] (repeated) and --placeholders into `o`
// (and the game's action names, which --action is matched against);
// --action, --naming and --preset exclude each other, and --action and
// --preset exclude --range. Without `layers` (info, which draws nothing) no
// --layer.
void AddAnimationOptions(CLI::App& cmd, AnimationOptions& o, bool layers = true);
// --fps into `rate`.
void AddRateOption(CLI::App& cmd, RateOption& rate, const char* about);

}  // namespace spritekit
