#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <random>
#include <set>

#include "sheet/data_formats.h"
#include "sheet/pack.h"
#include "sheet/sheet.h"

namespace sheet {
namespace {

using Json = nlohmann::ordered_json;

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

// A sheet made from frames held in memory, with every page's pixels.
struct Made {
  Sheet sheet;
  std::vector<std::vector<uint8_t>> pages;
  int fetches = 0;
};
Made MakeFrom(Builder& b, const std::vector<std::vector<uint8_t>>& pixels, const std::vector<Size>& sizes) {
  Made m;
  auto s = Make(
      b,
      [&](const std::vector<int64_t>& needs, const DrawFrame& draw) -> base::Status {
        ++m.fetches;
        for (int64_t k : needs) {
          const Size& z = sizes[static_cast<size_t>(k)];
          if (!draw(k, pixels[static_cast<size_t>(k)].data(), z.w, z.h)) break;
        }
        return std::nullopt;
      },
      [&](int64_t page, const PagePainter& painted) -> base::Status {
        m.pages.resize(std::max(m.pages.size(), static_cast<size_t>(page) + 1));
        m.pages[static_cast<size_t>(page)] = painted.Pixels();
        return std::nullopt;
      });
  EXPECT_TRUE(s.ok()) << s.error().text;
  if (s.ok()) m.sheet = std::move(s).value();
  return m;
}

const uint8_t* PagePixel(const Made& m, const SheetFrame& f, int64_t x, int64_t y) {
  const PageSize& p = m.sheet.pages[static_cast<size_t>(f.page)];
  return &m.pages[static_cast<size_t>(f.page)][static_cast<size_t>(y * p.width + x) * 4];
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
  std::vector<Size> sizes;
  for (const In& f : in) {
    pixels.push_back(Frame(f.w, f.h, f.solid, f.seed));
    sizes.push_back({f.w, f.h});
    ASSERT_TRUE(b.Add(f.name, f.w, f.h, f.ox, f.oy, pixels.back().data(), pixels.back().size()).ok());
  }
  const Made m = MakeFrom(b, pixels, sizes);
  const Sheet& s = m.sheet;
  ASSERT_EQ(s.frames.size(), 5u);
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(m.fetches, 1);  // no false match to make it again
  EXPECT_EQ(s.frames[2].same_as, 0);
  EXPECT_EQ(s.frames[2].frame, s.frames[0].frame);
  EXPECT_EQ(s.frames[3].same_as, -1);
  EXPECT_EQ(s.frames[1].trim, (Box{0, 0, 12, 12}));
  EXPECT_EQ(s.frames[4].trim, (Box{0, 0, 1, 1}));
  for (size_t i = 0; i < s.frames.size(); ++i) {
    const SheetFrame& f = s.frames[i];
    EXPECT_EQ(f.trim, TrimBox(pixels[i].data(), f.width, f.height));
    for (int64_t y = 0; y < f.trim.h; ++y)
      ASSERT_EQ(0, std::memcmp(PagePixel(m, f, f.frame.x, f.frame.y + y),
                               &pixels[i][static_cast<size_t>((f.trim.y + y) * f.width + f.trim.x) * 4],
                               static_cast<size_t>(f.trim.w) * 4))
          << f.name << " row " << y;
    // The anchor leads back to the point the offset is measured from: the
    // frame's corner lies at its offset from it.
    const Anchor a = AnchorOf(f);
    EXPECT_DOUBLE_EQ(-a.x * static_cast<double>(f.width), static_cast<double>(f.offset_x));
    EXPECT_DOUBLE_EQ(-a.y * static_cast<double>(f.height), static_cast<double>(f.offset_y));
  }
  EXPECT_GT(FillRatio(s), 0.5);
  EXPECT_FALSE(b.Add("bad", 2, 2, 0, 0, pixels[0].data(), 15).ok());
  EXPECT_FALSE(b.Add("bad", 2, 2, 0, 0, Measure{{1, 1, 2, 1}, 0}).ok());  // a part outside the frame
}

// Frames matched by their hash are compared when the page is drawn; a
// false match is undone and the sheet made again, each frame with its own
// pixels.
TEST(Builder, AFalseMatchIsFoundAndSeparated) {
  Builder b;
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<Size> sizes;
  for (uint8_t seed : {1, 2, 1, 3}) {
    pixels.push_back(Frame(6, 5, {1, 1, 4, 3}, seed));
    sizes.push_back({6, 5});
    Measure m = MeasureFrame(pixels.back().data(), 6, 5, true);
    m.hash = 42;  // every frame claims the same pixels
    ASSERT_TRUE(b.Add(std::string(1, static_cast<char>('a' + pixels.size())), 6, 5, 0, 0, m).ok());
  }
  const Made made = MakeFrom(b, pixels, sizes);
  EXPECT_GT(made.fetches, 1);
  const Sheet& s = made.sheet;
  EXPECT_EQ(s.frames[2].same_as, 0);  // truly equal: still shared
  EXPECT_EQ(s.frames[1].same_as, -1);
  EXPECT_EQ(s.frames[3].same_as, -1);
  for (size_t i = 0; i < 4; ++i) {
    const SheetFrame& f = s.frames[i];
    for (int64_t y = 0; y < f.trim.h; ++y)
      ASSERT_EQ(0, std::memcmp(PagePixel(made, f, f.frame.x, f.frame.y + y),
                               &pixels[i][static_cast<size_t>((f.trim.y + y) * 6 + f.trim.x) * 4],
                               static_cast<size_t>(f.trim.w) * 4))
          << i;
  }
}

// Scale, extrusion, whole frames and one rectangle per frame: the page
// holds exactly what the frame boxes describe.
TEST(Builder, OptionsShapeWhatThePageHolds) {
  const std::vector<uint8_t> px = Frame(5, 4, {1, 1, 3, 2}, 9);
  struct Case {
    const char* what;
    Options o;
  };
  std::vector<Case> cases(5);
  cases[0] = {"plain", {}};
  cases[1] = {"scale 3", {}};
  cases[1].o.scale = 3;
  cases[2] = {"extrude 2", {}};
  cases[2].o.extrude = 2;
  cases[3] = {"no trim", {}};
  cases[3].o.trim = false;
  cases[4] = {"no merge, scale 2, extrude 1", {}};
  cases[4].o.merge_duplicates = false, cases[4].o.scale = 2, cases[4].o.extrude = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder b(c.o);
    ASSERT_TRUE(b.Add("a", 5, 4, -2, -3, px.data(), px.size()).ok());
    ASSERT_TRUE(b.Add("b", 5, 4, -2, -3, px.data(), px.size()).ok());  // the same again
    const Made m = MakeFrom(b, {px, px}, {{5, 4}, {5, 4}});
    const int64_t s = std::max<int64_t>(c.o.scale, 1), e = c.o.extrude;
    const Box src = c.o.trim ? Box{1, 1, 3, 2} : Box{0, 0, 5, 4};
    ASSERT_EQ(m.sheet.frames.size(), 2u);
    EXPECT_EQ(m.sheet.frames[1].same_as, c.o.merge_duplicates ? 0 : -1);
    const int64_t rects = c.o.merge_duplicates ? 1 : 2;
    for (const SheetFrame& f : m.sheet.frames) {
      EXPECT_EQ(f.width, 5 * s);
      EXPECT_EQ(f.offset_x, -2 * s);
      EXPECT_EQ(f.trim, (Box{src.x * s, src.y * s, src.w * s, src.h * s}));
      EXPECT_EQ(f.frame.w, src.w * s);
      EXPECT_GE(f.frame.x, e);
      // Inside the box: each source pixel as s x s; around it, the nearest
      // edge pixel of the box for e pixels.
      for (int64_t y = -e; y < f.frame.h + e; ++y)
        for (int64_t x = -e; x < f.frame.w + e; ++x) {
          const int64_t sx = src.x + std::clamp<int64_t>(x, 0, f.frame.w - 1) / s;
          const int64_t sy = src.y + std::clamp<int64_t>(y, 0, f.frame.h - 1) / s;
          ASSERT_EQ(0, std::memcmp(PagePixel(m, f, f.frame.x + x, f.frame.y + y), &px[static_cast<size_t>(sy * 5 + sx) * 4], 4))
              << x << "," << y;
        }
    }
    const PageSize& page = m.sheet.pages[0];
    EXPECT_EQ(page.width * page.height, rects * (src.w * s + 2 * e) * (src.h * s + 2 * e));
  }
}

// Animations stay whole on one page when the frames need several; a frame
// two animations on different pages share is stored on both.
TEST(Builder, AnimationsKeepToOnePage) {
  Options o;
  o.pack.max_width = o.pack.max_height = 40;  // four 20x20 frames a page
  Builder b(o);
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<Size> sizes;
  for (uint8_t k = 0; k < 7; ++k) {
    pixels.push_back(Frame(20, 20, {0, 0, 20, 20}, static_cast<uint8_t>(10 * k + 1)));
    sizes.push_back({20, 20});
    ASSERT_TRUE(b.Add(std::string(1, static_cast<char>('a' + k)), 20, 20, 0, 0, pixels.back().data(), pixels.back().size()).ok());
  }
  // Three animations of three frames: two fit on no page together.
  b.AddAnimation({"a", {0, 1, 2}, {}});
  b.AddAnimation({"b", {3, 4, 5}, {}});
  b.AddAnimation({"c", {6, 0}, {}});  // shares frame 0 with a: the same group
  const Made m = MakeFrom(b, pixels, sizes);
  const Sheet& s = m.sheet;
  for (const Animation& a : s.animations)
    for (int64_t k : a.frames) EXPECT_EQ(s.frames[static_cast<size_t>(k)].page, s.PageOf(a)) << a.name;
  EXPECT_EQ(s.PageOf(s.animations[0]), s.PageOf(s.animations[2]));
  EXPECT_NE(s.PageOf(s.animations[0]), s.PageOf(s.animations[1]));
}

TEST(Pack, GroupsBordersAndPowersOfTwo) {
  // Every rectangle its own group: what Pack without groups does.
  const std::vector<Size> sizes = {{30, 20}, {10, 10}, {25, 25}, {5, 40}};
  PackOptions o;
  o.border = 3;
  o.power_of_two = true;
  auto p = Pack(sizes, o);
  ASSERT_TRUE(p.ok());
  ASSERT_EQ(p.value().pages.size(), 1u);
  const Size page = p.value().pages[0];
  EXPECT_EQ(page.w & (page.w - 1), 0);
  EXPECT_EQ(page.h & (page.h - 1), 0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_GE(p.value().at[i].x, 3);
    EXPECT_GE(p.value().at[i].y, 3);
  }
  // A maximum that is no power of two leaves the largest one below it.
  o.max_width = o.max_height = 100;
  EXPECT_EQ(UsableArea(o).w, 64 - 6);
  auto big = Pack({{59, 10}}, o);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().text, "a frame of 59x10 does not fit on a page of 58x58");

