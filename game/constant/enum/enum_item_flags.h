// ItemFlag: a set of item restrictions, one bit each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace game::enums {

// The 18 named flags; any other value (0, a combination) is a plain number.
enum class ItemFlag : uint32_t {
  NoDropOnDeath = 0x1,      // 死亡不掉
  NoDiscard = 0x2,          // 不可丢弃
  NoSell = 0x4,             // 不可出售
  NoStore = 0x8,            // 不可存进仓库
  NoTrade = 0x10,           // 不可交易
  NoRepair = 0x20,          // 不可修理
  NoUpgrade = 0x40,         // 不可强化
  VanishOnDiscard = 0x80,   // 丢弃即消失
  VanishOnDeath = 0x100,    // 死亡即消失
  BindOnEquip = 0x200,      // 装备后绑定
  NoSpecialRepair = 0x400,  // 不可特修
  NoWeddingRing = 0x800,    // 不可作为婚戒
  NoRent = 0x1000,          // 不可租借
  NoDismantle = 0x2000,     // 不可分解
  NoMail = 0x4000,          // 不可邮寄
  NoHero = 0x8000,          // 英雄无法使用
  DropOnDeath = 0x10000,    // 死亡必掉
  MiningTool = 0x20000,     // 采矿工具
};

// The flag's name when f is exactly one named flag; otherwise
// "invalid item flag: <n>".
std::string String(ItemFlag f);

using ItemFlagStringer = std::string (*)(ItemFlag);

// Checks that every single-bit flag below 0x40000 has a name under stringer.
// Returns "item flag <n> not properly stringified: <text>" for the first one
// whose text contains "invalid", or nothing when all pass.
std::optional<std::string> CheckItemFlagNames(ItemFlagStringer stringer = String);

// Start-up form of the check: on failure writes the message and a line break
// to standard error and ends the process with status 2, like a panic that
// nothing recovers; main's fatal handler is not armed yet at that point.
void RequireItemFlagNames(ItemFlagStringer stringer = String);

}  // namespace game::enums
