// Attr and its lookup by lower-cased name.
#pragma once

#include <string>
#include <unordered_map>

#include "game/constant/enum/enum_attr_string.h"

namespace game::enums {

// ASCII-lower-cased text form -> Attr, for 0 to 70 ("maxacpercent",
// "attack嗜血buff"). Built once (see InitTables).
const std::unordered_map<std::string, Attr>& AttrByName();

}  // namespace game::enums
