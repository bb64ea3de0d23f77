// The game enumerations: actions, item classes, flags and grades, attributes,
// requirements and monster images, with their text forms and lookup tables.
#pragma once

#include "game/constant/enum/enum_action_string.h"
#include "game/constant/enum/enum_attr.h"
#include "game/constant/enum/enum_attr_string.h"
#include "game/constant/enum/enum_item_class.h"
#include "game/constant/enum/enum_item_flags.h"
#include "game/constant/enum/enum_item_grade.h"
#include "game/constant/enum/enum_monster_image_stringer.h"
#include "game/constant/enum/enum_requirement.h"
#include "game/constant/enum/enum_requirement_string.h"

namespace game::enums {

// Builds the lookup tables and runs the item-flag self-check, once per
// process; later calls return at once. Prints nothing unless the check fails,
// which ends the process with status 2. Safe to call from any thread; the
// table accessors call it themselves, so main calls it only to do the work
// (and the check) up front.
void InitTables();

}  // namespace game::enums
