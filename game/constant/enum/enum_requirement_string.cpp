#include "game/constant/enum/enum_requirement_string.h"

#include "base/format.h"
#include "game/constant/enum/packed_names.h"

namespace game::enums {
namespace {

constexpr std::array<std::string_view, kRequirementTypeCount> kNameList = {
    "RequireNone",        "RequireClass",     "RequireGender",      "RequireLevel",
    "RequireVipLevel",    "RequireMaxAC",     "RequireMaxMAC",      "RequireMaxDC",
    "RequireMaxSC",       "RequireMaxMC",     "RequirePKPoint",     "RequireReputation",
    "RequireAchievement", "RequirePrivilege", "InvalidRequirement",
};

constexpr auto kNames = detail::Pack<uint8_t, detail::PackedSize(kNameList)>(kNameList);
static_assert(kNames.text.size() == 207);
static_assert(kNames.offsets.size() == 16 && kNames.offsets.front() == 0 &&
              kNames.offsets.back() == 207);

}  // namespace

std::string String(RequirementType r) {
  const auto v = static_cast<size_t>(r);
  if (v >= kNames.count) return base::Format("RequirementType(%zu)", v);
  return std::string(kNames[v]);
}

}  // namespace game::enums
