// frames.json as export writes it and pack reads it, and the placements
// files: one definition for both sides.
#include "exportdir/exportdir.h"

#include <gtest/gtest.h>

namespace exportdir {
namespace {

TEST(FramesJson, WhatExportWritesPackReadsBack) {
  Json library;
  library["path"] = "a.lib";
  library["format"] = "crystal";
  library["frame_count"] = 4;
  std::vector<FrameRecord> frames(3);
  frames[0] = {0, Status::kExported, true, 3, 2, -1, 5, true, ""};
  frames[1] = {1, Status::kAbsent, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, ""};
  frames[2] = {2, Status::kDamaged, false, 7, 8, 0, 0, false, "broken"};
  const std::string text = FramesJson(library, frames);
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(doc.begin().key(), "schema_version");
  EXPECT_EQ(doc["schema_version"], kSchemaVersion);
  EXPECT_EQ(doc["path"], "a.lib");
  EXPECT_EQ(doc["frames"][0]["file"], "00000.png");
  EXPECT_EQ(doc["frames"][0]["placement"], "Placements/00000.txt");
  EXPECT_TRUE(doc["frames"][1]["width"].is_null());
  EXPECT_EQ(doc["frames"][2]["status"], "damaged");
  EXPECT_EQ(doc["frames"][2]["reason"], "broken");
  EXPECT_TRUE(doc["frames"][0]["reason"].is_null());

  auto entries = ReadFramesJson(text, "f.json");
  ASSERT_TRUE(entries.ok()) << entries.error().text;
  ASSERT_EQ(entries.value().size(), 4u);  // up to frame_count
  EXPECT_EQ(entries.value()[0].file, "00000.png");
  EXPECT_EQ(entries.value()[0].offset_x, -1);
  EXPECT_EQ(entries.value()[0].offset_y, 5);
  EXPECT_EQ(entries.value()[2].file, "");
  EXPECT_EQ(entries.value()[2].width, 7);
}

TEST(FramesJson, DocumentsThatAreNotOneAreRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"not json", "f.json: not a frames.json as export writes it"},
      {"[1, 2]", "f.json: not a frames.json as export writes it"},
      {R"({"frames": 3})", "f.json: not a frames.json as export writes it"},
      {R"({"frames": [7]})", "f.json: not a frames.json as export writes it"},
      {R"({"frames": [{"index": 16777216}]})", "f.json: too many frames"},
      // The largest index: refused before anything is counted from it.
      {R"({"frames": [{"index": 9223372036854775807}]})", "f.json: too many frames"},
      {R"({"frame_count": 16777217, "frames": []})", "f.json: too many frames"},
  };
  for (const auto& c : cases) {
    auto r = ReadFramesJson(c.text, "f.json");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text, c.error) << c.text;
  }
  // Values of the wrong kind are left out rather than thrown at.
  auto r = ReadFramesJson(R"({"frames": [{"index": "3"}, {"index": 1, "width": "x", "file": 5}]})", "f.json");
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_EQ(r.value().size(), 2u);
  EXPECT_EQ(r.value()[1].width, 0);
  EXPECT_EQ(r.value()[1].file, "");
}

TEST(Placements, NamesAndText) {
  EXPECT_EQ(FrameFile(12, "png"), "00012.png");
  EXPECT_EQ(FrameFile(123456, "txt"), "123456.txt");
  EXPECT_EQ(PlacementFile(4), "Placements/00004.txt");
  EXPECT_EQ(PlacementText(-3, 7), "-3\n7\n");
  EXPECT_EQ(ParsePlacement("-3\n7\n"), (std::pair<int64_t, int64_t>{-3, 7}));
  EXPECT_EQ(ParsePlacement("  5 \r\n -6"), (std::pair<int64_t, int64_t>{5, -6}));
  EXPECT_FALSE(ParsePlacement("5\n"));
  EXPECT_FALSE(ParsePlacement("x\ny\n"));
}

}  // namespace
}  // namespace exportdir
