#include "game/constant/enum/enum_monster_image_stringer.h"

#include <array>
#include <cstddef>

#include "game/constant/enum/enum_tables.h"
#include "game/constant/enum/packed_names.h"

namespace game::enums {
namespace {

struct KeyRange {
  uint16_t first, last;  // inclusive
};

// The image sets that exist, ascending.
constexpr KeyRange kKeyRanges[] = {
    {0, 488},   {493, 493},     {600, 603},     {605, 605},     {607, 607}, {609, 609},
    {611, 612}, {700, 703},     {707, 715},     {721, 762},     {800, 800}, {900, 905},
    {950, 964}, {10000, 10014}, {20001, 20001}, {65535, 65535},
};

constexpr size_t CountKeys() {
  size_t n = 0;
  for (const KeyRange& r : kKeyRanges) n += size_t{r.last} - r.first + 1;
  return n;
}
constexpr size_t kKeyCount = CountKeys();
static_assert(kKeyCount == 593);

constexpr std::array<uint16_t, kKeyCount> kKeys = [] {
  std::array<uint16_t, kKeyCount> keys{};
  size_t i = 0;
  for (const KeyRange& r : kKeyRanges)
    for (uint32_t k = r.first; k <= r.last; ++k) keys[i++] = static_cast<uint16_t>(k);
  return keys;
}();
static_assert(
    [] {
      for (size_t i = 1; i < kKeys.size(); ++i)
        if (kKeys[i] <= kKeys[i - 1]) return false;
      return true;
    }(),
    "image set numbers must be ascending and distinct");

struct KnownName {
  uint16_t key;
  std::string_view name;
};

// The monster names on record. The rest of the roster is game data this tool
// never reads, so rather than guess at it, every other image set is named by
// its number ("MonsterImage_488"): a placeholder, not a monster's real name.
constexpr KnownName kKnownNames[] = {
    {0, "大刀卫士"},
    {1, "TaoistGuard"},
    {2, "Guard2"},
    {65535, "Invalid"},
};

constexpr std::string_view kPrefix = "MonsterImage_";

// Writes the full name of image set key at out (when out is not null) and
// returns its length in bytes; one routine both sizes and fills the text.
constexpr size_t WriteName(uint16_t key, char* out) {
  size_t n = 0;
  auto put = [&](char c) {
    if (out) out[n] = c;
    ++n;
  };
  for (char c : kPrefix) put(c);
  for (const KnownName& k : kKnownNames) {
    if (k.key == key) {
      for (char c : k.name) put(c);
      return n;
    }
  }
  char digits[5] = {};
  int d = 0;
  unsigned v = key;
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (d > 0) put(digits[--d]);
  return n;
}

constexpr size_t TextSize() {
  size_t n = 0;
  for (uint16_t k : kKeys) n += WriteName(k, nullptr);
  return n;
}

// All 593 names back to back; entry i of the table names kKeys[i].
constexpr auto kNames = [] {
  detail::PackedNames<uint16_t, TextSize(), kKeyCount> p;
  size_t at = 0;
  for (size_t i = 0; i < kKeyCount; ++i) {
    p.offsets[i] = static_cast<uint16_t>(at);
    at += WriteName(kKeys[i], p.text.data() + at);
  }
  p.offsets[kKeyCount] = static_cast<uint16_t>(at);
  return p;
}();
static_assert(kNames.offsets.back() == kNames.text.size());

}  // namespace

const std::unordered_map<MonsterImage, std::string_view>& MonsterImageNames() {
  return detail::GetTables().monster_image_names;
}

namespace detail {

std::unordered_map<MonsterImage, std::string_view> BuildMonsterImageNames() {
  std::unordered_map<MonsterImage, std::string_view> m;
  m.reserve(kKeyCount);
  for (size_t i = 0; i < kKeyCount; ++i) m.emplace(static_cast<MonsterImage>(kKeys[i]), kNames[i]);
  return m;
}

}  // namespace detail
}  // namespace game::enums
