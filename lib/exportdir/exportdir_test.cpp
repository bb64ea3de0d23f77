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
  library["frame_count"] = 3;
  std::vector<FrameRecord> frames(3);
  frames[0] = {0, Status::kExported, true, 3, 2, -1, 5, true, "", {}};
  frames[1] = {1, Status::kAbsent, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "", {}};
  frames[2] = {2, Status::kDamaged, false, 7, 8, 0, 0, false, "broken", {}};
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
  ASSERT_EQ(entries.value().size(), 3u);
  EXPECT_EQ(entries.value()[0].file, "00000.png");
  EXPECT_EQ(entries.value()[0].offset_x, -1);
  EXPECT_EQ(entries.value()[0].offset_y, 5);
  EXPECT_EQ(entries.value()[2].file, "");
  EXPECT_EQ(entries.value()[2].width, 7);
}

// What a writer keeps: the version, the frame table, headers and palette
// of the library and each frame's storage go out and come back; a document
// of version 1, which has none of them, reads as before.
TEST(FramesJson, WhatAWriterKeepsComesBack) {
  library::Container c;
  c.data_header = {0x13, 'w', 'w', 0};
  c.palette.assign(1024, 0xAB);
  c.version = 3;
  library::Action walk;
  walk.number = 3, walk.start = 8, walk.count = 6, walk.skip = 2, walk.interval = 90, walk.reverse = true;
  c.frame_table = std::vector<library::Action>{walk};
  describe::Library described;
  described.format = "wzl";
  described.carries_frame_table = true;
  described.container = c;
  const Json library = describe::LibraryJson(described, {}, /*kept=*/true);
  EXPECT_TRUE(library["index_header"].is_null());
  EXPECT_EQ(library["data_header"], "13777700");
  EXPECT_EQ(library["frame_table"][0]["action"], "Action(3)");
  std::vector<FrameRecord> frames(2);
  frames[0] = {0, Status::kExported, true, 3, 2, 0, 0, false, "", {0x105, 1}};
  frames[1] = {1, Status::kAbsent, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "", {}};
  const std::string text = FramesJson(library, frames);
  const Json doc = Json::parse(text);
  EXPECT_EQ(doc["frames"][0]["color_mode"], 261);
  EXPECT_EQ(doc["frames"][0]["compressed"], true);
  EXPECT_TRUE(doc["frames"][1]["color_mode"].is_null());

  LibraryFacts facts;
  auto entries = ReadFramesJson(text, "f.json", &facts);
  ASSERT_TRUE(entries.ok()) << entries.error().text;
  EXPECT_EQ(facts.format, "wzl");
  EXPECT_EQ(facts.container.version, 3);
  EXPECT_EQ(facts.container.data_header, c.data_header);
  EXPECT_TRUE(facts.container.index_header.empty());
  EXPECT_EQ(facts.container.palette, c.palette);
  ASSERT_TRUE(facts.container.frame_table);
  ASSERT_EQ(facts.container.frame_table->size(), 1u);
  const library::Action& a = facts.container.frame_table->front();
  EXPECT_EQ(a.number, 3);
  EXPECT_EQ(a.start, 8);
  EXPECT_EQ(a.skip, 2);
  EXPECT_EQ(a.interval, 90);
  EXPECT_TRUE(a.reverse);
  EXPECT_EQ(entries.value()[0].storage, (library::Storage{0x105, 1}));
  EXPECT_FALSE(entries.value()[0].absent);
  EXPECT_TRUE(entries.value()[1].absent);

  LibraryFacts old;
  auto v1 = ReadFramesJson(R"({"schema_version": 1, "format": "crystal", "version": 2,
                              "frames": [{"index": 0, "status": "empty", "width": 0}]})",
                           "f.json", &old);
  ASSERT_TRUE(v1.ok());
  EXPECT_EQ(old.format, "crystal");
  EXPECT_EQ(old.container.version, 2);
  EXPECT_FALSE(old.container.frame_table);
  EXPECT_EQ(v1.value()[0].storage, library::Storage{});

  // What a writer keeps must be as export writes it, or it is refused.
  const struct {
    std::string text;
    const char* error;
  } bad[] = {
      {R"({"schema_version": 3, "frames": []})", "f.json: schema version 3, written by a later spritekit (this one reads up to 2)"},
      {R"({"palette": "abc", "frames": []})", "f.json: palette is not as export writes it"},
      // Read as it is, it would be padded with black.
      {R"({"palette": "00ff00", "frames": []})",
       "f.json: palette \"00ff00\" holds 3 bytes; export writes 1024 (256 colours of B, G, R, 0)"},
      {R"({"palette": ")" + std::string(1026, 'a') + R"(", "frames": []})",
       "f.json: palette \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" (1026 characters) holds 513 bytes; export writes 1024 "
       "(256 colours of B, G, R, 0)"},
      {R"({"data_header": "zz", "frames": []})", "f.json: data_header is not as export writes it"},
      {R"({"frame_table": [{"action_number": 300}], "frames": []})", "f.json: frame_table is not as export writes it"},
      {R"({"frame_table": [{"action_number": 1, "start": 0}], "frames": []})", "f.json: frame_table is not as export writes it"},
  };
  for (const auto& b : bad) {
    LibraryFacts f;
    auto r = ReadFramesJson(b.text, "f.json", &f);
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_EQ(r.error().text, b.error);
  }
}

