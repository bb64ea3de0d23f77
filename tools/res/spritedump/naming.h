// Output file names: plain index numbers, or action / direction / frame by
// the naming rule "<action>:<directions>:<frames per direction>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "sequence/naming.h"

namespace spritedump {

// The naming rule (not the Crystal frame table of the same name).
using FrameSet = sequence::NamingRule;

// Parses the rule. Prints "参数错误: %s" on standard output for a rule not
// of three parts (and goes on), and "warning: %d x %d != %d" when
// Directions x Count differs from `count`. A part that is not an integer,
// or a Count of 0 (no frame could be numbered), is the error "参数错误: %s".
base::Result<FrameSet> parseFrameNaming(const std::string& naming, int64_t count);

// "%05d.%s" without a rule; "%05d.%s.方向%d.%02d.%s" with one, where j is
// the frame's position in the range (counted from 0).
std::string FrameFileName(int64_t index, int64_t j, const std::string& format,
                          const FrameSet* rule);

}  // namespace spritedump
