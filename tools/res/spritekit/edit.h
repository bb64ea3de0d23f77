// The edit job's names, as spritekit and its tests use them (kit/edit.h).
#pragma once

#include "kit/edit.h"
#include "write.h"

namespace spritekit {

using kit::DecodePng;
using kit::EditJob;
using kit::EditOptions;
using kit::EditPlan;
using kit::OpenOther;
using kit::Offsets;
using kit::ParseIndex;
using kit::ParseOffsets;
using kit::PlanEdit;
using kit::PngReader;
using kit::Step;

}  // namespace spritekit