TEST(FramesJson, DocumentsThatAreNotOneAreRefused) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"not json", "f.json: not a frames.json as export writes it"},
      {"[1, 2]", "f.json: not a frames.json as export writes it"},
      {R"({"frames": 3})", "f.json: not a frames.json as export writes it"},
      {R"({"frames": [7]})", "f.json: frame entry 0: not an object"},
      {R"({"frames": [{"index": "3"}]})", "f.json: frame entry 0: its index is not a whole number of 0 or more"},
      {R"({"frames": [{"index": 0}, {"width": 3}]})", "f.json: frame entry 1: its index is not a whole number of 0 or more"},
      {R"({"frames": [{"index": -1}]})", "f.json: frame entry 0: its index is not a whole number of 0 or more"},
      {R"({"frames": [{"index": 1, "width": "x"}]})", "f.json: frame entry 0: width is not a whole number"},
      {R"({"frames": [{"index": 1, "offset_y": 2.5}]})", "f.json: frame entry 0: offset_y is not a whole number"},
      {R"({"frames": [{"index": 1, "file": 5}]})", "f.json: frame entry 0: file is not a name"},
      {R"({"frame_count": "2", "frames": []})", "f.json: frame_count is not a whole number"},
      {R"({"frame_count": -1, "frames": []})", "f.json: frame_count -1 is not a number of frames"},
      {R"({"frame_count": 9223372036854775808, "frames": []})",
       "f.json: frame_count 9223372036854775808 is not a number of frames"},
      // Two entries for one index: neither is taken for the frame.
      {R"({"frames": [{"index": 0, "file": "a.png"}, {"index": 1}, {"index": 0, "file": "b.png"}]})",
       "f.json: frame entry 2: index 0 is listed already, by frame entry 0"},
      // Sizes and offsets a record holds, never wrapped into one.
      {R"({"frames": [{"index": 4, "width": -1, "height": 0}]})",
       "f.json: frame 4: width -1 is not a size (0 to 65535)"},
      {R"({"frames": [{"index": 0, "width": 9223372036854775808, "height": 2}]})",
       "f.json: frame 0: width 9223372036854775808 is not a size (0 to 65535)"},
      {R"({"frames": [{"index": 0, "width": 2, "height": 65536}]})",
       "f.json: frame 0: height 65536 is not a size (0 to 65535)"},
      {R"({"frames": [{"index": 0, "offset_x": 32768}]})",
       "f.json: frame 0: offset_x 32768 is not an offset (-32768 to 32767)"},
      {R"({"frames": [{"index": 0, "offset_y": -9223372036854775808}]})",
       "f.json: frame 0: offset_y -9223372036854775808 is not an offset (-32768 to 32767)"},
      {R"({"frames": [{"index": 9223372036854775808}]})",
       "f.json: frame entry 0: its index is not a whole number of 0 or more"},
      // The layout's version: a whole number from 1 to this one's.
      {R"({"schema_version": -1, "frames": []})", "f.json: schema_version -1 is not a version of frames.json (1 to 2)"},
      {R"({"schema_version": 0, "frames": []})", "f.json: schema_version 0 is not a version of frames.json (1 to 2)"},
      {R"({"schema_version": 2.5, "frames": []})", "f.json: schema_version 2.5 is not a version of frames.json (1 to 2)"},
      {R"({"schema_version": null, "frames": []})", "f.json: schema_version null is not a version of frames.json (1 to 2)"},
      {R"({"schema_version": "2", "frames": []})", "f.json: schema_version \"2\" is not a version of frames.json (1 to 2)"},
      {R"({"schema_version": 18446744073709551615, "frames": []})",
       "f.json: schema_version 18446744073709551615 is not a version of frames.json (1 to 2)"},
      // Checked before the frames, which a later layout may mean otherwise.
      {R"({"schema_version": 3, "frames": [{"index": "x"}]})",
       "f.json: schema version 3, written by a later spritekit (this one reads up to 2)"},
      {R"({"frames": [{"index": 16777216}]})", "f.json: too many frames"},
      // The largest index: refused before anything is counted from it.
      {R"({"frames": [{"index": 9223372036854775807}]})", "f.json: too many frames"},
      // A count it does not list: 39 bytes must not make 16 million records.
      {R"({"frame_count": 16777216, "frames": []})", "f.json: frame_count says 16777216 frames but it lists 0 (an export of a range?); pack makes a library of every frame: pack a whole export, or put frames back with 'spritekit edit LIB --replace N PNG'"},
      // An index far past the others: 30 bytes must not make millions of
      // records either.
      {R"({"frames": [{"index": 16777215}]})",
       "f.json: frames up to index 16777215, 1 of them listed: at most 262144 may be left out"},
      {R"({"frames": [{"index": 0}, {"index": 262146}]})",
       "f.json: frames up to index 262146, 2 of them listed: at most 262144 may be left out"},
  };
  for (const auto& c : cases) {
    auto r = ReadFramesJson(c.text, "f.json");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text, c.error) << c.text;
  }
  // As many left out as may be.
  auto gaps = ReadFramesJson(R"({"frames": [{"index": 0}, {"index": 262145}]})", "f.json");
  ASSERT_TRUE(gaps.ok()) << gaps.error().text;
  EXPECT_EQ(gaps.value().size(), 262146u);
  // The limits themselves, and a document without schema_version: the first
  // layout, written before it carried the key, read as version 1.
  auto edges = ReadFramesJson(R"({"frames": [{"index": 0, "width": 65535, "height": 0, "offset_x": -32768,
                                               "offset_y": 32767}]})",
                              "f.json");
  ASSERT_TRUE(edges.ok()) << edges.error().text;
  EXPECT_EQ(edges.value()[0].width, 65535);
  EXPECT_EQ(edges.value()[0].offset_x, -32768);
  EXPECT_TRUE(ReadFramesJson(R"({"schema_version": 2, "frames": []})", "f.json").ok());
  // Nulls where a value does not apply, as export writes them.
  auto r = ReadFramesJson(R"({"frame_count": null, "frames": [{"index": 1, "width": null, "file": null}]})", "f.json");
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_EQ(r.value().size(), 2u);
  EXPECT_EQ(r.value()[1].width, 0);
  EXPECT_EQ(r.value()[1].file, "");
}

