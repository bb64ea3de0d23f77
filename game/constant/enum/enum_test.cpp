#include "game/constant/enum/enum.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/fatal.h"
#include "game/constant/enum/enum_tables.h"

namespace game::enums {
namespace {

// ---- Text forms -----------------------------------------------------------

struct TextCase {
  const char* type;
  std::string (*text)(unsigned);
  unsigned value;
  std::string want;
};

template <typename E>
std::string TextOf(unsigned v) {
  return String(static_cast<E>(v));
}

const TextCase kTextCases[] = {
    {"ZunAction", TextOf<ZunAction>, 0, "ActionStanding"},
    {"ZunAction", TextOf<ZunAction>, 8, "ActionStance2"},
    {"ZunAction", TextOf<ZunAction>, 45, "ActionMax"},
    {"ZunAction", TextOf<ZunAction>, 46, "ZunAction(46)"},
    {"ZunAction", TextOf<ZunAction>, 255, "ZunAction(255)"},
    {"ItemClass", TextOf<ItemClass>, 0, "其它"},
    {"ItemClass", TextOf<ItemClass>, 15, "肉"},
    {"ItemClass", TextOf<ItemClass>, 43, "VIP"},
    {"ItemClass", TextOf<ItemClass>, 45, "幻化药水"},
    {"ItemClass", TextOf<ItemClass>, 46, "未知物品(46)"},
    {"ItemClass", TextOf<ItemClass>, 255, "未知物品(255)"},
    {"ItemFlag", TextOf<ItemFlag>, 0x1, "死亡不掉"},
    {"ItemFlag", TextOf<ItemFlag>, 0x8, "不可存进仓库"},
    {"ItemFlag", TextOf<ItemFlag>, 0x20000, "采矿工具"},
    {"ItemFlag", TextOf<ItemFlag>, 0x3, "invalid item flag: 3"},
    {"ItemFlag", TextOf<ItemFlag>, 0, "invalid item flag: 0"},
    {"ItemFlag", TextOf<ItemFlag>, 0x40000, "invalid item flag: 262144"},
    // A single bit above the named ones, printed unsigned.
    {"ItemFlag", TextOf<ItemFlag>, 0x80000000u, "invalid item flag: 2147483648"},
    {"ItemGrade", TextOf<ItemGrade>, 0, "其它"},
    {"ItemGrade", TextOf<ItemGrade>, 5, "神话"},
    {"Attr", TextOf<Attr>, 0, "MinAC"},
    {"Attr", TextOf<Attr>, 55, "Attack嗜血Buff"},
    {"Attr", TextOf<Attr>, 70, "InvalidAttr"},
    {"Attr", TextOf<Attr>, 71, "Attr(71)"},
    {"Attr", TextOf<Attr>, 255, "Attr(255)"},
    {"RequirementType", TextOf<RequirementType>, 0, "RequireNone"},
    {"RequirementType", TextOf<RequirementType>, 14, "InvalidRequirement"},
    {"RequirementType", TextOf<RequirementType>, 15, "RequirementType(15)"},
    {"RequirementType", TextOf<RequirementType>, 255, "RequirementType(255)"},
};

class TextFormTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextFormTest, MatchesExpected) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.text(c.value), c.want);
}

INSTANTIATE_TEST_SUITE_P(All, TextFormTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.type) + "_" +
                                  std::to_string(info.param.value);
                         });

// The names of the packed tables, read back through their offsets, must add
// up to the stored text exactly: a wrong offset shows up as a wrong total, an
// empty name, or two names bleeding into each other.
struct PackedCase {
  const char* type;
  std::string (*text)(unsigned);
  unsigned count;
  size_t bytes;
};

const PackedCase kPackedCases[] = {
    {"ZunAction", TextOf<ZunAction>, 46, 622},
    {"Attr", TextOf<Attr>, 71, 803},
    {"RequirementType", TextOf<RequirementType>, 15, 207},
};

TEST(PackedNames, NamesTileTheText) {
  for (const PackedCase& c : kPackedCases) {
    SCOPED_TRACE(c.type);
    size_t total = 0;
    std::set<std::string> seen;
    for (unsigned v = 0; v < c.count; ++v) {
      const std::string name = c.text(v);
      EXPECT_FALSE(name.empty()) << v;
      EXPECT_EQ(name.find('('), std::string::npos) << v << ": " << name;
      EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
      total += name.size();
    }
    EXPECT_EQ(total, c.bytes);
  }
}

TEST(ItemGrade, OutOfRangeIsFatal) {
  for (unsigned v : {6u, 255u}) {
    const std::string want = "未知物品(" + std::to_string(v) + ")";
    try {
      String(static_cast<ItemGrade>(v));
      ADD_FAILURE() << "no fatal condition for " << v;
    } catch (const base::Fatal& f) {
      EXPECT_EQ(f.message(), want);
    }
  }
  EXPECT_THROW(String(static_cast<ItemGrade>(6)), base::Fatal);
}

// ---- Lookup tables --------------------------------------------------------

TEST(Tables, Sizes) {
  EXPECT_EQ(AttrByName().size(), 71u);
  EXPECT_EQ(ItemClassByName().size(), 46u);
  EXPECT_EQ(ItemGradeByName().size(), 6u);
  EXPECT_EQ(RequirementTypeByName().size(), 15u);
  EXPECT_EQ(MonsterImageNames().size(), 593u);
}

template <typename Map, typename V>
void ExpectFound(const Map& m, const std::string& key, V want) {
  auto it = m.find(key);
  ASSERT_NE(it, m.end()) << key;
  EXPECT_EQ(static_cast<int>(it->second), static_cast<int>(want)) << key;
}

