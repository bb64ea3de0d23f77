// RequirementType: what an item requires of the one who equips it.
#pragma once

#include <cstdint>
#include <string>

namespace game::enums {

// 0 to 14 have names; InvalidRequirement (14) is the last.
enum class RequirementType : uint8_t {
  RequireNone = 0,
  RequireClass,
  RequireGender,
  RequireLevel,
  RequireVipLevel,
  RequireMaxAC,
  RequireMaxMAC,
  RequireMaxDC,
  RequireMaxSC,
  RequireMaxMC,
  RequirePKPoint,
  RequireReputation,
  RequireAchievement,
  RequirePrivilege,
  InvalidRequirement,
};

inline constexpr int kRequirementTypeCount =
    static_cast<int>(RequirementType::InvalidRequirement) + 1;

// The requirement's name, or "RequirementType(<n>)" for a number without one.
std::string String(RequirementType r);

}  // namespace game::enums
