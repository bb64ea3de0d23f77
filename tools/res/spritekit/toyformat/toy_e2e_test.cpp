// The seam of the format table: a format that only this test knows, in a
// row of the table of a spritekit built with it, is found in folders,
// opened, described and exported like the built-in ones, with nothing of
// it outside its directory and the row.
#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

void Put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Frames of w x h RGBA pixels (0 x 0: absent), with their offsets.
struct ToyFrame {
  int w, h, x, y;
  std::vector<uint8_t> rgba;
};

std::vector<uint8_t> Toy(const std::vector<ToyFrame>& frames) {
  std::vector<uint8_t> b = {'T', 'O', 'Y', '1', static_cast<uint8_t>(frames.size()), 0, 0, 0};
  for (const ToyFrame& f : frames) {
    Put16(b, f.w), Put16(b, f.h), Put16(b, f.x), Put16(b, f.y);
    b.insert(b.end(), f.rgba.begin(), f.rgba.end());
  }
  return b;
}

class ToyTest : public KitTestBase {};

TEST_F(ToyTest, AToyFormatIsOpenedDescribedAndExported) {
  const ToyFrame a{2, 1, -3, 4, {255, 0, 0, 255, 0, 0, 255, 128}};
  const ToyFrame b{1, 2, 5, -6, {1, 2, 3, 4, 5, 6, 7, 8}};
  Write("in/sprites.toy", Toy({a, {0, 0, 0, 0, {}}, b}));

  RunResult info = Kit({"info", "--json", "in/sprites.toy"});
  ASSERT_EQ(info.status, 0) << info.err;
  const Json lib = Json::parse(info.out)["libraries"][0];
  EXPECT_EQ(lib["format"], "toy");
  EXPECT_EQ(lib["kind"], "Toy");
  EXPECT_EQ(lib["frame_count"], 3);
  EXPECT_FALSE(lib.contains("frame_table"));
  EXPECT_EQ(lib["frames"][0]["toy_pixels"], 2);
  EXPECT_EQ(lib["frames"][0]["stored_bytes"], 8);
  EXPECT_EQ(lib["frames"][1]["present"], false);
  RunResult table = Kit({"info", "in/sprites.toy"});
  EXPECT_TRUE(Contains(table.out, "  format:  toy (Toy)\n")) << table.out;
  EXPECT_TRUE(Contains(table.out, "  a toy frame\n")) << table.out;

  // Found in a folder by its extension, beside nothing else.
  RunResult ex = Kit({"export", "--quiet", "in", "-o", "out"});
  ASSERT_EQ(ex.status, 0) << ex.err;
  const Json doc = ReadJson(dir_ / "out/sprites.toy/frames.json");
  EXPECT_EQ(doc["format"], "toy");
  EXPECT_EQ(doc["frames"][0]["status"], "exported");
  EXPECT_EQ(doc["frames"][0]["offset_x"], -3);
  EXPECT_EQ(doc["frames"][1]["status"], "absent");
  EXPECT_EQ(doc["frames"][2]["offset_y"], -6);
  const fixture::Picture pa = fixture::DecodePNG(dir_ / "out/sprites.toy/00000.png");
  const fixture::Picture pb = fixture::DecodePNG(dir_ / "out/sprites.toy/00002.png");
  ASSERT_EQ(pa.width, 2);
  ASSERT_EQ(pb.height, 2);
  EXPECT_EQ(std::vector<uint8_t>(pa.samples.begin(), pa.samples.end()), a.rgba);
  EXPECT_EQ(std::vector<uint8_t>(pb.samples.begin(), pb.samples.end()), b.rgba);

  // A folder without any library names the toy extension with the others.
  Write("empty/readme.txt", {'x'});
  RunResult none = Kit({"export", "empty", "-o", "o2"});
  EXPECT_TRUE(Contains(none.err, "no library (.lib, .wzl, .wil, .toy) in this folder")) << none.err;
}

}  // namespace
