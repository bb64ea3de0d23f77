// End-to-end tests of spritekit: the real binary in a temporary directory on
// libraries written by the fixture writer. Standard output, standard error,
// exit status, frames.json (parsed with nlohmann-json) and the PNG files
// (decoded with libpng) are checked.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit_test.h"
#include "map_fixture.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

CrystalFrame Opaque(uint16_t w, uint16_t h, int16_t ox = 0, int16_t oy = 0) {
  return Frame(w, h, ox, oy, [](size_t x, size_t y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 10), p[1] = static_cast<uint8_t>(y * 20), p[2] = 200, p[3] = 255;
  });
}

class KitTest : public KitTestBase {
 protected:
  void WritePair(const std::string& wzx, const std::string& wzl, const fixture::WzlLibrary& lib) {
    const fixture::WzlFiles files = fixture::BuildWzl(lib);
    Write(wzx, files.wzx);
    Write(wzl, files.wzl);
  }
  // A library without pixels to decode: empty records only.
  CrystalLib EmptyOnly(size_t n) {
    CrystalLib lib;
    lib.frames.resize(n);
    for (size_t i = 0; i < n; ++i) lib.frames[i].offset_x = static_cast<int16_t>(i);
    return lib;
  }
};

// ---- the command line --------------------------------------------------------

TEST_F(KitTest, CommandLineIsCheckedBeforeAnyWork) {
  WriteLib("a.lib", EmptyOnly(2));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;  // parts that must appear
  } cases[] = {
      {{}, 2, {}, {"spritekit: a command is needed: info, export, sheet, anim, pack, edit, convert, diff, map, view, help, version\n",
                   "see 'spritekit --help'\n"}},
      {{"help"}, 0, {"Usage: spritekit [OPTIONS] [SUBCOMMAND]", "export", "info", "--quiet", "--version"}, {}},
      {{"help", "export"}, 0, {"Usage: spritekit export", "--output", "--placements", "--range"}, {}},
      {{"help", "help"}, 0, {"Usage: spritekit help"}, {}},
      {{"export", "--help"}, 0, {"Usage: spritekit export", "--skip-existing"}, {}},
      {{"info", "-h"}, 0, {"Usage: spritekit info", "--json"}, {}},
      // One line in our words, a guess at what was meant, and where the
      // options are listed; never the help itself, which would scroll the
      // reason away.
      {{"export", "a.lib", "--bogus"}, 2, {}, {"spritekit: export has no option --bogus\nsee 'spritekit export --help'\n"}},
      {{"export", "a.lib", "--rnage", "3"}, 2, {}, {"spritekit: export has no option --rnage; did you mean --range?\n"}},
      {{"export", "--range", "9-3", "a.lib"}, 2, {}, {"--range", "the last frame comes before the first"}},
      {{"info", "--range", "x", "a.lib"}, 2, {}, {"--range", "see 'spritekit info --help'"}},
      {{"help", "nosuch"}, 2, {}, {"nosuch", "info", "export"}},
      {{"export", "--force", "--skip-existing", "a.lib"}, 2, {},
       {"spritekit: --force and --skip-existing cannot be given together\n"}},
      {{"export"}, 2, {}, {"spritekit: export needs LIB|DIR"}},
      {{"frobnicate", "a.lib"}, 2, {}, {"unknown command 'frobnicate'", "info, export, sheet, anim, pack, edit, convert, diff, map, view, help"}},
      {{"exprot", "a.lib"}, 2, {}, {"spritekit: unknown command 'exprot'; did you mean 'export'?\n"}},
      // A word of a few mistyped gets the same guess as a command.
      {{"help", "exprot"}, 2, {}, {"spritekit: unknown command 'exprot'; did you mean 'export'?\nthe commands are: info, "}},
      {{"sheet", "a.lib", "-o", "s.png", "--format", "phasr"}, 2, {},
       {"spritekit: --format: phasr is not one of json-hash, json-array, aseprite, pixi, phaser, godot3, godot4, "
        "libgdx; did you mean phaser?\nsee 'spritekit sheet --help'\n"}},
      {{"anim", "a.lib", "-o", "-", "--format", "gfi"}, 2, {}, {"--format: gfi is not one of apng, webp, gif; did you mean gif?\n"}},
      {{"export", "a.lib", "--compression", "smal"}, 2, {}, {"--compression: smal is not one of fast, default, small; did you mean small?\n"}},
      {{"convert", "a.lib", "-o", "d/", "--format", "wzx"}, 2, {}, {"--format: wzx is not one of lib, wzl, wil; did you mean wzl?\n"}},
      {{"convert", "a.lib", "-o", "b.wzl", "--mode", "61"}, 2, {}, {"--mode: 61 is not one of 16, 24, 8\n"}},
      {{"sheet", "a.lib", "-o", "s.png", "--preset", "monstr"}, 2, {}, {"no preset monstr; there are monster, human; did you mean monster?\n"}},
      // One letter is one letter away from every other: no guess.
      {{"info", "-o", "x", "a.lib"}, 2, {}, {"spritekit: info has no option -o\nsee 'spritekit info --help'\n"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, c.status);
    for (const std::string& part : c.out) EXPECT_TRUE(Contains(r.out, part)) << r.out;
    for (const std::string& part : c.err) EXPECT_TRUE(Contains(r.err, part)) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fixture::Exists(dir_ / "out")) << "a refused line wrote files";
  }
}

