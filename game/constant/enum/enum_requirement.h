// RequirementType and its lookup by name.
#pragma once

#include <string>
#include <unordered_map>

#include "game/constant/enum/enum_requirement_string.h"

namespace game::enums {

// Text form, case kept ("RequireLevel") -> RequirementType, for 0 to 14.
// Built once (see InitTables).
const std::unordered_map<std::string, RequirementType>& RequirementTypeByName();

}  // namespace game::enums
