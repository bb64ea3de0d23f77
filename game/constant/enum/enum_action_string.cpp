#include "game/constant/enum/enum_action_string.h"

#include "base/format.h"
#include "game/constant/enum/packed_names.h"

namespace game::enums {
namespace {

constexpr std::array<std::string_view, 46> kNameList = {
    "ActionStanding",     "ActionWalking",       "ActionRunning",      "ActionPushed",
    "ActionDashL",        "ActionDashR",         "ActionDashFail",     "ActionStance",
    "ActionStance2",      "ActionAttack1",       "ActionAttack2",      "ActionAttack3",
    "ActionAttack4",      "ActionAttack5",       "ActionAttackRange1", "ActionAttackRange2",
    "ActionAttackRange3", "ActionSpecial",       "ActionStruck",       "ActionHarvest",
    "ActionSpell",        "ActionDie",           "ActionDead",         "ActionSkeleton",
    "ActionShow",         "ActionHide",          "ActionStoned",       "ActionAppear",
    "ActionRevive",       "ActionSitDown",       "ActionMine",         "ActionSneek",
    "ActionDashAttack",   "ActionLunge",         "ActionWalkingBow",   "ActionRunningBow",
    "ActionJump",         "ActionMountStanding", "ActionMountWalking", "ActionMountRunning",
    "ActionMountStruck",  "ActionMountAttack",   "ActionFishingCast",  "ActionFishingWait",
    "ActionFishingReel",  "ActionMax",
};

constexpr auto kNames = detail::Pack<uint16_t, detail::PackedSize(kNameList)>(kNameList);
static_assert(kNames.text.size() == 622);
static_assert(kNames.offsets.size() == 47 && kNames.offsets.front() == 0 &&
              kNames.offsets.back() == 622);
static_assert(kNames.count == static_cast<size_t>(ZunAction::ActionMax) + 1);

}  // namespace

std::string String(ZunAction a) {
  const auto v = static_cast<size_t>(a);
  if (v >= kNames.count) return base::Format("ZunAction(%zu)", v);
  return std::string(kNames[v]);
}

}  // namespace game::enums