  // Groups: three of two 30x30 rectangles on pages that hold four; a
  // rectangle of two groups is placed on each page they land on.
  PackOptions small;
  small.max_width = small.max_height = 60;
  const std::vector<Size> six(6, Size{30, 30});
  Groups three;
  three.starts = {0, 2, 4, 7};
  three.members = {0, 1, 2, 3, 4, 5, 0};
  auto g = Pack(six, three, small);
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g.value().pages.size(), 2u);
  const std::vector<int64_t>& on = g.value().member_pages;
  EXPECT_EQ(on[0], on[1]);
  EXPECT_EQ(on[2], on[3]);
  EXPECT_EQ(on[4], on[5]);
  EXPECT_EQ(on[4], on[6]);
  ASSERT_EQ(g.value().more.size(), 1u);  // rectangle 0 on both pages
  EXPECT_EQ(g.value().more[0].first, 0);
  EXPECT_NE(g.value().more[0].second.page, g.value().at[0].page);
  // A group larger than a page is spread over pages.
  Groups one;
  one.starts = {0, 6};
  one.members = {0, 1, 2, 3, 4, 5};
  auto spread = Pack(six, one, small);
  ASSERT_TRUE(spread.ok());
  EXPECT_EQ(spread.value().pages.size(), 2u);
}

