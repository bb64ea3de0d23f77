#include "game/constant/enum/enum_attr.h"

#include "base/format.h"
#include "game/constant/enum/enum_tables.h"

namespace game::enums {

const std::unordered_map<std::string, Attr>& AttrByName() {
  return detail::GetTables().attr_by_name;
}

namespace detail {

std::unordered_map<std::string, Attr> BuildAttrByName() {
  std::unordered_map<std::string, Attr> m;
  m.reserve(kAttrCount);
  for (int v = 0; v < kAttrCount; ++v) {
    const auto a = static_cast<Attr>(v);
    m.emplace(base::AsciiLower(String(a)), a);
  }
  return m;
}

}  // namespace detail
}  // namespace game::enums
