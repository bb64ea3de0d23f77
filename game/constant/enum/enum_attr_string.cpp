#include "game/constant/enum/enum_attr_string.h"

#include "base/format.h"
#include "game/constant/enum/packed_names.h"

namespace game::enums {
namespace {

constexpr std::array<std::string_view, kAttrCount> kNameList = {
    "MinAC",
    "MaxAC",
    "MaxACPercent",
    "MinMAC",
    "MaxMAC",
    "MaxMACPercent",
    "MinDC",
    "MaxDC",
    "MaxDCPercent",
    "MinMC",
    "MaxMC",
    "MaxMCPercent",
    "MinSC",
    "MaxSC",
    "MaxSCPercent",
    "MaxHP",
    "MaxHPPercent",
    "MaxMP",
    "MaxMPPercent",
    "HPRecovery",
    "HPRecoveryPercent",
    "MPRecovery",
    "MPRecoveryPercent",
    "DamageIncrease",
    "DamageDecrease",
    "DefenceIncrease",
    "DefenceDecrease",
    "MaxDura",
    "Strength",
    "Luck",
    "DefenceLuck",
    "Holy",
    "Accuracy",
    "Agility",
    "AttackSpeed",
    "MoveSpeed",
    "CriticalRate",
    "CriticalDamage",
    "MaxBagWeight",
    "MaxWearWeight",
    "MaxHandWeight",
    "ExpBonus",
    "DropRate",
    "PoisonAttackDamage",
    "PoisonAttackChance",
    "PoisonResist",
    "PoisonMiss",
    "PoisonRecovery",
    "AttackFreezing",
    "AttackRedPoison",
    "AttackGreenPoison",
    "AttackParalysis",
    "AttackSlowPoison",
    "AttackChaos",
    "AttackBleeding",
    "Attack嗜血Buff",
    "AttackACReduceChange",
    "AttackACReduce",
    "AttackMACReduceChange",
    "AttackMACReduce",
    "AttackXixue",
    "AttackXixuePercent",
    "QiegeResist",
    "AttackQiegePercent",
    "AttackQiegeChange",
    "MagicResist",
    "Freezing",
    "Reflect",
    "HPDrainPercent",
    "SpellMiss",
    "InvalidAttr",
};

constexpr auto kNames = detail::Pack<uint16_t, detail::PackedSize(kNameList)>(kNameList);
static_assert(kNames.text.size() == 803);
static_assert(kNames.offsets.size() == 72 && kNames.offsets.front() == 0 &&
              kNames.offsets.back() == 803);

}  // namespace

std::string String(Attr a) {
  const auto v = static_cast<size_t>(a);
  if (v >= kNames.count) return base::Format("Attr(%zu)", v);
  return std::string(kNames[v]);
}

}  // namespace game::enums
