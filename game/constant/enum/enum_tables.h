// The lookup tables built at start-up, kept in one object so that their
// order of construction is fixed and they are made exactly once, on first use
// or by InitTables, whichever comes first. Internal to this module and its tests.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "game/constant/enum/enum_attr_string.h"
#include "game/constant/enum/enum_item_class.h"
#include "game/constant/enum/enum_item_grade.h"
#include "game/constant/enum/enum_monster_image_stringer.h"
#include "game/constant/enum/enum_requirement_string.h"

namespace game::enums::detail {

struct Tables {
  std::unordered_map<MonsterImage, std::string_view> monster_image_names;
  std::unordered_map<std::string, Attr> attr_by_name;
  std::unordered_map<std::string, ItemClass> item_class_by_name;
  std::unordered_map<std::string, ItemGrade> item_grade_by_name;
  std::unordered_map<std::string, RequirementType> requirement_type_by_name;
};

// Builds a fresh set of tables, running the item-flag self-check between
// ItemClassByName and ItemGradeByName; a failing check ends the process.
Tables BuildTables();

// The process-wide tables, built by the first call.
const Tables& GetTables();

std::unordered_map<MonsterImage, std::string_view> BuildMonsterImageNames();
std::unordered_map<std::string, Attr> BuildAttrByName();
std::unordered_map<std::string, ItemClass> BuildItemClassByName();
std::unordered_map<std::string, ItemGrade> BuildItemGradeByName();
std::unordered_map<std::string, RequirementType> BuildRequirementTypeByName();

}  // namespace game::enums::detail