// What pack takes from a folder: frames.json's frames (or the PNGs named by
// index), the placements that override their offsets, and nothing that
// does not lie in the folder.
TEST(ReadFolder, FramesPlacementsAndRefusals) {
  MemoryFolder f("in");
  f.Put("frames.json", R"({"frame_count": 3, "frames": [{"index": 0, "file": "00000.png", "offset_x": 4},
                                                       {"index": 2, "file": "00002.png", "offset_y": 9}]})");
  f.Put("00000.png", "png");
  f.Put("00002.png", "png");
  f.Put("Placements/00002.txt", "-7\n8\n");
  f.Put("00000.txt", "1\n2\n");  // beside the PNG
  auto r = ReadFolder(f);
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()[0].offset_x, 1);
  EXPECT_EQ(r.value()[0].offset_y, 2);
  EXPECT_EQ(r.value()[1].file, "");
  EXPECT_EQ(r.value()[2].offset_x, -7);
  EXPECT_EQ(r.value()[2].offset_y, 8);

  MemoryFolder pngs("p");
  pngs.Put("00001.PNG", "x");
  pngs.Put("notes.txt", "hello");
  auto by_name = ReadFolder(pngs);
  ASSERT_TRUE(by_name.ok());
  ASSERT_EQ(by_name.value().size(), 2u);
  EXPECT_EQ(by_name.value()[1].file, "00001.PNG");

  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* error;
  } cases[] = {
      {"nothing", {{"readme.txt", "x"}}, "c: neither frames.json nor frame files named by index (00012.png)"},
      {"a name outside", {{"frames.json", R"({"frames": [{"index": 0, "file": "../x.png"}]})"}},
       "c/frames.json: frame 0 names ../x.png, which is not a file of this folder"},
      {"an absolute name", {{"frames.json", R"({"frames": [{"index": 0, "file": "/etc/passwd"}]})"}},
       "c/frames.json: frame 0 names /etc/passwd, which is not a file of this folder"},
      {"a file not there", {{"frames.json", R"({"frames": [{"index": 1, "file": "00001.png"}]})"}},
       "c: frame 1: 00001.png is not a regular file of the folder"},
      {"a placement that says nothing",
       {{"00000.png", "x"}, {"Placements/00000.txt", "left\n"}},
       "c/Placements/00000.txt: expected the offset X on the first line and Y on the second"},
      {"a frame file far past the others", {{"00000.png", "x"}, {"16777215.png", "x"}},
       "c: frame files up to index 16777215, 2 of them there: at most 262144 may be left out"},
      {"a placement too large", {{"00000.png", "x"}, {"00000.txt", std::string(5000, '1')}},
       "read c/00000.txt: more than 4096 bytes"},
  };
  for (const auto& c : cases) {
    MemoryFolder m("c");
    for (const auto& [name, bytes] : c.files) m.Put(name, bytes);
    auto got = ReadFolder(m);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().text, c.error) << c.name;
  }

  // What pack would read, there as something else than a file: refused, not
  // taken for missing (which would make frames of the PNG names alone, or
  // offsets of 0, 0).
  const struct {
    const char* name;
    const char* other;  // the name that is not a file
    const char* error;
  } others[] = {
      {"frames.json a link", "frames.json",
       "c/frames.json is a link, not a regular file; pack reads only the folder's own regular files"},
      {"a placement a link", "Placements/00000.txt",
       "c/Placements/00000.txt is a link, not a regular file; pack reads only the folder's own regular files"},
      {"a placement beside a link", "00000.txt",
       "c/00000.txt is a link, not a regular file; pack reads only the folder's own regular files"},
      {"a frame file a link, without frames.json", "00001.png",
       "c/00001.png is a link, not a regular file; pack reads only the folder's own regular files"},
  };
  for (const auto& c : others) {
    MemoryFolder m("c");
    m.Put("00000.png", "png");
    m.PutOther(c.other, "a link");
    auto got = ReadFolder(m);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().text, c.error) << c.name;
  }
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
