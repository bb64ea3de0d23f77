#include "game/constant/enum/enum_item_grade.h"

#include <array>
#include <string_view>

#include "base/fatal.h"
#include "base/format.h"
#include "game/constant/enum/enum_tables.h"

namespace game::enums {
namespace {

constexpr std::array<std::string_view, kItemGradeCount> kNames = {
    "其它", "普通", "稀有", "优良", "传说", "神话",
};

}  // namespace

std::string String(ItemGrade g) {
  const auto v = static_cast<size_t>(g);
  // Unlike the other enumerations there is no fallback text: a grade out of
  // range means corrupt game data, not a number worth showing.
  if (v >= kNames.size()) base::Raise(base::Format("未知物品(%zu)", v));
  return std::string(kNames[v]);
}

const std::unordered_map<std::string, ItemGrade>& ItemGradeByName() {
  return detail::GetTables().item_grade_by_name;
}

namespace detail {

std::unordered_map<std::string, ItemGrade> BuildItemGradeByName() {
  std::unordered_map<std::string, ItemGrade> m;
  m.reserve(kItemGradeCount);
  for (int v = 0; v < kItemGradeCount; ++v) {
    const auto g = static_cast<ItemGrade>(v);
    m.emplace(String(g), g);
  }
  return m;
}

}  // namespace detail
}  // namespace game::enums
