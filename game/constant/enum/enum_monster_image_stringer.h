// MonsterImage: the number of a monster's image set, and the table of names.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace game::enums {

enum class MonsterImage : uint16_t {
  Invalid = 0xFFFF,
};

// MonsterImage -> "MonsterImage_<name>", 593 entries; the views point into
// one constant text that lives for the whole program. Built once (see InitTables).
const std::unordered_map<MonsterImage, std::string_view>& MonsterImageNames();

}  // namespace game::enums