// A small sheet of two pages and two animations, as the formats see it.
Sheet TwoPages() {
  Sheet s;
  s.pages = {{64, 32}, {16, 16}};
  auto frame = [](const char* name, int64_t page, Box at, Box trim, int64_t w, int64_t h, int64_t ox, int64_t oy) {
    SheetFrame f;
    f.name = name, f.page = page, f.frame = at, f.trim = trim, f.width = w, f.height = h;
    f.offset_x = ox, f.offset_y = oy;
    return f;
  };
  s.frames = {frame("walk_0_00.png", 0, {0, 0, 10, 12}, {2, 3, 10, 12}, 16, 20, -8, -18),
              frame("walk_0_01.png", 0, {10, 0, 9, 12}, {3, 3, 9, 12}, 16, 20, -7, -19),
              frame("00009.png", 0, {20, 0, 4, 4}, {0, 0, 4, 4}, 4, 4, 5, 5),
              frame("walk_1_00.png", 1, {0, 0, 16, 16}, {0, 0, 16, 16}, 16, 16, -20, 4)};
  s.animations = {{"walk_0", {0, 1}, {1, 12}}, {"walk_1", {3}, {3, 20}}};
  return s;
}

Files TwoPageFiles(const DataFormat& format) {
  Files f{"walk", {"walk.png", "walk-1.png"}, {}, {1, 10}};
  f.documents = format.per_page ? std::vector<std::string>{"walk.json", "walk-1.json"}
                                : std::vector<std::string>{"walk" + std::string(format.extension)};
  return f;
}