// The version: the package's number, the commit and its date, on one line,
// as a flag and as a command.
TEST_F(KitTest, VersionIsOneLine) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, std::vector<std::string>{"version"}}) {
    RunResult r = Kit(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("spritekit 0.", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_TRUE(r.out.ends_with(")\n") || r.out.find('(') == std::string::npos) << r.out;
  }
}

TEST_F(KitTest, OptionsAnywhereAndDoubleDashEndsThem) {
  WriteLib("-odd.lib", EmptyOnly(1));
  WriteLib("b.lib", EmptyOnly(1));
  // --quiet of the program after the subcommand, -o after the inputs.
  RunResult r = Kit({"export", "b.lib", "--quiet", "-o", "there"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fixture::Exists(dir_ / "there/b.lib/frames.json"));
  r = Kit({"--quiet", "info", "--json", "--", "-odd.lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["libraries"][0]["path"], "-odd.lib");
}

// The options every command takes (--json), with the program's own, go
// before the command's name as after it: each command run both ways, in two
// folders holding the same files, prints the same and writes the same. An
// option of some commands only, given before the name, is refused with a
// line that says where it goes.
Json WithoutSeconds(Json j) {
  if (j.is_object()) {
    j.erase("seconds");
    for (auto& [key, value] : j.items()) value = WithoutSeconds(value);
  } else if (j.is_array()) {
    for (Json& value : j) value = WithoutSeconds(value);
  }
  return j;
}

TEST_F(KitTest, OptionsOfEveryCommandGoBeforeItsNameAsAfterIt) {
  CrystalLib lib;
  lib.frames = {Opaque(4, 3, -1, 2), Opaque(6, 5, 3, -4)};
  for (const char* side : {"after", "before"}) {
    WriteLib(std::string(side) + "/a.lib", lib);
    ASSERT_EQ(fixture::Run(kBin, {"export", "-q", "a.lib", "-o", "e"}, dir_ / side).status, 0);
  }
  const std::vector<std::vector<std::string>> lines = {
      {"info", "a.lib"},
      {"export", "a.lib", "-o", "out"},
      {"sheet", "a.lib", "-o", "s.png"},
      {"anim", "a.lib", "-o", "a.gif"},
      {"pack", "e/a.lib", "-o", "p.wzl"},
      {"edit", "a.lib", "--set-offset", "1", "7,8"},
      {"convert", "a.lib", "-o", "c.wil"},
      {"map", "info", "m.map"},
  };
  for (const char* side : {"after", "before"}) {
    fixture::MapFile m;
    m.width = 2, m.height = 3;
    m.cells = {{1, 2, 3}};
    ASSERT_TRUE(fixture::WriteFile(dir_ / (std::string(side) + "/m.map"), fixture::BuildMap(m)));
  }
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(line[0]);
    std::vector<std::string> after = line, before = {"--no-progress", "--json", "-q"};
    after.insert(after.begin() + 1, {"--json", "-q", "--no-progress"});
    before.insert(before.end(), line.begin(), line.end());
    const RunResult a = fixture::Run(kBin, after, dir_ / "after");
    const RunResult b = fixture::Run(kBin, before, dir_ / "before");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, a.status) << b.err;
    EXPECT_EQ(b.err, a.err);
    // The same document, but for the time each took.
    ASSERT_TRUE(Json::accept(a.out) && Json::accept(b.out)) << a.out << b.out;
    EXPECT_EQ(WithoutSeconds(Json::parse(b.out)), WithoutSeconds(Json::parse(a.out)));
  }
  for (const char* file : {"out/a.lib/frames.json", "s.json", "a.gif", "p.wzl", "p.wzx", "a.lib", "c.wil", "c.wix"})
    EXPECT_EQ(fixture::ReadBytes(dir_ / (std::string("before/") + file)), fixture::ReadBytes(dir_ / (std::string("after/") + file)))
        << file;
  // The same rule as after the name: --json and --summary exclude each other.
  RunResult r = Kit({"--json", "info", "--summary", "after/a.lib"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "spritekit: --json and --summary cannot be given together\nsee 'spritekit info --help'\n");

  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--range", "1", "info", "after/a.lib"},
       "spritekit: --range is an option of info, export, sheet, anim, edit and diff: it goes after the command's name, as in "
       "'spritekit info --range ...'\nsee 'spritekit info --help'\n"},
      {{"--force", "info", "after/a.lib"},
       "spritekit: --force is an option of export, pack and convert: it goes after the command's name\n"
       "see 'spritekit --help'\n"},
      {{"-o", "x", "info", "after/a.lib"},
       "spritekit: -o is an option of export, sheet, anim, pack and convert: it goes after the command's name\n"
       "see 'spritekit --help'\n"},
      {{"--json", "version"},
       "spritekit: --json goes with a command, before or after its name: info, export, sheet, anim, pack, edit, "
       "convert, diff, map and view\nsee 'spritekit --help'\n"},
      {{"--jsn", "info", "after/a.lib"}, "spritekit: info has no option --jsn; did you mean --json?\nsee 'spritekit info --help'\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[0]);
    r = Kit(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// ---- info --------------------------------------------------------------------

TEST_F(KitTest, InfoDescribesCrystalFramesAndTheFrameTable) {
  CrystalLib lib;
  lib.version = 3;
  lib.frames.push_back(Opaque(3, 2, -4, 7));
  CrystalFrame shadowed = Opaque(2, 2, 1, 2);
  shadowed.shadow = 0x85;
  shadowed.shadow_x = -3, shadowed.shadow_y = 9;
  shadowed.mask = fixture::CrystalMask{4, 5, 6, 7, {1, 2, 3}, std::nullopt};
  lib.frames.push_back(shadowed);
  lib.frames.push_back(CrystalFrame{});
  fixture::FrameEntry walk;
  walk.action = 3, walk.start = 10, walk.count = 8, walk.interval = 100, walk.blend = 1;
  fixture::FrameEntry odd;
  odd.action = 200, odd.start = -1, odd.reverse = 2;
  lib.frame_table = {walk, odd};
  WriteLib("v3.lib", lib);

  RunResult r = Kit({"info", "--json", "v3.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["libraries"].size(), 1u);
  const Json& l = doc["libraries"][0];
  EXPECT_EQ(l["path"], "v3.lib");
  EXPECT_EQ(l["format"], "crystal");
  EXPECT_EQ(l["version"], 3);
  EXPECT_EQ(l["frame_count"], 3);
  ASSERT_EQ(l["frames"].size(), 3u);
  const Json& f0 = l["frames"][0];
  EXPECT_EQ(f0["index"], 0);
  EXPECT_EQ(f0["present"], true);
  EXPECT_EQ(f0["width"], 3);
  EXPECT_EQ(f0["height"], 2);
  EXPECT_EQ(f0["offset_x"], -4);
  EXPECT_EQ(f0["offset_y"], 7);
  EXPECT_EQ(f0["decoded_bytes"], 24);
  EXPECT_GT(f0["stored_bytes"].get<int>(), 0);
  EXPECT_EQ(f0["shadow"], 0);
  EXPECT_TRUE(f0["mask"].is_null());
  const Json& f1 = l["frames"][1];
  EXPECT_EQ(f1["shadow"], 0x85);
  EXPECT_EQ(f1["shadow_x"], -3);
  EXPECT_EQ(f1["shadow_y"], 9);
  EXPECT_EQ(f1["mask"], (Json{{"width", 4}, {"height", 5}, {"x", 6}, {"y", 7}, {"stored_bytes", 3}}));
  EXPECT_EQ(l["frames"][2]["decoded_bytes"], 0);
  ASSERT_EQ(l["frame_table"].size(), 2u);
  const Json& t0 = l["frame_table"][0];
  EXPECT_EQ(t0["action_number"], 3);
  EXPECT_EQ(t0["start"], 10);
  EXPECT_EQ(t0["count"], 8);
  EXPECT_EQ(t0["interval"], 100);
  EXPECT_EQ(t0["blend"], true);
  EXPECT_EQ(t0["reverse"], false);
  const Json& t1 = l["frame_table"][1];
  EXPECT_EQ(t1["action_number"], 200);
  EXPECT_EQ(t1["action"], "ZunAction(200)");
  EXPECT_EQ(t1["reverse"], true);

  // The table form carries the same facts.
  r = Kit({"info", "v3.lib", "--range", "1-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "format:  crystal")) << r.out;
  EXPECT_TRUE(Contains(r.out, "shadow 133 (-3, 9), mask 4x5 at (6, 7), 3 bytes")) << r.out;
  EXPECT_TRUE(Contains(r.out, "frame table:\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "ZunAction(200): start -1,")) << r.out;
  EXPECT_FALSE(Contains(r.out, "\n      0 ")) << "frame 0 is outside the range";
}

TEST_F(KitTest, InfoOfWzlNamesColourModesAndAbsentEntries) {
  fixture::WzlLibrary lib;
  lib.frames.push_back(fixture::RawWzlFrame(0x105, 2, 2, std::vector<uint8_t>(8, 0x11), 3, -5));
  lib.frames.push_back(fixture::RawWzlFrame(0x103, 4, 3, std::vector<uint8_t>(12, 7)));
  lib.index_override = {std::nullopt, 0};  // entry 1 holds no frame
  WritePair("w.wzx", "w.wzl", lib);
  RunResult r = Kit({"info", "--json", "w.wzl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json l = Json::parse(r.out)["libraries"][0];
  EXPECT_EQ(l["format"], "wzl");
  EXPECT_FALSE(l.contains("frame_table"));
  EXPECT_EQ(l["frames"][0]["color_mode"], 0x105);
  EXPECT_EQ(l["frames"][0]["stored_bytes"], 8);
  EXPECT_EQ(l["frames"][0]["offset_y"], -5);
  EXPECT_EQ(l["frames"][1], (Json{{"index", 1}, {"present", false}}));

  // The tables: an empty line between libraries, no line ending in a space
  // (a WIL frame has no details).
  fixture::WilLibrary wil;
  wil.frames = {fixture::WilFrame{1, 1, 2, 3, {5}, {}}};
  const fixture::WilFiles files = fixture::BuildWil(wil);
  Write("i.wil", files.wil);
  Write("i.wix", files.wix);
  r = Kit({"info", "w.wzl", "i.wil"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "  mode 0x105, ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "      1  absent\n\ni.wil\n  index:   i.wix\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\n      0      1      1        2        3          1          4\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, " \n")) << r.out;
}

TEST_F(KitTest, InfoReportsALibraryThatCannotBeOpenedAndGoesOn) {
  WriteLib("good.lib", EmptyOnly(2));
  RunResult r = Kit({"info", "--json", "missing.lib", "good.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "missing.lib")) << r.err;
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["libraries"].size(), 2u);
  EXPECT_EQ(doc["libraries"][0]["path"], "missing.lib");
  EXPECT_TRUE(doc["libraries"][0].contains("error"));
  EXPECT_EQ(doc["libraries"][1]["frame_count"], 2);
}

// ---- export: folders, frames.json, refusal --------------------------------------

TEST_F(KitTest, ExportWritesFramesJsonForEveryIndexAndASummary) {
  fixture::WzlLibrary lib;
  fixture::WzlFrame empty;
  empty.mode = 0, empty.offset_x = 4, empty.offset_y = -2;
  lib.frames = {empty, empty};
  lib.index_override = {0};  // entry 0 absent
  WritePair("e.wzx", "e.wzl", lib);
  RunResult r = Kit({"export", "e.wzl", "-o", "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "e.wzl: 2 frames: 0 pictures, 0 placeholders, 1 empty, 1 absent; 0 exported, 0 damaged, ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "all 1 library: 2 frames: 0 pictures, 0 placeholders, 1 empty, 1 absent; 0 exported, 0 damaged, ")) << r.err;
  const Json doc = ReadJson(dir_ / "o/e.wzl/frames.json");
  EXPECT_EQ(doc["format"], "wzl");
  EXPECT_EQ(doc["frame_count"], 2);
  ASSERT_EQ(doc["frames"].size(), 2u);
  EXPECT_EQ(doc["frames"][0], (Json{{"index", 0}, {"status", "absent"}, {"file", nullptr},
                                    {"width", nullptr}, {"height", nullptr}, {"offset_x", nullptr},
                                    {"offset_y", nullptr}, {"placement", nullptr}, {"reason", nullptr},
                                    {"color_mode", nullptr}, {"compressed", nullptr}}));
  EXPECT_EQ(doc["frames"][1], (Json{{"index", 1}, {"status", "empty"}, {"file", nullptr},
                                    {"width", 0}, {"height", 0}, {"offset_x", 4},
                                    {"offset_y", -2}, {"placement", nullptr}, {"reason", nullptr},
                                    {"color_mode", nullptr}, {"compressed", nullptr}}));
  EXPECT_EQ(fixture::ListFiles(dir_ / "o/e.wzl"), std::vector<std::string>{"frames.json"});
}

// A file whose writing fails part-way (here past a file-size limit of 2 KiB)
// is removed, not left cut short; the others are written as usual.
TEST_F(KitTest, AFileThatCannotBeWrittenWholeIsRemoved) {
  CrystalLib lib;
  uint32_t seed = 1;
  lib.frames = {Opaque(4, 4), Frame(64, 64, 0, 0, [&seed](size_t, size_t, uint8_t* p) {
                  for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
                  p[3] = 255;
                })};
  WriteLib("a.lib", lib);
  const std::string limited = "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"";
  RunResult r = fixture::Run("/bin/sh", {"-c", limited, kBin, "export", "a.lib", "-o", "o"}, dir_.path());
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "write o/a.lib/00001.png: file too large")) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "o/a.lib"), (std::vector<std::string>{"00000.png", "frames.json"}));
  // Without the limit the same export writes the frame whole.
  r = Kit({"export", "a.lib", "-o", "o", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fixture::ReadBytes(dir_ / "o/a.lib/00001.png").size(), 2048u);
}

TEST_F(KitTest, ANonEmptyFolderIsRefusedUnlessForcedOrKept) {
  WriteLib("a.lib", EmptyOnly(1));
  WriteLib("b.lib", EmptyOnly(1));
  ASSERT_EQ(Kit({"export", "b.lib"}).status, 0);
  dir_.WriteText("out/b.lib/mine.txt", "keep");
  // Nothing at all is written when one folder is refused, not even a's.
  RunResult r = Kit({"export", "a.lib", "b.lib"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "out/b.lib is not empty")) << r.err;
  EXPECT_TRUE(Contains(r.err, "--force")) << r.err;
  EXPECT_FALSE(fixture::Exists(dir_ / "out/a.lib"));
  for (const char* how : {"--force", "--skip-existing"}) {
    r = Kit({"export", "a.lib", "b.lib", how});
    EXPECT_EQ(r.status, 0) << how << r.err;
    EXPECT_EQ(ReadText(dir_ / "out/b.lib/mine.txt"), "keep");
    EXPECT_TRUE(fixture::Exists(dir_ / "out/a.lib/frames.json"));
  }
  // An output that is a file is refused as well.
  r = Kit({"export", "a.lib", "-o", "a.lib"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "spritekit: a.lib is a file, not a folder; -o names the folder that receives the exports\n");
  // Two libraries of one name would share a folder.
  Write("sub/a.lib", {});
  r = Kit({"export", "a.lib", "sub/a.lib", "-o", "x", "--force"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "sub/a.lib: another library of this run writes into x/a.lib")) << r.err;
}

TEST_F(KitTest, FoldersAreSearchedAndAnUnreadableLibraryDoesNotStopTheRest) {
  WriteLib("data/A.lib", EmptyOnly(1));
  WriteLib("data/b.LIB", EmptyOnly(1));
  fixture::WzlLibrary wzl;
  wzl.frames.resize(1);
  wzl.frames[0].mode = 0;
  const fixture::WzlFiles files = fixture::BuildWzl(wzl);
  Write("data/c.WZL", files.wzl);
  Write("data/c.WZX", files.wzx);
  Write("data/notes.txt", {'n', 'o'});
  Write("data/broken.lib", {'b', 'a', 'd'});
  RunResult r = Kit({"export", "data", "-o", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "data/broken.lib: ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "all 4 libraries (1 with errors): ")) << r.err;
  for (const char* folder : {"A.lib", "b.LIB", "c.WZL"})
    EXPECT_TRUE(fixture::Exists(dir_ / "o/" + folder + "/frames.json")) << folder;
  EXPECT_FALSE(fixture::Exists(dir_ / "o/c.WZX"));
  EXPECT_FALSE(fixture::Exists(dir_ / "o/notes.txt"));
  // Subfolders are not searched; those holding libraries are named.
  WriteLib("game/sub/d.lib", EmptyOnly(1));
  Write("game/empty/notes.txt", {'n'});
  r = Kit({"info", "game"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "spritekit: game: no library (.lib, .wzl, .wil) in this folder; subfolders are not "
                   "searched, name them: game/sub\n");
}

// ---- export: pixels -------------------------------------------------------------

// The RGBA samples of a PNG the program wrote, after checking it is 8-bit RGBA.
std::vector<uint8_t> RGBAOf(const std::string& path, int w, int h) {
  const fixture::Picture p = fixture::DecodePNG(path);
  EXPECT_EQ(p.png_color_type, 6) << path;
  EXPECT_EQ(p.bit_depth, 8) << path;
  EXPECT_EQ(p.width, w) << path;
  EXPECT_EQ(p.height, h) << path;
  return std::vector<uint8_t>(p.samples.begin(), p.samples.end());
}

class KitPixels : public KitTest {
 protected:
  // Frame 0: a glow, partly transparent with colour above alpha; 1: a 1x1
  // placeholder; 2: an empty record; 3: damaged pixel data; 4: opaque.
  void SetUp() override {
    lib_.frames.push_back(Frame(5, 3, -7, 12, [](size_t x, size_t y, uint8_t* p) {
      p[0] = 250, p[1] = static_cast<uint8_t>(40 * x), p[2] = 200;
      p[3] = static_cast<uint8_t>(x == 0 ? 0 : 30 * x + y);
    }));
    lib_.frames.push_back(Frame(1, 1, 3, 4, [](size_t, size_t, uint8_t* p) { p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4; }));
    lib_.frames.push_back(CrystalFrame{});
    CrystalFrame broken = Opaque(4, 4);
    broken.stored = std::vector<uint8_t>{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef};
    lib_.frames.push_back(broken);
    lib_.frames.push_back(Opaque(2, 3, 100, -100));
    WriteLib("sprites.lib", lib_);
  }
  CrystalLib lib_;
};

TEST_F(KitPixels, DamagedFrameCostsOnlyItselfAndEveryOtherFrameIsExactWithItsOffsets) {
  RunResult r = Kit({"export", "sprites.lib", "--placements", "-o", "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "spritekit: sprites.lib: frame 3: ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "sprites.lib: 5 frames: 3 pictures, 1 placeholder, 1 empty, 0 absent; 3 exported, 1 damaged, ")) << r.err;
  EXPECT_TRUE(Contains(r.err, "all 1 library: 5 frames: 3 pictures, 1 placeholder, 1 empty, 0 absent; 3 exported, 1 damaged, ")) << r.err;

  const std::string dir = dir_ / "o/sprites.lib";
  EXPECT_EQ(fixture::ListFiles(dir),
            (std::vector<std::string>{"00000.png", "00001.png", "00004.png", "frames.json"}));
  EXPECT_EQ(fixture::ListFiles(dir + "/Placements"),
            (std::vector<std::string>{"00000.txt", "00001.txt", "00004.txt"}));
  for (int i : {0, 1, 4}) {
    const CrystalFrame& f = lib_.frames[i];
    SCOPED_TRACE(i);
    const std::string name = std::string(i == 0 ? "00000" : i == 1 ? "00001" : "00004");
    EXPECT_EQ(RGBAOf(dir + "/" + name + ".png", f.width, f.height), FromBGRA(f.bgra));
    EXPECT_EQ(ReadText(dir + "/Placements/" + name + ".txt"),
              std::to_string(f.offset_x) + "\n" + std::to_string(f.offset_y) + "\n");
  }

  const Json doc = ReadJson(dir + "/frames.json");
  EXPECT_EQ(doc["path"], "sprites.lib");
  EXPECT_EQ(doc["format"], "crystal");
  EXPECT_EQ(doc["kind"], "Crystal v2");
  const Json& frames = doc["frames"];
  ASSERT_EQ(frames.size(), 5u);
  const char* status[] = {"exported", "exported", "empty", "damaged", "exported"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Json& f = frames[i];
    EXPECT_EQ(f["index"], i);
    EXPECT_EQ(f["status"], status[i]);
    EXPECT_EQ(f["width"], lib_.frames[i].width);
    EXPECT_EQ(f["height"], lib_.frames[i].height);
    EXPECT_EQ(f["offset_x"], lib_.frames[i].offset_x);
    EXPECT_EQ(f["offset_y"], lib_.frames[i].offset_y);
    const bool file = std::string(status[i]) == "exported";
    EXPECT_EQ(f["file"].is_null(), !file);
    EXPECT_EQ(f["placement"].is_null(), !file);
    EXPECT_EQ(f["reason"].is_null(), i != 3);
  }
  EXPECT_EQ(frames[4]["file"], "00004.png");
  EXPECT_EQ(frames[4]["placement"], "Placements/00004.txt");
  EXPECT_FALSE(frames[3]["reason"].get<std::string>().empty());
}

TEST_F(KitPixels, SkipExistingKeepsFilesAndForceWritesThemAgain) {
  ASSERT_EQ(Kit({"export", "sprites.lib", "--range", "0-1"}).status, 0);
  // A whole PNG stays, even one that is not the frame's (a user's edit); a
  // PNG cut short, as an interrupted run leaves it, is written again.
  const std::vector<uint8_t> whole = fixture::ReadBytes(dir_ / "out/sprites.lib/00000.png");
  Write("out/sprites.lib/00000.png", std::vector<uint8_t>(whole.begin(), whole.end() - 5));
  Write("out/sprites.lib/00001.png", whole);
  const std::vector<uint8_t> kept = whole;
  RunResult r = Kit({"export", "sprites.lib", "--skip-existing"});
  EXPECT_EQ(r.status, 1);  // frame 3 is still damaged
  EXPECT_TRUE(Contains(r.err, "sprites.lib: 5 frames: 3 pictures, 1 placeholder, 1 empty, 0 absent; 2 exported, 1 kept, 1 damaged")) << r.err;
  EXPECT_EQ(fixture::ReadBytes(dir_ / "out/sprites.lib/00000.png"), whole);
  EXPECT_EQ(fixture::ReadBytes(dir_ / "out/sprites.lib/00001.png"), kept);
  EXPECT_TRUE(fixture::Exists(dir_ / "out/sprites.lib/00004.png"));
  EXPECT_EQ(ReadJson(dir_ / "out/sprites.lib/frames.json")["frames"][0]["file"], "00000.png");
  r = Kit({"export", "sprites.lib", "--force", "--range", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RGBAOf(dir_ / "out/sprites.lib/00000.png", 5, 3), FromBGRA(lib_.frames[0].bgra));
}

TEST_F(KitPixels, ForceLeavesOnlyTheFramesItListsAndARangePastTheEndClearsNothing) {
  ASSERT_EQ(Kit({"export", "sprites.lib", "--placements"}).status, 1);  // frame 3 is damaged
  dir_.WriteText("out/sprites.lib/notes.txt", "mine");
  dir_.WriteText("out/sprites.lib/00003.png", "a frame that is damaged now");
  // Past the end: refused for this library before anything is removed.
  RunResult r = Kit({"export", "sprites.lib", "--force", "--range", "7-9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "spritekit: sprites.lib: --range 7-9 holds none of its frames (0 to 4)\n"))
      << r.err;
  EXPECT_TRUE(fixture::Exists(dir_ / "out/sprites.lib/00004.png"));
  // A smaller range: the frame files of the earlier run go, the user's stay.
  r = Kit({"export", "sprites.lib", "--force", "--range", "0-3"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "out/sprites.lib"),
            (std::vector<std::string>{"00000.png", "00001.png", "frames.json", "notes.txt"}));
  EXPECT_EQ(fixture::ListFiles(dir_ / "out/sprites.lib/Placements"), std::vector<std::string>{});
  const Json doc = ReadJson(dir_ / "out/sprites.lib/frames.json");
  ASSERT_EQ(doc["frames"].size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(doc["frames"][i]["file"].is_null(), i >= 2) << i;
}

// Little-endian 16-bit values.
std::vector<uint8_t> LE16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
  return out;
}

TEST_F(KitTest, WzlPixelsAreWidenedAndFoundWhateverTheCaseOfThePartner) {
  fixture::WzlLibrary lib;
  // Stored bottom row first: the picture's top row is the last one stored.
  lib.frames.push_back(fixture::RawWzlFrame(0x105, 2, 2, LE16({0x0000, 0x07E0, 0xFFFF, 0xF800}), 5, 6));
  // Palette indexes: 0 transparent, 249 red, 252 blue of the game palette.
  lib.frames.push_back(fixture::RawWzlFrame(0x103, 3, 2, {0, 249, 252, 252, 0, 249}));
  WritePair("Mix.WZX", "Mix.wzl", lib);
  for (const char* input : {"Mix.wzl", "Mix.WZX"}) {
    SCOPED_TRACE(input);
    RunResult r = Kit({"export", input, "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RGBAOf(dir_ / "out/Mix.wzl/00000.png", 2, 2),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 255,  //
                                    0, 0, 0, 0, 0, 255, 0, 255}));
    EXPECT_EQ(RGBAOf(dir_ / "out/Mix.wzl/00001.png", 3, 2),
              (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255,  //
                                    0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255}));
  }
  RunResult r = Kit({"export", "Lone.wzl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Lone.wzl")) << r.err;
}

TEST_F(KitTest, ClientWzlFramesOfEveryModeComeOutUprightAndWidened) {
  // Top-down tight pixels of 3 x 2 frames (odd widths, so rows are padded).
  const std::vector<uint8_t> p565 = LE16({0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0x8410});
  const std::vector<uint8_t> bgr = {1, 2, 3, 0, 0, 0, 9, 8, 7, 255, 255, 255, 0, 0, 1, 50, 60, 70};
  const std::vector<uint8_t> bgrx = {1, 2, 3, 0, 0, 0, 0, 0, 9, 8, 7, 0, 4, 5, 6, 0, 0, 0, 1, 0, 7, 7, 7, 0};
  const std::vector<uint8_t> idx = {0, 249, 252, 252, 0, 249};
  fixture::WzlLibrary lib;
  lib.frames.push_back(fixture::ClientWzlFrame(5, 3, 2, p565, true, -1, -2));
  lib.frames.push_back(fixture::ClientWzlFrame(5, 3, 2, p565, false));
  lib.frames.push_back(fixture::ClientWzlFrame(6, 3, 2, bgr, false));
  lib.frames.push_back(fixture::ClientWzlFrame(7, 3, 2, bgrx, true));
  lib.frames.push_back(fixture::ClientWzlFrame(3, 3, 2, idx, true));
  WritePair("Client.wzx", "Client.wzl", lib);
  RunResult r = Kit({"export", "Client.wzl", "-o", "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> want565 = {255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255,
                                        0, 255, 0, 255, 0, 0, 255, 255, 132, 130, 132, 255};
  const std::vector<std::vector<uint8_t>> want = {
      want565,
      want565,
      {3, 2, 1, 255, 0, 0, 0, 0, 7, 8, 9, 255, 255, 255, 255, 255, 1, 0, 0, 255, 70, 60, 50, 255},
      {3, 2, 1, 255, 0, 0, 0, 0, 7, 8, 9, 255, 6, 5, 4, 255, 1, 0, 0, 255, 7, 7, 7, 255},
      {0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255},
  };
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(RGBAOf(dir_ / "o/Client.wzl/0000" + std::to_string(i) + ".png", 3, 2), want[i]) << "frame " << i;
  r = Kit({"info", "--json", "Client.wzl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json l = Json::parse(r.out)["libraries"][0];
  EXPECT_EQ(l["kind"], "WZL (client)");
  EXPECT_EQ(l["frames"][0]["profile"], "client");
  EXPECT_EQ(l["frames"][0]["offset_x"], -1);
  EXPECT_EQ(l["frames"][2]["color_mode"], 6);
  EXPECT_EQ(l["frames"][2]["stored_bytes"], 2 * 12);  // rows of 9 bytes padded to 12
}

TEST_F(KitTest, WilFramesGoThroughTheFilesPaletteWithItsPartnerInAnyCase) {
  fixture::WilLibrary lib;
  // Top-down indexes, stored bottom-up; index 0 is transparent.
  lib.frames.push_back({4, 2, 5, -6, fixture::BottomUp({0, 1, 2, 3, 4, 5, 6, 255}, 4), std::nullopt});
  lib.frames.push_back({1, 1, 0, 0, {7}, std::nullopt});
  const fixture::WilFiles files = fixture::BuildWil(lib);
  Write("Hair.wil", files.wil);
  Write("Hair.WIX", files.wix);
  RunResult r = Kit({"export", "Hair.WIX", "--placements"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The test palette's entry i is B = i, G = 255 - i, R = i * 7 mod 256.
  auto rgba = [](std::initializer_list<int> indexes) {
    std::vector<uint8_t> out;
    for (int i : indexes) {
      const bool clear = i == 0;
      out.insert(out.end(), {static_cast<uint8_t>(clear ? 0 : i * 7 % 256), static_cast<uint8_t>(clear ? 0 : 255 - i),
                             static_cast<uint8_t>(clear ? 0 : i), static_cast<uint8_t>(clear ? 0 : 255)});
    }
    return out;
  };
  EXPECT_EQ(RGBAOf(dir_ / "out/Hair.wil/00000.png", 4, 2), rgba({0, 1, 2, 3, 4, 5, 6, 255}));
  EXPECT_EQ(RGBAOf(dir_ / "out/Hair.wil/00001.png", 1, 1), rgba({7}));
  EXPECT_EQ(ReadText(dir_ / "out/Hair.wil/Placements/00000.txt"), "5\n-6\n");
  const Json doc = ReadJson(dir_ / "out/Hair.wil/frames.json");
  EXPECT_EQ(doc["format"], "wil");
  EXPECT_EQ(doc["index_path"], "Hair.WIX");
  r = Kit({"info", "--json", "Hair.wil"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["libraries"][0]["frames"][0]["stored_bytes"], 8);
  // Without its partner, the message names the one that is missing.
  Write("Lone.wil", files.wil);
  r = Kit({"export", "Lone.wil"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "Lone.wix")) << r.err;
}

TEST_F(KitTest, Utf8NamesEverywhere) {
  CrystalLib lib;
  lib.frames.push_back(Opaque(2, 2));
  WriteLib("数据/物品.lib", lib);
  RunResult r = Kit({"export", "数据", "-o", "输出", "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RGBAOf(dir_ / "输出/物品.lib/00000.png", 2, 2), FromBGRA(lib.frames[0].bgra));
  EXPECT_EQ(ReadJson(dir_ / "输出/物品.lib/frames.json")["path"], "数据/物品.lib");
  r = Kit({"info", "--json", "数据/物品.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["libraries"][0]["path"], "数据/物品.lib");
}

}  // namespace

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

// The progress bar on a real terminal (a pseudo-terminal made by script(1)):
// drawn with escape sequences, without them when TERM=dumb, never on a pipe
// unless --progress asks for it, never with --no-progress; the overall
// position of a run of several libraries beside it.
TEST(KitProgress, TheBarOnATerminalAPipeAndADumbTerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) is needed for a terminal";
  fixture::TempDir dir;
  fixture::CrystalLib lib = fixture::SampleLibrary();
  fixture::WriteFile(dir / "a.lib", fixture::BuildCrystal(lib));
  fixture::WriteFile(dir / "b.lib", fixture::BuildCrystal(lib));
  const auto on_terminal = [&](const std::string& env, const std::string& args) {
    const std::string line = env + " '" + kBin + "' export a.lib b.lib -o out --force " + args;
    return fixture::Run("/usr/bin/script", {"-qefc", line, "/dev/null"}, dir.path());
  };
  RunResult tty = on_terminal("TERM=xterm", "");
  ASSERT_EQ(tty.status, 0) << tty.out;
  EXPECT_TRUE(Contains(tty.out, "\r[")) << tty.out;
  EXPECT_TRUE(Contains(tty.out, "\x1b[K")) << tty.out;
  EXPECT_TRUE(Contains(tty.out, "library 2/2")) << tty.out;
  RunResult dumb = on_terminal("TERM=dumb", "");
  ASSERT_EQ(dumb.status, 0);
  EXPECT_TRUE(Contains(dumb.out, "\r[")) << dumb.out;
  EXPECT_FALSE(Contains(dumb.out, "\x1b")) << dumb.out;
  RunResult none = on_terminal("TERM=xterm", "--no-progress");
  ASSERT_EQ(none.status, 0);
  EXPECT_FALSE(Contains(none.out, "\r[")) << none.out;
  // On a pipe: nothing, unless asked for, and then without escapes.
  RunResult pipe = fixture::Run(kBin, {"export", "a.lib", "-o", "out", "--force"}, dir.path());
  EXPECT_FALSE(Contains(pipe.err, "\r")) << pipe.err;
  RunResult forced = fixture::Run(kBin, {"export", "a.lib", "-o", "out", "--force", "--progress"}, dir.path());
  EXPECT_TRUE(Contains(forced.err, "\r[")) << forced.err;
  EXPECT_FALSE(Contains(forced.err, "\x1b")) << forced.err;
}

// Every long command draws the bar, to its end, over what it names.
TEST(KitProgress, EveryLongCommandShowsItsBar) {
  fixture::TempDir dir;
  fixture::WriteFile(dir / "a.lib", fixture::BuildCrystal(fixture::SampleLibrary()));
  ASSERT_EQ(fixture::Run(kBin, {"export", "-q", "a.lib", "-o", "e"}, dir.path()).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string bar;  // the end of the bar's last drawing
  } cases[] = {
      {{"export", "a.lib", "-o", "x", "--force"}, "] 9/9 a.lib"},
      {{"sheet", "a.lib", "-o", "s.png"}, "] 16/16 s.png"},  // 8 frames with pixels, measured and drawn
      {{"anim", "a.lib", "-o", "a.webp"}, "] 16/16 a.webp"},
      {{"pack", "e/a.lib", "-o", "p.wzl"}, "/9 p.wzl"},
      {{"convert", "a.lib", "-o", "c.wil"}, "/9 c.wil"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--progress");
    const RunResult r = fixture::Run(kBin, args, dir.path());
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "\r[")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.bar)) << r.err;
  }
}

}  // namespace

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

class KitInputs : public KitTestBase {};

// Inputs of the wrong kind are refused with what the command takes; a range
// past the end is reported by info as export reports it; --summary is a
// line per library.
TEST_F(KitInputs, WrongInputsAndTheSummary) {
  WriteLib("a.lib", fixture::SampleLibrary());
  std::filesystem::create_directories(dir_ / "Data");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"info", "-"}, 2, "spritekit: a library cannot come from standard input (a library is a file, or a pair of them): name it\n"},
      {{"sheet", "Data", "-o", "s.png"}, 2, "spritekit: sheet takes one library file, not a folder (export takes folders)\n"},
      {{"anim", "Data", "-o", "a.png"}, 2, "spritekit: anim takes one library file, not a folder (export takes folders)\n"},
      {{"info", "--range", "5000", "a.lib"}, 1, "spritekit: a.lib: --range 5000 holds none of its frames (0 to 8)\n"},
      // Standard output takes one file: a folder of them, or libraries, cannot go there.
      {{"export", "a.lib", "-o", "-"}, 2, "-o - is standard output, which takes one file; this command writes a folder of files: name it\n"},
      {{"convert", "a.lib", "-o", "-"}, 2, "-o - is standard output, which takes one file"},
      {{"pack", "Data", "-o", "-"}, 2, "the library's name ends in the extension of its format"},
  };
  for (const auto& c : cases) {
    RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "-"));
  RunResult s = Kit({"info", "--summary", "a.lib"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "a.lib  Crystal v3  9 frames: 8 pictures, 0 placeholders, 1 empty, 0 absent  largest 34x56  " +
                       std::to_string(std::filesystem::file_size(dir_ / "a.lib")) + " bytes\n");
}

}  // namespace

namespace {

// ---- one count of frames everywhere ---------------------------------------------

// A WIL pair of every kind of frame: pictures (0, 5), a 1x1 and a 4x1
// placeholder (1, 2), an empty record (3) and an index entry without a
// record (4). Every command that counts the frames says the same counts in
// the same words, on its line and in its JSON; the commands that write
// count what they wrote.
TEST_F(KitTest, EveryCommandCountsFramesPicturesPlaceholdersEmptyAndAbsentAlike) {
  fixture::WilLibrary lib;
  lib.frames = {{4, 2, 1, -2, fixture::BottomUp({0, 1, 2, 3, 4, 5, 6, 7}, 4), std::nullopt},
                {1, 1, 0, 0, {7}, std::nullopt},
                {4, 1, 0, 0, {1, 2, 3, 4}, std::nullopt},
                {0, 0, 3, 3, {}, std::nullopt},
                {4, 2, 0, 0, fixture::BottomUp({8, 8, 8, 8, 9, 9, 9, 9}, 4), std::nullopt},
                {4, 2, -1, -1, fixture::BottomUp({1, 1, 0, 0, 2, 2, 0, 0}, 4), std::nullopt}};
  lib.index_override = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
  const fixture::WilFiles files = fixture::BuildWil(lib);
  Write("c.wil", files.wil);
  Write("c.wix", files.wix);
  const std::string counts = "6 frames: 2 pictures, 2 placeholders, 1 empty, 1 absent";
  const struct {
    std::vector<std::string> args;
    bool on_out;       // the line is on standard output (else standard error)
    std::string line;  // a line that must be there, whole
  } cases[] = {
      {{"info", "c.wil"}, true, "  frames:  6 (2 pictures, 2 placeholders, 1 empty, 1 absent)"},
      {{"info", "--range", "0-1", "c.wil"}, true, "  frames:  6 (2 pictures, 2 placeholders, 1 empty, 1 absent)"},
      {{"info", "--summary", "c.wil"}, true,
       "c.wil  WIL  " + counts + "  largest 4x2  " +
           std::to_string(std::filesystem::file_size(dir_ / "c.wil") + std::filesystem::file_size(dir_ / "c.wix")) +
           " bytes"},
      {{"export", "c.wil", "-o", "out"}, false, "c.wil: " + counts + "; 4 exported, 0 damaged, "},
      // A range counts its own frames.
      {{"export", "c.wil", "-o", "part", "--range", "1-3"}, false,
       "c.wil: 3 frames: 0 pictures, 2 placeholders, 1 empty, 0 absent; 2 exported, 0 damaged, "},
      {{"pack", "out/c.wil", "-o", "packed/c.wil"}, false, "packed/c.wil: " + counts + "; "},
      {{"convert", "c.wil", "-o", "converted.wil"}, false, "converted.wil: " + counts + "; "},
      // A one-file format has no entry without a record: it is stored empty.
      {{"convert", "c.wil", "-o", "converted.lib"}, false,
       "converted.lib: 6 frames: 2 pictures, 2 placeholders, 2 empty, 0 absent; "},
      {{"edit", "c.wil", "--set-offset", "0", "2,2"}, false,
       "c.wil: frame 0 placed at (2, 2); " + counts + "; 1 record written anew, "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult r = Kit(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& text = c.on_out ? r.out : r.err;
    EXPECT_TRUE(Contains("\n" + text, "\n" + c.line)) << "want a line starting with\n" << c.line << "\nin\n" << text;
  }

  // The same counts in every JSON document, beside the keys that were there.
  auto expect_counts = [](const Json& j, int64_t empty, int64_t absent) {
    EXPECT_EQ(j["pictures"], 2) << j.dump();
    EXPECT_EQ(j["placeholders"], 2) << j.dump();
    EXPECT_EQ(j["empty"], empty) << j.dump();
    EXPECT_EQ(j["absent"], absent) << j.dump();
  };
  RunResult r = Kit({"info", "--json", "c.wil"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["libraries"][0]["frame_count"], 6);
  expect_counts(doc["libraries"][0], 1, 1);
  r = Kit({"export", "--json", "--force", "c.wil", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = Json::parse(r.out);
  for (const Json& j : {doc["libraries"][0], doc["all"]}) {
    EXPECT_EQ(j["frames"], 6);
    EXPECT_EQ(j["exported"], 4);
    expect_counts(j, 1, 1);
  }
  const std::vector<std::vector<std::string>> writers = {
      {"pack", "--json", "out/c.wil", "-o", "packed2/c.wil"},
      {"convert", "--json", "c.wil", "-o", "converted2.wil"},
      {"edit", "--json", "c.wil", "--set-offset", "0", "1,-2"}};
  for (const auto& args : writers) {
    SCOPED_TRACE(args[0]);
    r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json l = Json::parse(r.out)["libraries"][0];
    EXPECT_EQ(l["frames"], 6);
    EXPECT_EQ(l["with_pixels"], 4);
    expect_counts(l, 1, 1);
  }
}

}  // namespace
