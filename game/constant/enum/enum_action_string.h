// ZunAction: the number of an animated action of a character or monster.
// Version-3 Crystal libraries key their frame table by it.
#pragma once

#include <cstdint>
#include <string>

namespace game::enums {

// Every byte is a valid ZunAction (a library may store any); 0 to 45 have names.
enum class ZunAction : uint8_t {
  ActionStanding = 0,
  ActionWalking,
  ActionRunning,
  ActionPushed,
  ActionDashL,
  ActionDashR,
  ActionDashFail,
  ActionStance,
  ActionStance2,
  ActionAttack1,
  ActionAttack2,
  ActionAttack3,
  ActionAttack4,
  ActionAttack5,
  ActionAttackRange1,
  ActionAttackRange2,
  ActionAttackRange3,
  ActionSpecial,
  ActionStruck,
  ActionHarvest,
  ActionSpell,
  ActionDie,
  ActionDead,
  ActionSkeleton,
  ActionShow,
  ActionHide,
  ActionStoned,
  ActionAppear,
  ActionRevive,
  ActionSitDown,
  ActionMine,
  ActionSneek,
  ActionDashAttack,
  ActionLunge,
  ActionWalkingBow,
  ActionRunningBow,
  ActionJump,
  ActionMountStanding,
  ActionMountWalking,
  ActionMountRunning,
  ActionMountStruck,
  ActionMountAttack,
  ActionFishingCast,
  ActionFishingWait,
  ActionFishingReel,
  ActionMax,  // equals the number of actions named before it
};

// The action's name, or "ZunAction(<n>)" for a number without one.
std::string String(ZunAction a);

}  // namespace game::enums