TEST(DataFormats, TheTableNamesEachFormatOnce) {
  std::set<std::string_view> names;
  for (const DataFormat& f : DataFormats()) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    EXPECT_EQ(FindDataFormat(f.name), &f);
  }
  EXPECT_EQ(DataFormats().front().name, "json-hash");
  EXPECT_EQ(FindDataFormat("json"), nullptr);
}

TEST(DataFormats, JsonHashHoldsTheFramesOfItsPageInOrder) {
  Builder b;
  const auto px = Frame(4, 3, {1, 1, 2, 1}, 5);
  const auto px2 = Frame(4, 3, {0, 0, 4, 3}, 6);
  ASSERT_TRUE(b.Add("00012.png", 4, 3, -2, -3, px.data(), px.size()).ok());
  ASSERT_TRUE(b.Add("00002.png", 4, 3, 7, 1, px2.data(), px2.size()).ok());
  b.AddAnimation({"walk_0", {0, 1}, {}});
  const Made m = MakeFrom(b, {px, px2}, {{4, 3}, {4, 3}});
  const auto doc = Json::parse(WriteJsonHash(m.sheet, {"out", {"out.png"}, {"out.json", "out-1.json"}, {}}, 0));
  ASSERT_EQ(doc["frames"].size(), 2u);
  EXPECT_EQ(doc["frames"].begin().key(), "00012.png");
  const auto& f = doc["frames"]["00012.png"];
  EXPECT_EQ(f["rotated"], false);
  EXPECT_EQ(f["trimmed"], true);
  EXPECT_EQ(f["spriteSourceSize"], (Json{{"x", 1}, {"y", 1}, {"w", 2}, {"h", 1}}));
  EXPECT_EQ(f["sourceSize"]["w"], 4);
  EXPECT_EQ(f["offset"]["x"], -2);
  EXPECT_EQ(f["offset"]["y"], -3);
  // TexturePacker's convention: a fraction of the whole (untrimmed) frame.
  EXPECT_DOUBLE_EQ(f["anchor"]["x"].get<double>(), 0.5);   // 2 / 4
  EXPECT_DOUBLE_EQ(f["anchor"]["y"].get<double>(), 1.0);   // 3 / 3
  EXPECT_EQ(f["pivot"], f["anchor"]);
  EXPECT_EQ(doc["frames"]["00002.png"]["trimmed"], false);
  EXPECT_DOUBLE_EQ(doc["frames"]["00002.png"]["anchor"]["x"].get<double>(), -1.75);
  const auto& meta = doc["meta"];
  EXPECT_EQ(meta["image"], "out.png");
  EXPECT_EQ(meta["format"], "RGBA8888");
  EXPECT_EQ(meta["scale"], "1");
  EXPECT_EQ(meta["size"]["w"], m.sheet.pages[0].width);
  EXPECT_EQ(meta["frameTags"][0]["name"], "walk_0");
  EXPECT_EQ(meta["frameTags"][0]["to"], 1);
  EXPECT_EQ(meta["frameTags"][0]["direction"], "forward");
  EXPECT_EQ(meta["related_multi_packs"][0], "out-1.json");
}

