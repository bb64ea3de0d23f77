#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <random>

#include "sheet/pack.h"
#include "sheet/sheet.h"

namespace sheet {
namespace {

// A w x h frame, transparent except for the box `solid`, whose pixels get
// colours derived from `seed` and their position.
std::vector<uint8_t> Frame(int64_t w, int64_t h, Box solid, uint8_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w * h) * 4, 0);
  for (int64_t y = solid.y; y < solid.y + solid.h; ++y)
    for (int64_t x = solid.x; x < solid.x + solid.w; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y * w + x) * 4];
      p[0] = static_cast<uint8_t>(seed + x);
      p[1] = static_cast<uint8_t>(seed * 3 + y);
      p[2] = seed;
      p[3] = static_cast<uint8_t>(1 + (x + y + seed) % 255);
    }
  return px;
}

TEST(TrimBox, Cases) {
  struct Case {
    int64_t w, h;
    Box solid, want;
  } cases[] = {
      {5, 4, {0, 0, 5, 4}, {0, 0, 5, 4}},  // nothing to trim
      {5, 4, {1, 2, 3, 1}, {1, 2, 3, 1}},  // margins on every side
      {5, 4, {4, 3, 1, 1}, {4, 3, 1, 1}},  // one pixel in the corner
      {5, 4, {0, 0, 0, 0}, {0, 0, 1, 1}},  // fully transparent keeps one pixel
      {1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const auto px = Frame(c.w, c.h, c.solid, 7);
    EXPECT_EQ(TrimBox(px.data(), c.w, c.h), c.want) << c.solid.x << "," << c.solid.y;
  }
  // Colour under zero alpha does not count as a pixel.
  std::vector<uint8_t> px(4 * 4 * 4, 0);
  px[0] = px[1] = px[2] = 200;
  px[(2 * 4 + 1) * 4 + 3] = 9;
  EXPECT_EQ(TrimBox(px.data(), 4, 4), (Box{1, 2, 1, 1}));
}

void ExpectValidPacking(const std::vector<Size>& sizes, const PackOptions& o, const Packing& p) {
  ASSERT_EQ(p.at.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    const Placed& a = p.at[i];
    ASSERT_LT(static_cast<size_t>(a.page), p.pages.size());
    const Size& page = p.pages[static_cast<size_t>(a.page)];
    EXPECT_LE(page.w, o.max_width);
    EXPECT_LE(page.h, o.max_height);
    EXPECT_GE(a.x, 0);
    EXPECT_GE(a.y, 0);
    EXPECT_LE(a.x + sizes[i].w, page.w);
    EXPECT_LE(a.y + sizes[i].h, page.h);
    for (size_t j = 0; j < i; ++j) {
      const Placed& b = p.at[j];
      if (a.page != b.page) continue;
      // Apart by at least the padding on one axis.
      const bool apart = a.x >= b.x + sizes[j].w + o.padding || b.x >= a.x + sizes[i].w + o.padding ||
                         a.y >= b.y + sizes[j].h + o.padding || b.y >= a.y + sizes[i].h + o.padding;
      EXPECT_TRUE(apart) << "rectangles " << i << " and " << j << " overlap";
    }
  }
}

TEST(Pack, RandomSizesPackWithoutOverlapDeterministically) {
  std::mt19937 rng(42);
  std::vector<Size> sizes;
  for (int i = 0; i < 300; ++i)
    sizes.push_back({1 + static_cast<int64_t>(rng() % 60), 1 + static_cast<int64_t>(rng() % 60)});
  for (int64_t padding : {0, 2}) {
    PackOptions o;
    o.padding = padding;
    auto p = Pack(sizes, o);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.value().pages.size(), 1u);
    ExpectValidPacking(sizes, o, p.value());
    auto again = Pack(sizes, o);
    ASSERT_TRUE(again.ok());
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(again.value().at[i].x, p.value().at[i].x);
      EXPECT_EQ(again.value().at[i].y, p.value().at[i].y);
    }
    if (padding == 0) {
      double area = 0;
      for (const Size& s : sizes) area += static_cast<double>(s.w * s.h);
      const Size& page = p.value().pages[0];
      EXPECT_GT(area / static_cast<double>(page.w * page.h), 0.8);
    }
  }
}

TEST(Pack, EqualSquaresFillThePageExactly) {
  std::vector<Size> sizes(100, Size{10, 10});
  auto p = Pack(sizes, {});
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.value().pages.size(), 1u);
  EXPECT_EQ(p.value().pages[0].w * p.value().pages[0].h, 100 * 100);
}

TEST(Pack, SplitsIntoPagesWhenTheMaximumIsExceeded) {
  std::vector<Size> sizes(10, Size{30, 30});
  PackOptions o;
  o.max_width = o.max_height = 64;  // four to a page
  auto p = Pack(sizes, o);
  ASSERT_TRUE(p.ok());
  ExpectValidPacking(sizes, o, p.value());
  EXPECT_EQ(p.value().pages.size(), 3u);
  EXPECT_EQ(p.value().pages[0].w, 60);
}

TEST(Pack, RefusesARectangleLargerThanAPage) {
  PackOptions o;
  o.max_width = 100;
  o.max_height = 50;
  auto p = Pack({{10, 10}, {20, 51}}, o);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text, "a frame of 20x51 does not fit on a page of 100x50");
}

