// Attr: an item attribute (stat) number.
#pragma once

#include <cstdint>
#include <string>

namespace game::enums {

// 0 to 70 have names; InvalidAttr (70) is the last.
enum class Attr : uint8_t {
  MinAC = 0,
  MaxAC,
  MaxACPercent,
  MinMAC,
  MaxMAC,
  MaxMACPercent,
  MinDC,
  MaxDC,
  MaxDCPercent,
  MinMC,
  MaxMC,
  MaxMCPercent,
  MinSC,
  MaxSC,
  MaxSCPercent,
  MaxHP,
  MaxHPPercent,
  MaxMP,
  MaxMPPercent,
  HPRecovery,
  HPRecoveryPercent,
  MPRecovery,
  MPRecoveryPercent,
  DamageIncrease,
  DamageDecrease,
  DefenceIncrease,
  DefenceDecrease,
  MaxDura,
  Strength,
  Luck,
  DefenceLuck,
  Holy,
  Accuracy,
  Agility,
  AttackSpeed,
  MoveSpeed,
  CriticalRate,
  CriticalDamage,
  MaxBagWeight,
  MaxWearWeight,
  MaxHandWeight,
  ExpBonus,
  DropRate,
  PoisonAttackDamage,
  PoisonAttackChance,
  PoisonResist,
  PoisonMiss,
  PoisonRecovery,
  AttackFreezing,
  AttackRedPoison,
  AttackGreenPoison,
  AttackParalysis,
  AttackSlowPoison,
  AttackChaos,
  AttackBleeding,
  Attack嗜血Buff,
  AttackACReduceChange,
  AttackACReduce,
  AttackMACReduceChange,
  AttackMACReduce,
  AttackXixue,
  AttackXixuePercent,
  QiegeResist,
  AttackQiegePercent,
  AttackQiegeChange,
  MagicResist,
  Freezing,
  Reflect,
  HPDrainPercent,
  SpellMiss,
  InvalidAttr,
};

inline constexpr int kAttrCount = static_cast<int>(Attr::InvalidAttr) + 1;

// The attribute's name, or "Attr(<n>)" for a number without one.
std::string String(Attr a);

}  // namespace game::enums