// What each page's document holds: its own frames, and tags that count
// positions among them.
TEST(DataFormats, EveryPageResolvesItsOwnTags) {
  const Sheet s = TwoPages();
  for (const char* name : {"json-hash", "json-array", "pixi"}) {
    SCOPED_TRACE(name);
    const DataFormat& format = *FindDataFormat(name);
    const Json one = Json::parse(format.write(s, TwoPageFiles(format), 1));
    EXPECT_EQ(one["frames"].size(), 1u);
    EXPECT_EQ(one["meta"]["image"], "walk-1.png");
    EXPECT_EQ(one["meta"]["frameTags"], Json::parse(R"([{"name":"walk_1","from":0,"to":0,"direction":"forward"}])"));
    EXPECT_EQ(one["meta"]["related_multi_packs"], Json::array({"walk.json"}));
    const Json zero = Json::parse(format.write(s, TwoPageFiles(format), 0));
    EXPECT_EQ(zero["meta"]["frameTags"].size(), 1u);
  }
  const DataFormat& pixi = *FindDataFormat("pixi");
  const Json p0 = Json::parse(pixi.write(s, TwoPageFiles(pixi), 0));
  EXPECT_EQ(p0["animations"], Json::parse(R"({"walk_0":["walk_0_00.png","walk_0_01.png"]})"));
  EXPECT_EQ(p0["frames"]["walk_0_01.png"]["duration"], 83);  // 1/12 s
  EXPECT_EQ(p0["frames"]["00009.png"]["duration"], 100);     // in no animation: the sheet's rate
  const Json array = Json::parse(FindDataFormat("json-array")->write(s, TwoPageFiles(pixi), 0));
  EXPECT_EQ(array["frames"][2]["filename"], "00009.png");
}

