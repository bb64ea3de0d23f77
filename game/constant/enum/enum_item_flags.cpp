#include "game/constant/enum/enum_item_flags.h"

#include <array>
#include <bit>
#include <string_view>

#include "base/console.h"
#include "base/format.h"
#include "platform/platform.h"

namespace game::enums {
namespace {

// Indexed by bit number.
constexpr std::array<std::string_view, 18> kNames = {
    "死亡不掉", "不可丢弃",   "不可出售",   "不可存进仓库", "不可交易", "不可修理",
    "不可强化", "丢弃即消失", "死亡即消失", "装备后绑定",   "不可特修", "不可作为婚戒",
    "不可租借", "不可分解",   "不可邮寄",   "英雄无法使用", "死亡必掉", "采矿工具",
};

constexpr uint32_t kFlagLimit = uint32_t{1} << kNames.size();  // 0x40000
static_assert(kFlagLimit == 0x40000);

}  // namespace

std::string String(ItemFlag f) {
  const auto v = static_cast<uint32_t>(f);
  if (std::has_single_bit(v) && v < kFlagLimit) return std::string(kNames[std::countr_zero(v)]);
  return base::Format("invalid item flag: %u", v);
}

std::optional<std::string> CheckItemFlagNames(ItemFlagStringer stringer) {
  for (uint32_t f = 1; f < kFlagLimit; f <<= 1) {
    std::string text = stringer(static_cast<ItemFlag>(f));
    if (text.find("invalid") != std::string::npos)
      return base::Format("item flag %u not properly stringified: ", f) + text;
  }
  return std::nullopt;
}

void RequireItemFlagNames(ItemFlagStringer stringer) {
  if (auto msg = CheckItemFlagNames(stringer)) {
    base::Err(*msg + "\n");
    // At once, without exit(): this may run inside the initialisation of a
    // function-local static, where running static destructors is unsafe.
    platform::ExitNow(2);
  }
}

}  // namespace game::enums
