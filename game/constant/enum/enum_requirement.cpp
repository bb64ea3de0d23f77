#include "game/constant/enum/enum_requirement.h"

#include "game/constant/enum/enum_tables.h"

namespace game::enums {

const std::unordered_map<std::string, RequirementType>& RequirementTypeByName() {
  return detail::GetTables().requirement_type_by_name;
}

namespace detail {

std::unordered_map<std::string, RequirementType> BuildRequirementTypeByName() {
  std::unordered_map<std::string, RequirementType> m;
  m.reserve(kRequirementTypeCount);
  for (int v = 0; v < kRequirementTypeCount; ++v) {
    const auto r = static_cast<RequirementType>(v);
    m.emplace(String(r), r);
  }
  return m;
}

}  // namespace detail
}  // namespace game::enums