TEST(DataFormats, AsepriteKeysFramesByPositionWithDurations) {
  Sheet s = TwoPages();
  s.animations.push_back({"again", {1, 0}, {1, 5}});  // frames shown twice are there twice
  const DataFormat& format = *FindDataFormat("aseprite");
  const Json doc = Json::parse(format.write(s, TwoPageFiles(format), 0));
  std::vector<std::string> keys, names;
  std::vector<int64_t> ms;
  for (const auto& [k, v] : doc["frames"].items()) {
    keys.push_back(k), names.push_back(v["filename"]), ms.push_back(v["duration"]);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(names, (std::vector<std::string>{"walk_0_00.png", "walk_0_01.png", "walk_0_01.png", "walk_0_00.png",
                                              "00009.png"}));
  EXPECT_EQ(ms, (std::vector<int64_t>{83, 83, 200, 200, 100}));
  EXPECT_EQ(doc["meta"]["frameTags"], Json::parse(R"([{"name":"walk_0","from":0,"to":1,"direction":"forward"},
                                                      {"name":"again","from":2,"to":3,"direction":"forward"}])"));
  EXPECT_EQ(doc["frames"]["1"]["anchor"]["x"].get<double>(), 7.0 / 16);
}

TEST(DataFormats, PhaserHoldsEveryPageAndItsAnimations) {
  const Sheet s = TwoPages();
  const DataFormat& format = *FindDataFormat("phaser");
  ASSERT_FALSE(format.per_page);
  const Json doc = Json::parse(format.write(s, TwoPageFiles(format), -1));
  ASSERT_EQ(doc["textures"].size(), 2u);
  EXPECT_EQ(doc["textures"][1]["image"], "walk-1.png");
  EXPECT_EQ(doc["textures"][1]["frames"][0]["filename"], "walk_1_00.png");
  EXPECT_EQ(doc["textures"][0]["frames"].size(), 3u);
  EXPECT_EQ(doc["anims"][0]["key"], "walk_0");
  EXPECT_EQ(doc["anims"][0]["frames"][1], Json::parse(R"({"key":"walk","frame":"walk_0_01.png","duration":83})"));
  EXPECT_DOUBLE_EQ(doc["anims"][1]["frameRate"].get<double>(), 20.0 / 3);
  EXPECT_EQ(doc["anims"][1]["repeat"], -1);
}

TEST(DataFormats, GodotMarginsPutFramesOnACanvasCentredOnTheAnchor) {
  const Sheet s = TwoPages();
  // walk_0: x from -8 to 9 around the anchor, y from -19 to 2: 2 x 9 by 2 x 19.
  const CentredCanvas c = CentredCanvasOf(s, {0, 1});
  EXPECT_EQ(c.width, 18);
  EXPECT_EQ(c.height, 38);
  const std::string g3 = WriteGodot3(s, TwoPageFiles(*FindDataFormat("godot3")), -1);
  EXPECT_TRUE(g3.starts_with("[gd_resource type=\"SpriteFrames\" load_steps=6 format=2]\n")) << g3;
  EXPECT_NE(g3.find("[ext_resource path=\"walk-1.png\" type=\"Texture\" id=2]"), std::string::npos);
  // Frame 1: its stored part at 9 - 7 + 3, 19 - 19 + 3 on the canvas.
  EXPECT_NE(g3.find("[sub_resource type=\"AtlasTexture\" id=2]\natlas = ExtResource( 1 )\n"
                    "region = Rect2( 10, 0, 9, 12 )\nmargin = Rect2( 5, 3, 9, 26 )\n"),
            std::string::npos)
      << g3;
  EXPECT_NE(g3.find("\"frames\": [ SubResource( 1 ), SubResource( 2 ) ],\n\"loop\": true,\n\"name\": \"walk_0\",\n"
                    "\"speed\": 12.0\n}"),
            std::string::npos)
      << g3;
  const std::string g4 = WriteGodot4(s, TwoPageFiles(*FindDataFormat("godot4")), -1);
  EXPECT_NE(g4.find("\"name\": &\"walk_1\",\n\"speed\": 6.666666666666667\n}]"), std::string::npos) << g4;
  // Without animations, one of every frame.
  Sheet none = s;
  none.animations.clear();
  EXPECT_NE(WriteGodot3(none, TwoPageFiles(*FindDataFormat("godot3")), -1).find("\"name\": \"default\",\n\"speed\": 10.0"),
            std::string::npos);
}

TEST(DataFormats, LibgdxMeasuresOffsetsFromTheBottom) {
  const Sheet s = TwoPages();
  const std::string atlas = WriteLibgdx(s, TwoPageFiles(*FindDataFormat("libgdx")), -1);
  EXPECT_TRUE(atlas.starts_with("\nwalk.png\nsize: 64, 32\nformat: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n"))
      << atlas;
  // Frame 1: 20 high, its part 12 high from row 3: 5 rows below it.
  EXPECT_NE(atlas.find("walk_0\n  bounds: 10, 0, 9, 12\n  offsets: 3, 5, 16, 20\n  index: 1\n  drawoffset: -7, -19\n"),
            std::string::npos)
      << atlas;
  EXPECT_NE(atlas.find("00009\n  bounds: 20, 0, 4, 4\n  offsets: 0, 0, 4, 4\n  index: -1\n"), std::string::npos);
  EXPECT_NE(atlas.find("\nwalk-1.png\nsize: 16, 16\n"), std::string::npos);
}

}  // namespace
}  // namespace sheet