TEST(Builder, TrimsDedupesAndCopiesPixels) {
  struct In {
    const char* name;
    int64_t w, h, ox, oy;
    Box solid;
    uint8_t seed;
  } in[] = {
      {"a", 10, 8, -5, -8, {2, 1, 4, 5}, 1},
      {"b", 12, 12, 3, 4, {0, 0, 12, 12}, 2},
      {"c", 10, 8, -4, -7, {2, 1, 4, 5}, 1},    // same pixels as a: stored once
      {"d", 20, 9, 0, 0, {6, 3, 4, 5}, 1},      // same size and seed, other colours
      {"e", 6, 6, 1, 1, {0, 0, 0, 0}, 3},       // fully transparent
  };
  Builder b;
  std::vector<std::vector<uint8_t>> pixels;
  for (const In& f : in) {
    pixels.push_back(Frame(f.w, f.h, f.solid, f.seed));
    ASSERT_TRUE(b.Add(f.name, f.w, f.h, f.ox, f.oy, pixels.back().data(), pixels.back().size()).ok());
  }
  auto built = b.Finish({});
  ASSERT_TRUE(built.ok());
  const Sheet& s = built.value();
  ASSERT_EQ(s.frames.size(), 5u);
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.frames[2].same_as, 0);
  EXPECT_EQ(s.frames[2].frame, s.frames[0].frame);
  EXPECT_EQ(s.frames[3].same_as, -1);
  EXPECT_EQ(s.frames[1].trim, (Box{0, 0, 12, 12}));
  EXPECT_EQ(s.frames[4].trim, (Box{0, 0, 1, 1}));
  const Page& page = s.pages[0];
  for (size_t i = 0; i < s.frames.size(); ++i) {
    const SheetFrame& f = s.frames[i];
    EXPECT_EQ(f.trim, TrimBox(pixels[i].data(), f.width, f.height));
    for (int64_t y = 0; y < f.trim.h; ++y)
      ASSERT_EQ(0, std::memcmp(&page.rgba[static_cast<size_t>((f.frame.y + y) * page.width + f.frame.x) * 4],
                               &pixels[i][static_cast<size_t>((f.trim.y + y) * f.width + f.trim.x) * 4],
                               static_cast<size_t>(f.trim.w) * 4))
          << f.name << " row " << y;
    // The pivot leads back to the anchor point.
    const Pivot p = PivotOf(f);
    EXPECT_DOUBLE_EQ(f.trim.x + p.x * static_cast<double>(f.trim.w), static_cast<double>(-f.offset_x));
    EXPECT_DOUBLE_EQ(f.trim.y + p.y * static_cast<double>(f.trim.h), static_cast<double>(-f.offset_y));
  }
  EXPECT_GT(FillRatio(s), 0.5);
  EXPECT_FALSE(b.Add("bad", 2, 2, 0, 0, pixels[0].data(), 15).ok());
}

TEST(PageJson, HoldsTheFramesOfItsPageInOrder) {
  Builder b;
  const auto px = Frame(4, 3, {1, 1, 2, 1}, 5);
  const auto px2 = Frame(4, 3, {0, 0, 4, 3}, 6);
  ASSERT_TRUE(b.Add("00012.png", 4, 3, -2, -3, px.data(), px.size()).ok());
  ASSERT_TRUE(b.Add("00002.png", 4, 3, 7, 1, px2.data(), px2.size()).ok());
  auto s = b.Finish({});
  ASSERT_TRUE(s.ok());
  const auto doc = nlohmann::ordered_json::parse(
      PageJson(s.value(), 0, "out.png", {"out-1.json"}, {{"walk_0", 0, 1}}));
  ASSERT_EQ(doc["frames"].size(), 2u);
  EXPECT_EQ(doc["frames"].begin().key(), "00012.png");
  const auto& f = doc["frames"]["00012.png"];
  EXPECT_EQ(f["rotated"], false);
  EXPECT_EQ(f["trimmed"], true);
  EXPECT_EQ(f["spriteSourceSize"], (nlohmann::ordered_json{{"x", 1}, {"y", 1}, {"w", 2}, {"h", 1}}));
  EXPECT_EQ(f["sourceSize"]["w"], 4);
  EXPECT_EQ(f["offset"]["x"], -2);
  EXPECT_EQ(f["offset"]["y"], -3);
  EXPECT_DOUBLE_EQ(f["pivot"]["x"].get<double>(), 0.5);   // (2 - 1) / 2
  EXPECT_DOUBLE_EQ(f["pivot"]["y"].get<double>(), 2.0);   // (3 - 1) / 1
  EXPECT_EQ(doc["frames"]["00002.png"]["trimmed"], false);
  const auto& meta = doc["meta"];
  EXPECT_EQ(meta["image"], "out.png");
  EXPECT_EQ(meta["format"], "RGBA8888");
  EXPECT_EQ(meta["scale"], "1");
  EXPECT_EQ(meta["size"]["w"], s.value().pages[0].width);
  EXPECT_EQ(meta["frameTags"][0]["name"], "walk_0");
  EXPECT_EQ(meta["frameTags"][0]["to"], 1);
  EXPECT_EQ(meta["frameTags"][0]["direction"], "forward");
  EXPECT_EQ(meta["related_multi_packs"][0], "out-1.json");
}

}  // namespace
}  // namespace sheet
