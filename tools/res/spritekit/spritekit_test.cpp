// Unit tests of spritekit's pure parts: the frame range and the selection.
#include <gtest/gtest.h>

#include "animations.h"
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
