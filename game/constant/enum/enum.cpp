#include "game/constant/enum/enum.h"

#include "game/constant/enum/enum_tables.h"

namespace game::enums {
namespace detail {

Tables BuildTables() {
  // Members are assigned one by one, not aggregate-initialised, because the
  // self-check has to run between two of them.
  Tables t;
  t.monster_image_names = BuildMonsterImageNames();
  t.attr_by_name = BuildAttrByName();
  t.item_class_by_name = BuildItemClassByName();
  RequireItemFlagNames();
  t.item_grade_by_name = BuildItemGradeByName();
  t.requirement_type_by_name = BuildRequirementTypeByName();
  return t;
}

const Tables& GetTables() {
  // A function-local static: built on first use whatever the order of static
  // initialisation across files, and thread-safe by the language's guarantee.
  static const Tables tables = BuildTables();
  return tables;
}

}  // namespace detail

void InitTables() { detail::GetTables(); }

}  // namespace game::enums