TEST(Tables, AttrByNameIsLowerCased) {
  ExpectFound(AttrByName(), "maxacpercent", Attr::MaxACPercent);
  ExpectFound(AttrByName(), "attack嗜血buff", Attr::Attack嗜血Buff);
  ExpectFound(AttrByName(), "invalidattr", Attr::InvalidAttr);
  EXPECT_EQ(AttrByName().count("MaxACPercent"), 0u);
  EXPECT_EQ(AttrByName().count("Attack嗜血Buff"), 0u);
  EXPECT_EQ(static_cast<int>(Attr::MaxACPercent), 2);
}

TEST(Tables, RequirementTypeByNameKeepsCase) {
  ExpectFound(RequirementTypeByName(), "RequireLevel", RequirementType::RequireLevel);
  EXPECT_EQ(static_cast<int>(RequirementType::RequireLevel), 3);
  EXPECT_EQ(RequirementTypeByName().count("requirelevel"), 0u);
}

TEST(Tables, ItemClassAndGradeByName) {
  ExpectFound(ItemClassByName(), "肉", static_cast<ItemClass>(15));
  ExpectFound(ItemClassByName(), "VIP", static_cast<ItemClass>(43));
  ExpectFound(ItemClassByName(), "幻化药水", static_cast<ItemClass>(45));
  // 其它 names both an item class and a grade; each table maps it to its own 0.
  ExpectFound(ItemClassByName(), "其它", static_cast<ItemClass>(0));
  ExpectFound(ItemGradeByName(), "其它", static_cast<ItemGrade>(0));
  ExpectFound(ItemGradeByName(), "神话", static_cast<ItemGrade>(5));
}

TEST(Tables, MonsterImageNames) {
  const auto& names = MonsterImageNames();
  struct Row {
    unsigned key;
    const char* want;  // nullptr: no entry
  };
  const Row rows[] = {
      {0, "MonsterImage_大刀卫士"},
      {1, "MonsterImage_TaoistGuard"},
      {2, "MonsterImage_Guard2"},
      {65535, "MonsterImage_Invalid"},
      {488, "MonsterImage_488"},
      {489, nullptr},
      {492, nullptr},
      {493, "MonsterImage_493"},
      {604, nullptr},
      {612, "MonsterImage_612"},
      {613, nullptr},
      {10014, "MonsterImage_10014"},
      {10015, nullptr},
      {20000, nullptr},
      {20001, "MonsterImage_20001"},
      {65534, nullptr},
  };
  for (const Row& r : rows) {
    auto it = names.find(static_cast<MonsterImage>(r.key));
    if (r.want == nullptr) {
      EXPECT_EQ(it, names.end()) << r.key;
    } else if (it == names.end()) {
      ADD_FAILURE() << "no entry for " << r.key;
    } else {
      EXPECT_EQ(it->second, r.want) << r.key;
    }
  }
  std::set<std::string_view> distinct;
  for (const auto& [key, name] : names) {
    EXPECT_EQ(name.substr(0, 13), "MonsterImage_") << static_cast<unsigned>(key);
    EXPECT_GT(name.size(), 13u) << static_cast<unsigned>(key);
    distinct.insert(name);
  }
  EXPECT_EQ(distinct.size(), names.size());
}

// ---- Item-flag self-check -------------------------------------------------

// Real names, except that the flag chosen below reads as unnamed.
uint32_t g_broken_flag = 0;
std::string BrokenStringer(ItemFlag f) {
  if (static_cast<uint32_t>(f) == g_broken_flag)
    return "invalid item flag: " + std::to_string(g_broken_flag);
  return String(f);
}
std::string TwoBroken(ItemFlag f) {
  const auto v = static_cast<uint32_t>(f);
  return v == 0x2 || v == 0x8 ? "invalid" : String(f);
}

TEST(ItemFlagCheck, RealNamesPass) { EXPECT_EQ(CheckItemFlagNames(), std::nullopt); }

TEST(ItemFlagCheck, ReportsBrokenFlag) {
  // First and last of the checked range, so a loop that stops early or
  // starts late is caught.
  for (uint32_t f : {0x1u, 0x4u, 0x20000u}) {
    g_broken_flag = f;
    const std::string n = std::to_string(f);
    EXPECT_EQ(CheckItemFlagNames(BrokenStringer),
              "item flag " + n + " not properly stringified: invalid item flag: " + n);
  }
  EXPECT_EQ(CheckItemFlagNames(TwoBroken), "item flag 2 not properly stringified: invalid");
}

TEST(ItemFlagCheckDeathTest, BrokenFlagEndsProcessWithStatus2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_broken_flag = 0x4;
  EXPECT_EXIT(RequireItemFlagNames(BrokenStringer), testing::ExitedWithCode(2),
              "^item flag 4 not properly stringified: invalid item flag: 4\n$");
}

// ---- Start-up -------------------------------------------------------------

// Runs f with file descriptors 1 and 2 redirected to a temporary file and
// returns what was written to either.
std::string CaptureFds(const std::function<void()>& f) {
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  if (tmp == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return {};
  }
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(tmp), 1);
  dup2(fileno(tmp), 2);
  f();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::string out;
  std::rewind(tmp);
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

TEST(Startup, BuildingTablesPrintsNothing) {
  detail::Tables fresh;
  const std::string out = CaptureFds([&] {
    InitTables();
    InitTables();  // idempotent
    fresh = detail::BuildTables();
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(fresh.monster_image_names.size(), 593u);
  EXPECT_EQ(fresh.requirement_type_by_name.size(), 15u);
  // Views handed out point into the one constant text, not into a table copy.
  EXPECT_EQ(fresh.monster_image_names.at(MonsterImage::Invalid).data(),
            MonsterImageNames().at(MonsterImage::Invalid).data());
}

}  // namespace
}  // namespace game::enums
