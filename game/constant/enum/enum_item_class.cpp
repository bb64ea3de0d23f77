#include "game/constant/enum/enum_item_class.h"

#include <array>
#include <string_view>

#include "base/format.h"
#include "game/constant/enum/enum_tables.h"

namespace game::enums {
namespace {

constexpr std::array<std::string_view, kItemClassCount> kNames = {
    "其它",     "武器",     "护甲", "副手", "头盔", "项链",     "手镯", "戒指", "护符", "腰带",
    "靴子",     "神石",     "照明", "药水", "矿石", "肉",       "材料", "卷轴", "宝石", "坐骑",
    "秘籍",     "脚本",     "缰绳", "铃铛", "鞍",   "绶带",     "面具", "食物", "鱼钩", "鱼漂",
    "鱼饵",     "探鱼器",   "鱼线", "鱼",   "任务", "觉醒",     "宠物", "时装", "装饰", "开孔器",
    "召唤卷轴", "攻城武器", "英雄", "VIP",  "秘宝", "幻化药水",
};

}  // namespace

std::string String(ItemClass c) {
  const auto v = static_cast<size_t>(c);
  if (v >= kNames.size()) return base::Format("未知物品(%zu)", v);
  return std::string(kNames[v]);
}

const std::unordered_map<std::string, ItemClass>& ItemClassByName() {
  return detail::GetTables().item_class_by_name;
}

namespace detail {

std::unordered_map<std::string, ItemClass> BuildItemClassByName() {
  std::unordered_map<std::string, ItemClass> m;
  m.reserve(kItemClassCount);
  for (int v = 0; v < kItemClassCount; ++v) {
    const auto c = static_cast<ItemClass>(v);
    m.emplace(String(c), c);
  }
  return m;
}

}  // namespace detail
}  // namespace game::enums
