// ItemClass: the kind of an item (weapon, armour, potion, ...).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace game::enums {

// 0 to 45 have names.
enum class ItemClass : uint8_t {
  Other = 0,        // 其它
  Weapon,           // 武器
  Armour,           // 护甲
  Offhand,          // 副手
  Helmet,           // 头盔
  Necklace,         // 项链
  Bracelet,         // 手镯
  Ring,             // 戒指
  Amulet,           // 护符
  Belt,             // 腰带
  Boots,            // 靴子
  Stone,            // 神石
  Light,            // 照明
  Potion,           // 药水
  Ore,              // 矿石
  Meat,             // 肉
  Material,         // 材料
  Scroll,           // 卷轴
  Gem,              // 宝石
  Mount,            // 坐骑
  SkillBook,        // 秘籍
  Script,           // 脚本
  Reins,            // 缰绳
  Bells,            // 铃铛
  Saddle,           // 鞍
  Ribbon,           // 绶带
  Mask,             // 面具
  Food,             // 食物
  FishingHook,      // 鱼钩
  FishingFloat,     // 鱼漂
  FishingBait,      // 鱼饵
  FishFinder,       // 探鱼器
  FishingLine,      // 鱼线
  Fish,             // 鱼
  Quest,            // 任务
  Awakening,        // 觉醒
  Pet,              // 宠物
  Fashion,          // 时装
  Decoration,       // 装饰
  SocketDrill,      // 开孔器
  SummonScroll,     // 召唤卷轴
  SiegeWeapon,      // 攻城武器
  Hero,             // 英雄
  VIP,              // VIP
  Treasure,         // 秘宝
  TransformPotion,  // 幻化药水
};

inline constexpr int kItemClassCount = static_cast<int>(ItemClass::TransformPotion) + 1;

// The class's name, or "未知物品(<n>)" for a number without one.
std::string String(ItemClass c);

// Text form -> ItemClass, for 0 to 45. Built once (see InitTables).
const std::unordered_map<std::string, ItemClass>& ItemClassByName();

}  // namespace game::enums
