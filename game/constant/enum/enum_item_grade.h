// ItemGrade: the quality tier of an item.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace game::enums {

enum class ItemGrade : uint8_t {
  None = 0,   // 其它
  Common,     // 普通
  Rare,       // 稀有
  Superior,   // 优良
  Legendary,  // 传说
  Mythical,   // 神话
};

inline constexpr int kItemGradeCount = static_cast<int>(ItemGrade::Mythical) + 1;

// The grade's name. A grade of 6 or more has none: raises base::Fatal
// with "未知物品(<n>)".
std::string String(ItemGrade g);

// Text form -> ItemGrade, for 0 to 5. Built once (see InitTables).
const std::unordered_map<std::string, ItemGrade>& ItemGradeByName();

}  // namespace game::enums
