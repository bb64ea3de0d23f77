// Unit tests of spritekit's pure parts: the frame range and the selection, the
// naming rule with blocks, layers and delays.
#include <gtest/gtest.h>

#include "kit/animations.h"
#include "select.h"

namespace spritekit {
namespace {

TEST(ParseRange, ReadsBothEndsIncludedAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool ok;
    int64_t first, last;
  } cases[] = {
      {"12-40", true, 12, 40}, {"7", true, 7, 7},           {"3-", true, 3, INT64_MAX},
      {"0-0", true, 0, 0},     {"40-12", false, 0, 0},      {"-5", false, 0, 0},
      {"", false, 0, 0},       {"a-b", false, 0, 0},        {"1-2-3", false, 0, 0},
      {"1 - 2", false, 0, 0},  {"+1-2", false, 0, 0},       {"99999999999999999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    auto r = ParseRange(c.text, &why);
    ASSERT_EQ(r.has_value(), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(r->first, c.first);
    EXPECT_EQ(r->last, c.last);
  }
}

class CountOnly final : public library::LibFile {
 public:
  explicit CountOnly(int64_t n) : n_(n) {}
  const library::LibImage* GetImage(int64_t) const override { return nullptr; }
  int64_t GetTotal() const override { return n_; }
  int64_t GetVersion() const override { return 0; }
  std::string Kind() const override { return "count"; }

 private:
  int64_t n_;
};

TEST(FrameSelection, ClipsTheRangeToTheLibrary) {
  struct Case {
    const char* range;
    int64_t total;
    std::vector<int64_t> want;
  } cases[] = {
      {"", 3, {0, 1, 2}}, {"1-", 3, {1, 2}}, {"2-10", 4, {2, 3}}, {"5-9", 3, {}}, {"", 0, {}},
      {"1", 3, {1}},
  };
  for (const Case& c : cases) {
    FrameSelection s;
    s.range = c.range;
    EXPECT_EQ(s.Indexes(CountOnly(c.total)), c.want) << c.range << " of " << c.total;
  }
}

}  // namespace
}  // namespace spritekit

namespace spritekit {
namespace {

// A frame table's action in the frames the library has: a count of two
// billion costs no more than the library's frames, negative starts begin at
// 0, and the directions keep the game's stepping.
TEST(ActionAnimations, OnlyTheFramesTheLibraryHas) {
  const std::vector<Animation> huge = ActionAnimations("ActionWalking", 3, 2147483647, 0, 50, 20);
  ASSERT_EQ(huge.size(), 8u);
  ASSERT_EQ(huge[0].frames.size(), 17u);  // 3 .. 19
  EXPECT_EQ(huge[0].frames.front().index, 3);
  EXPECT_EQ(huge[0].frames.back().index, 19);
  for (size_t d = 1; d < 8; ++d) EXPECT_TRUE(huge[d].frames.empty()) << d;
  EXPECT_EQ(huge[0].interval_ms, 50);

  const std::vector<Animation> steps = ActionAnimations("a", -2, 4, 1, 0, 12);
  std::vector<std::vector<int64_t>> got;
  for (const Animation& a : steps) {
    got.emplace_back();
    for (const AnimFrame& f : a.frames) got.back().push_back(f.index);
  }
  // Direction d starts at -2 + 5d: 0 1 | 3 4 5 6 | 8 9 10 11 | past the end.
  EXPECT_EQ(got[0], (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(got[1], (std::vector<int64_t>{3, 4, 5, 6}));
  EXPECT_EQ(got[2], (std::vector<int64_t>{8, 9, 10, 11}));
  EXPECT_TRUE(got[3].empty());
  EXPECT_EQ(steps[1].name, "a_1");
}

}  // namespace
}  // namespace spritekit

namespace spritekit {
namespace {

TEST(ParseBlockNaming, ReadsTheBlockAndRefusesWhatIsNoRule) {
  struct Case {
    const char* text;
    bool ok;
    int64_t dirs, frames, block;
  } cases[] = {
      {"walk:8:6", true, 8, 6, 6},       // no block: the frames alone
      {"walk:8:6:8", true, 8, 6, 8},
      {" walk : 0x8 : 6 : 010", true, 8, 6, 8},  // numbers as spritedump reads them
      {"walk:8:6:5", false, 0, 0, 0},             // a block shorter than its frames
      {"walk:8:6:8:1", false, 0, 0, 0},
      {"walk:8", false, 0, 0, 0},
      {"walk:0:6", false, 0, 0, 0},
      {":8:6", false, 0, 0, 0},
      {"../x:8:6", false, 0, 0, 0},               // the action names files
      {"walk:8:six", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BlockNaming n;
    const std::string why = ParseBlockNaming(c.text, n);
    EXPECT_EQ(why.empty(), c.ok) << c.text << ": " << why;
    if (!c.ok || !why.empty()) continue;
    EXPECT_EQ(n.action, "walk") << c.text;
    EXPECT_EQ(n.directions, c.dirs) << c.text;
    EXPECT_EQ(n.frames, c.frames) << c.text;
    EXPECT_EQ(n.block, c.block) << c.text;
  }
}

TEST(ParseLayer, TakesAShiftAfterTheLastColonOnly) {
  struct Case {
    const char* text;
    const char* path;
    int64_t shift;
  } cases[] = {
      {"Hair.wil", "Hair.wil", 0},
      {"Hair.wil:600", "Hair.wil", 600},
      {"Hair.wil:+600", "Hair.wil", 600},
      {"Hair.wil:-12", "Hair.wil", -12},
      {"C:\\data\\Hair.wil", "C:\\data\\Hair.wil", 0},  // a drive letter is no shift
      {"a:b.wil:3", "a:b.wil", 3},
      {"odd:12x", "odd:12x", 0},
  };
  for (const Case& c : cases) {
    LayerOption l;
    EXPECT_EQ(ParseLayer(c.text, l), "") << c.text;
    EXPECT_EQ(l.path, c.path) << c.text;
    EXPECT_EQ(l.shift, c.shift) << c.text;
  }
  LayerOption l;
  EXPECT_NE(ParseLayer("Hair.wil:+-3", l), "");
  EXPECT_NE(ParseLayer("Hair.wil:-", l), "");
  EXPECT_NE(ParseLayer(":5", l), "");
}

TEST(IsPlaceholder, ByItsSizeAlone) {
  EXPECT_TRUE(IsPlaceholder(1, 1));
  EXPECT_TRUE(IsPlaceholder(4, 1));
  EXPECT_FALSE(IsPlaceholder(2, 1));
  EXPECT_FALSE(IsPlaceholder(1, 4));
  EXPECT_FALSE(IsPlaceholder(4, 4));
}

TEST(DelayOf, TheRateAsWrittenOrTheTablesInterval) {
  const Animation table{"a", {}, 150, "", -1};
  const Animation plain{"b", {}, 0, "", -1};
  EXPECT_EQ(DelayOf(table, "10", false), (sheet::Delay{3, 20}));    // 150 ms
  EXPECT_EQ(DelayOf(table, "4", true), (sheet::Delay{1, 4}));       // --fps wins
  EXPECT_EQ(DelayOf(plain, "12", true), (sheet::Delay{1, 12}));
  EXPECT_EQ(DelayOf(plain, "6.5", true), (sheet::Delay{2, 13}));
  EXPECT_EQ(DelayOf(plain, "0.01", true), (sheet::Delay{100, 1}));
  EXPECT_EQ(DelayOf(plain, "29.97", true), (sheet::Delay{100, 2997}));
  EXPECT_EQ(DelayOf(plain, "12", true).Ms(), 83);
  EXPECT_EQ(DelayOf(plain, "80", true).Ms(), 13);  // 12.5 ms: halves up
}

}  // namespace
}  // namespace spritekit
