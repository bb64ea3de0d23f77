// End-to-end tests of the way back, the real binary on fixture libraries of
// every format: pack into the format of the output's name and back to the
// same frames, what another format cannot hold said (or refused with
// --exact), every edit command followed by info and export (the edit and
// nothing else: every other frame's record, offsets and pixels as before),
// the refusals, convert, and an edit killed after each change it makes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "kit_test.h"
#include "library/decode.h"
#include "library/open.h"
#include "zuncolor/palette.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

int32_t I32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b.at(at)} | uint32_t{b.at(at + 1)} << 8 | uint32_t{b.at(at + 2)} << 16 |
                              uint32_t{b.at(at + 3)} << 24);
}

// A library of each format, with what its files are called.
struct Fixture {
  const char* name;
  std::string data, index;  // index empty for Crystal
};

// A client WZL pair: every mode, zlib and raw, odd widths (padded rows), an
// empty record with offsets and an absent entry.
fixture::WzlFiles WzlPair() {
  fixture::WzlLibrary lib;
  auto bytes = [](size_t n, int seed) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 29 + seed * 7 + 1);
    return v;
  };
  lib.signature = "www.shandagames.com";
  lib.index_header = {0x2b, 'w', 'w'};
  lib.frames = {fixture::ClientWzlFrame(5, 5, 3, bytes(30, 1), true, -2, -3),
                fixture::ClientWzlFrame(5, 4, 2, bytes(16, 2), false, 4, 5),
                fixture::ClientWzlFrame(3, 3, 3, bytes(9, 3), true, 6, 7),
                fixture::ClientWzlFrame(6, 3, 2, bytes(18, 4), false, 8, 9),
                fixture::ClientWzlFrame(7, 2, 2, bytes(16, 5), true, 10, 11),
                fixture::ClientWzlFrame(0x105, 3, 2, bytes(12, 6), true, 12, 13),
                fixture::WzlFrame{},
                fixture::ClientWzlFrame(5, 2, 2, bytes(8, 7), true, 14, 15)};
  lib.frames[6].mode = 0, lib.frames[6].offset_x = 3, lib.frames[6].offset_y = -3;
  lib.index_override = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, 0};  // the last entry absent
  return fixture::BuildWzl(lib);
}

// A WIL pair on its own palette: odd and even widths, a 1 x 1 placeholder
// of an opaque colour, an empty record.
fixture::WilFiles WilPair() {
  fixture::WilLibrary lib;
  lib.index_header = {'#', 'I', 'N', 'D', 'X'};
  lib.frames = {fixture::WilFrame{4, 2, -1, -2, {1, 2, 3, 4, 0, 6, 7, 8}, {}},
                fixture::WilFrame{3, 2, 3, 4, {9, 10, 11, 12, 13, 0}, {}},
                fixture::WilFrame{1, 1, 0, 0, {0x29}, {}},
                fixture::WilFrame{2, 2, 5, 6, {200, 201, 202, 203}, {}},
                fixture::WilFrame{0, 0, 7, 8, {}, {}}};
  return fixture::BuildWil(lib);
}

class WriteTest : public KitTestBase {
 protected:
  // Writes the library of `f` under `dir`.
  void Make(const Fixture& f, const std::string& dir) {
    if (f.index.empty()) {
      Write(dir + "/" + f.data, fixture::BuildCrystal(fixture::SampleLibrary()));
    } else if (f.data.ends_with("wzl")) {
      const fixture::WzlFiles w = WzlPair();
      Write(dir + "/" + f.data, w.wzl);
      Write(dir + "/" + f.index, w.wzx);
    } else {
      const fixture::WilFiles w = WilPair();
      Write(dir + "/" + f.data, w.wil);
      Write(dir + "/" + f.index, w.wix);
    }
  }
  Json Info(const std::string& lib) {
    RunResult r = Kit({"info", "--json", lib});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out)["libraries"][0];
  }
  // The export of `lib` into `out`: its frames.json and each PNG's bytes by index.
  std::pair<Json, std::map<int, Bytes>> Export(const std::string& lib, const std::string& out) {
    RunResult r = Kit({"export", "-q", "--force", "-o", out, lib});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dir = dir_ / (out + "/" + stdfs::path(lib).filename().string());
    std::map<int, Bytes> pngs;
    for (const std::string& f : fixture::ListFiles(dir))
      if (f.ends_with(".png")) pngs[std::stoi(f)] = fixture::ReadBytes(dir + "/" + f);
    return {ReadJson(dir + "/frames.json"), pngs};
  }
  const std::vector<Fixture> fixtures_ = {
      {"Crystal v3", "sample.lib", ""}, {"WZL", "items.wzl", "items.wzx"}, {"WIL", "Mon2.WIL", "Mon2.WIX"}};
};

// ---- pack ------------------------------------------------------------------------

// export, pack into the same format, export again: the same frames (status,
// size, offsets, pixels), the same way of storing them, and the same library
// around them (version, frame table, headers, palette).
TEST_F(WriteTest, PackIntoTheSameFormatGivesBackTheSameLibrary) {
  for (const Fixture& f : fixtures_) {
    SCOPED_TRACE(f.name);
    Make(f, "a");
    const auto [j1, png1] = Export("a/" + f.data, "e1");
    RunResult r = Kit({"pack", "e1/" + f.data, "-o", "new/" + f.data});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "new/" + f.data + ": ")) << r.err;
    EXPECT_FALSE(Contains(r.err, "pixels")) << r.err;  // nothing changed, nothing said
    if (!f.index.empty()) {
      EXPECT_TRUE(fixture::Exists(dir_ / ("new/" + f.index))) << f.index;  // its case too
    }
    const auto [j2, png2] = Export("new/" + f.data, "e2");
    for (const char* key : {"format", "kind", "version", "frame_count", "frame_table", "data_header", "index_header",
                            "palette"})
      EXPECT_EQ(j1.value(key, Json()), j2.value(key, Json())) << key;
    ASSERT_EQ(j1["frames"].size(), j2["frames"].size());
    for (size_t i = 0; i < j1["frames"].size(); ++i)
      for (const char* key : {"status", "width", "height", "offset_x", "offset_y", "color_mode", "compressed"})
        EXPECT_EQ(j1["frames"][i][key], j2["frames"][i][key]) << i << " " << key;
    EXPECT_EQ(png1, png2);
    EXPECT_FALSE(png1.empty());
  }
  // Where a WIL library is written a WIL library is read back, whatever the
  // case of its extension, with its index beside it in the same case.
  EXPECT_EQ(Info("new/Mon2.WIL")["kind"], "WIL");
  EXPECT_EQ(Info("new/Mon2.WIL")["index_path"], "new/Mon2.WIX");
  EXPECT_EQ(Info("new/sample.lib")["kind"], "Crystal v3");
}

TEST_F(WriteTest, AnOutputNameOfNoFormatIsRefusedBeforeAnyWork) {
  Make(fixtures_[0], "a");
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "a/sample.lib"}).status, 0);
  for (const std::string out : {"x.png", "x.wzx", "x", "x.lib.bak", "dir/"}) {
    SCOPED_TRACE(out);
    RunResult r = Kit({"pack", "e/sample.lib", "-o", "new/" + out});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "the library's name ends in the extension of its format (.lib, .wzl, .wil")) << r.err;
    EXPECT_FALSE(fixture::Exists(dir_ / "new"));
    r = Kit({"convert", "a/sample.lib", "-o", "new/" + out});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fixture::Exists(dir_ / "new"));
  }
}

// The sample's shadow is black at alpha 128 over a transparent ground; its
// ball has colours 16 bits and the palette do not all hold.
TEST_F(WriteTest, WhatAnotherFormatCannotHoldIsSaidAndExactRefusesIt) {
  Make(fixtures_[0], "a");
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "a/sample.lib"}).status, 0);
  int64_t partial = 0, frames = 0;
  for (const fixture::CrystalFrame& c : fixture::SampleLibrary().frames) {
    int64_t n = 0;
    for (size_t i = 3; i < c.bgra.size(); i += 4) n += c.bgra[i] != 0 && c.bgra[i] != 255;
    partial += n, frames += n > 0;
  }
  ASSERT_GT(partial, 0);
  const std::string alpha = std::to_string(frames) + " frames with partial alpha, " + std::to_string(partial) +
                            " pixels made opaque or transparent at alpha 128";
  for (const std::string out : {"x.wzl", "x.wil"}) {
    SCOPED_TRACE(out);
    RunResult r = Kit({"pack", "e/sample.lib", "-o", out, "--exact"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "spritekit: " + out + ": " + alpha + "\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, out + ": --exact: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, " would change; nothing written\n")) << r.err;
    EXPECT_FALSE(fixture::Exists(dir_ / out));
    r = Kit({"pack", "e/sample.lib", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "spritekit: " + out + ": " + alpha + "\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, out == "x.wzl" ? "pixels rounded to 5/6/5 bits" : "pixels stored as the nearest palette colour"))
        << r.err;
    // The pixels the format holds: opaque where alpha was 128 or more.
    const auto [json, pngs] = Export(out, "back");
    for (const auto& [i, png] : pngs) {
      const fixture::Picture p = fixture::DecodePNGBytes(png);
      for (size_t k = 3; k < p.samples.size(); k += 4) ASSERT_TRUE(p.samples[k] == 0 || p.samples[k] == 255) << i;
    }
  }
  // Into Crystal nothing changes, and nothing is said.
  RunResult r = Kit({"pack", "e/sample.lib", "-o", "x.lib", "--exact"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Contains(r.err, "pixels")) << r.err;
}

// Every real WIL frame's width is a multiple of 4 (but for 1x1
// placeholders), and clients may draw other widths sheared: a frame of
// another width written into a WIL library is said, by pack, convert and
// edit alike, and written as it is (--exact does not refuse it: no pixel
// changes). Into the other formats, and for 1x1 or widths of 4 and 8,
// nothing of the kind is said.
TEST_F(WriteTest, WilFramesOfAWidthNoMultipleOf4AreSaid) {
  const auto opaque = [](size_t x, size_t y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(40 * x), p[1] = static_cast<uint8_t>(50 * y), p[2] = 90, p[3] = 255;
  };
  CrystalLib lib;
  lib.frames = {Frame(4, 2, 0, 0, opaque), Frame(5, 3, 1, 2, opaque), Frame(1, 1, 0, 0, opaque),
                Frame(6, 2, -3, 4, opaque), Frame(8, 1, 0, 0, opaque)};
  WriteLib("a.lib", lib);
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "a.lib"}).status, 0);
  fixture::WilLibrary aligned;
  aligned.frames = {WilSprite(8, 4, 0, 0, 1), WilPlaceholder(1), WilSprite(4, 4, 2, 2, 3)};
  WriteWil("m", aligned);
  const std::string two = "2 frames with a width that is not a multiple of 4 (the first: frame 1, 5x3), which clients may draw sheared\n";
  const struct {
    std::vector<std::string> args;
    std::string said;  // the line after "spritekit: NAME: ", or empty: none
    std::string name;
  } cases[] = {
      {{"pack", "e/a.lib", "-o", "p.wil"}, two, "p.wil"},
      {{"convert", "a.lib", "-o", "c.wil"}, two, "c.wil"},
      {{"convert", "--json", "a.lib", "-o", "j.wil"}, two, "j.wil"},
      {{"edit", "m.wil", "--append", "e/a.lib/00003.png"},
       "1 frame with a width that is not a multiple of 4 (frame 3, 6x2), which clients may draw sheared\n", "m.wil"},
      {{"edit", "m.wil", "--replace", "0", "e/a.lib/00004.png"}, "", "m.wil"},
      {{"edit", "m.wil", "--replace", "1", "e/a.lib/00002.png"}, "", "m.wil"},
      {{"convert", "a.lib", "-o", "c.wzl"}, "", "c.wzl"},
      {{"pack", "e/a.lib", "-o", "p.lib"}, "", "p.lib"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.said.empty()) {
      EXPECT_FALSE(Contains(r.err, "multiple of 4")) << r.err;
      continue;
    }
    EXPECT_TRUE(Contains(r.err, "spritekit: " + c.name + ": " + c.said)) << r.err;
    if (Contains(line, "--json")) {
      const Json problems = Json::parse(r.out)["problems"];
      EXPECT_TRUE(std::find(problems.begin(), problems.end(), Json(c.name + ": " + c.said.substr(0, c.said.size() - 1))) !=
                  problems.end())
          << problems.dump();
    }
  }
  // Written as given: every width kept, the pixels those of the PNGs.
  const Json frames = Info("p.wil")["frames"];
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]["width"], lib.frames[i].width) << i;
  // --exact refuses changed pixels, not widths: a frame already on the palette goes in.
  ASSERT_EQ(Kit({"export", "-q", "-o", "w", "p.wil"}).status, 0);
  const RunResult r = Kit({"edit", "-q", "p.wil", "--exact", "--append", "w/p.wil/00001.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "spritekit: p.wil: 1 frame with a width that is not a multiple of 4 (frame 5, 5x3), which clients may draw sheared\n");
}

// ---- edit --------------------------------------------------------------------------

// What an index of the edited library holds.
struct Src {
  enum Kind {
    kOld,       // old frame j, at `at` when given
    kBlank,     // an empty record
    kPixels,    // old frame j's picture, at `at` when given, else at j's offsets
    kReplaced,  // old frame j's picture where the frame it replaces was
  } kind;
  int j = 0;
  std::optional<std::pair<int, int>> at{};
};
Src Old(int j, std::optional<std::pair<int, int>> at = std::nullopt) { return {Src::kOld, j, at}; }
Src Blank() { return {Src::kBlank, 0, {}}; }
Src Pixels(int j, std::optional<std::pair<int, int>> at = std::nullopt) { return {Src::kPixels, j, at}; }
Src Replaced(int j) { return {Src::kReplaced, j, {}}; }

// Every edit command on a library of every format, then info and export:
// each index holds what the edit says and every other frame is as it was:
// its info entry (size, offsets, stored bytes, colour mode, shadow, ...) and
// its PNG; in a pair, its record where it was and the old data file at the
// start of the new one.
TEST_F(WriteTest, EveryEditChangesWhatItSaysAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;      // after "edit LIB"; @ is the export folder
    std::vector<Src> (*expect)(int n);  // n: the frames before
    const char* says;
  } cases[] = {
      {"replace, keeping the placement", {"--replace", "0", "@/00001.png"},
       [](int n) { std::vector<Src> v{Replaced(1)}; for (int i = 1; i < n; ++i) v.push_back(Old(i)); return v; },
       "frame 0 replaced; "},
      {"replace at other offsets", {"--replace", "0", "@/00001.png", "--offset=7,-8"},
       [](int n) { std::vector<Src> v{Pixels(1, std::pair{7, -8})}; for (int i = 1; i < n; ++i) v.push_back(Old(i)); return v; },
       "frame 0 replaced; "},
      {"append", {"--append", "@/00000.png", "@/00001.png", "--offset", "-5,6"},
       [](int n) { std::vector<Src> v; for (int i = 0; i < n; ++i) v.push_back(Old(i));
                   v.push_back(Pixels(0, std::pair{-5, 6})); v.push_back(Pixels(1, std::pair{-5, 6})); return v; },
       " appended; "},
      {"insert", {"--insert", "1", "--count", "2"},
       [](int n) { std::vector<Src> v{Old(0), Blank(), Blank()}; for (int i = 1; i < n; ++i) v.push_back(Old(i)); return v; },
       "2 blank frames inserted at 1; "},
      {"delete", {"--delete", "1-2"},
       [](int n) { std::vector<Src> v{Old(0), Blank(), Blank()}; for (int i = 3; i < n; ++i) v.push_back(Old(i)); return v; },
       "frames 1 to 2 blanked; "},
      {"set an offset", {"--set-offset", "1", "-3,4"},
       [](int n) { std::vector<Src> v{Old(0), Old(1, std::pair{-3, 4})}; for (int i = 2; i < n; ++i) v.push_back(Old(i)); return v; },
       "frame 1 placed at (-3, 4); "},
      {"merge another library's frames", {"--from", "other", "--range", "0-1", "--at", "2"},
       [](int n) { std::vector<Src> v{Old(0), Old(1), Pixels(0), Pixels(1)}; for (int i = 4; i < n; ++i) v.push_back(Old(i)); return v; },
       "frames 0 to 1 of "},
  };
  for (const Fixture& f : fixtures_) {
    Make(f, "orig");
    const auto [j0, png0] = Export("orig/" + f.data, "e");
    const Json before = Info("orig/" + f.data);
    const int n = before["frame_count"].get<int>();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.name);
      stdfs::remove_all(dir_ / "w");
      Make(f, "w");
      Make(f, "o");
      std::vector<std::string> args = {"edit", "w/" + f.data};
      for (const std::string& a : c.args)
        args.push_back(a == "other" ? "o/" + f.data : a.starts_with("@") ? "e/" + f.data + a.substr(1) : a);
      RunResult r = Kit(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(Contains(r.err, "w/" + f.data + ": ")) << r.err;
      EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
      EXPECT_FALSE(Contains(r.err, "pixels")) << r.err;  // exact colours: nothing changed of them
      const Json after = Info("w/" + f.data);
      const auto [j1, png1] = Export("w/" + f.data, "e1");
      const std::vector<Src> want = c.expect(n);
      ASSERT_EQ(after["frame_count"], static_cast<int>(want.size()));
      for (const char* key : {"kind", "version"}) EXPECT_EQ(after[key], before[key]);
      for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        const Src& s = want[k];
        Json got = after["frames"][k];
        if (s.kind == Src::kBlank) {
          EXPECT_EQ(j1["frames"][k]["status"], "empty");
          EXPECT_EQ(got["width"], 0);
          EXPECT_EQ(png1.count(int(k)), 0u);
          continue;
        }
        const Json was = before["frames"][s.j];
        if (s.kind == Src::kOld) {
          Json expected = was;
          expected["index"] = k;
          if (s.at) expected["offset_x"] = s.at->first, expected["offset_y"] = s.at->second;
          EXPECT_EQ(got, expected);
        } else {
          EXPECT_EQ(got["width"], was["width"]);
          EXPECT_EQ(got["height"], was["height"]);
          // Placed where asked, or where the frame it replaces was.
          const Json& from = s.kind == Src::kReplaced ? before["frames"][k] : was;
          EXPECT_EQ(got["offset_x"], s.at ? Json(s.at->first) : from["offset_x"]);
          EXPECT_EQ(got["offset_y"], s.at ? Json(s.at->second) : from["offset_y"]);
        }
        if (png0.count(s.j)) {
          ASSERT_EQ(png1.count(int(k)), 1u);
          EXPECT_EQ(png1.at(int(k)), png0.at(s.j));
        } else {
          EXPECT_EQ(png1.count(int(k)), 0u);
        }
      }
      if (f.index.empty()) continue;
      // A pair: the old data file begins the new one, kept records where they were.
      const Bytes old_data = fixture::ReadBytes(dir_ / ("o/" + f.data)), new_data = fixture::ReadBytes(dir_ / ("w/" + f.data));
      const Bytes old_index = fixture::ReadBytes(dir_ / ("o/" + f.index)), new_index = fixture::ReadBytes(dir_ / ("w/" + f.index));
      ASSERT_GE(new_data.size(), old_data.size());
      for (size_t i = 0; i < old_data.size(); ++i) {
        if (i < 44 || i >= 48) {
          ASSERT_EQ(new_data[i], old_data[i]) << i;
        }
      }
      for (size_t k = 0; k < want.size(); ++k) {
        if (want[k].kind == Src::kOld && !want[k].at) {
          EXPECT_EQ(I32(new_index, 48 + 4 * k), I32(old_index, 48 + 4 * size_t(want[k].j))) << k;
        }
      }
    }
  }
}

// Inserting frames moves the version-3 frame table's actions that start at
// or after them, so that each still names its frames.
TEST_F(WriteTest, InsertingMovesTheFrameTableAlong) {
  fixture::CrystalLib lib = fixture::SampleLibrary();
  lib.frame_table = {fixture::FrameEntry{1, 0, 2, 0, 100, 0, 0, 0, 0, 0, 0},
                     fixture::FrameEntry{3, 4, 4, 0, 100, 5, 2, 0, 0, 0, 0}};
  WriteLib("v3.lib", lib);
  RunResult r = Kit({"edit", "v3.lib", "--insert", "3", "--count", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json table = Info("v3.lib")["frame_table"];
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0]["start"], 0);
  EXPECT_EQ(table[1]["start"], 6);
  EXPECT_EQ(table[1]["effect_start"], 7);
}

TEST_F(WriteTest, EditRefusesWhatItCannotDoAndLeavesTheLibraryAsItWas) {
  Make(fixtures_[1], ".");
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "items.wzl"}).status, 0);
  dir_.WriteText("bad.png", "not a png");
  // Partial alpha: a WZL frame holds none.
  fixture::CrystalLib soft;
  soft.frames = {fixture::SolidFrame(2, 2, 0, 0, 10, 20, 30, 128)};
  WriteLib("soft.lib", soft);
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "soft.lib"}).status, 0);
  const Bytes data = fixture::ReadBytes(dir_ / "items.wzl"), index = fixture::ReadBytes(dir_ / "items.wzx");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--replace", "99", "e/items.wzl/00000.png"}, 2, "items.wzl: no frame 99 (it has 8, 0 to 7)"},
      {{"--replace", "x", "e/items.wzl/00000.png"}, 2, "N is a frame, a number of 0 or more"},
      {{"--replace", "0", "missing.png"}, 2, "no file missing.png"},
      {{"--replace", "0", "bad.png"}, 1, "bad.png: png:"},
      {{"--replace", "0", "e/soft.lib/00000.png", "--exact"}, 1, "items.wzl: --exact: 4 pixels would change; nothing written"},
      {{"--delete", "3-8"}, 2, "items.wzl: no frame 8 (it has 8, 0 to 7)"},
      {{"--insert", "9"}, 2, "--insert 9 lies past its end"},
      {{"--set-offset", "7", "1,2"}, 2, "frame 7 is absent"},
      {{"--set-offset", "1", "1;2"}, 2, "offsets are X,Y"},
      {{"--from", "soft.lib", "--range", "0-3"}, 2, "soft.lib: no frame 3 (it has 1, 0 to 0)"},
      {{"--from", "soft.lib", "--at", "20"}, 2, "--at 20 lies past its end"},
      {{"--delete", "1", "--insert", "2"}, 2, "edit makes one change at a time"},
      {{}, 2, "edit makes one change at a time"},
      {{"--offset", "1,2", "--delete", "1"}, 2, "--offset goes with --replace or --append"},
      {{"--count", "3", "--delete", "1"}, 2, "--count goes with --insert"},
      {{"--mode", "15", "--delete", "1"}, 2, "--mode"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"edit", "items.wzl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = Kit(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_EQ(fixture::ReadBytes(dir_ / "items.wzl"), data);
    EXPECT_EQ(fixture::ReadBytes(dir_ / "items.wzx"), index);
  }
  RunResult r = Kit({"edit", "missing.wzl", "--delete", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "missing.wzl")) << r.err;
}

// ---- convert -----------------------------------------------------------------------

TEST_F(WriteTest, ConvertWritesEachFormatAndFoldersIntoFolders) {
  for (const Fixture& f : fixtures_) Make(f, "in");
  // One library into another format: as an export and a pack would.
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "in/items.wzl"}).status, 0);
  RunResult r = Kit({"pack", "e/items.wzl", "-o", "packed.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Kit({"convert", "in/items.wzl", "-o", "converted.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "converted.lib: 8 frames: 6 pictures, 0 placeholders, 2 empty, 0 absent; ")) << r.err;
  EXPECT_EQ(Export("packed.lib", "p").second, Export("converted.lib", "c").second);
  // A folder into a folder, each library in the format --format names.
  r = Kit({"convert", "in", "-o", "out", "--format", "wil"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "out"),
            (std::vector<std::string>{".spritekit.lock", "Mon2.wil", "Mon2.wix", "items.wil", "items.wix", "sample.wil",
                                      "sample.wix"}));
  EXPECT_TRUE(Contains(r.err, "spritekit: sample.wil: ")) << r.err;  // the shadow's alpha, said per library
  EXPECT_EQ(Info("out/items.wil")["frame_count"], 8);
  EXPECT_EQ(Info("out/items.wil")["frames"][7]["present"], false);  // absent stays absent
  // The refusals, before anything is written.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"convert", "in", "-o", "x"}, "-o x is a folder: --format lib, wzl or wil"},
      {{"convert", "in", "-o", "x.wzl"}, "-o x.wzl names one library"},
      {{"convert", "in/Mon2.WIL", "-o", "x.wzl", "--format", "lib"}, "name different formats"},
      {{"convert", "in", "in/items.wzl", "-o", "y", "--format", "wzl"}, "would both be written to y/items.wzl"},
      {{"convert", "in", "-o", "z", "--format", "png"}, "--format"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    r = Kit(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
  }
  EXPECT_FALSE(fixture::Exists(dir_ / "x"));
  EXPECT_FALSE(fixture::Exists(dir_ / "x.wzl"));
  EXPECT_FALSE(fixture::Exists(dir_ / "y"));
}

// ---- the mode chosen, the Crystal version ---------------------------------------

// Without --mode a frame indexed over a palette that WZL's 8-bit mode holds
// exactly (a WIL library on the game palette) is stored in mode 8, nothing
// changed; --mode still decides when given; a WIL library on another
// palette and a true-colour one get 16 bits as before. --crystal-version
// writes either version, which spritekit and spritedump read back as the
// other; pack keeps the version frames.json records unless it is given.
// A value no format takes, or a choice of another format, is refused.
TEST_F(WriteTest, ConvertChoosesTheLosslessModeAndEitherCrystalVersion) {
  for (const Fixture& f : fixtures_) Make(f, "in");
  fixture::WilLibrary game = MonsterLibrary(1);
  std::vector<uint8_t> palette;
  for (size_t i = 0; i < 256; ++i) {
    const image::RGBA16 v = zuncolor::GamePalette().rgba(i);
    palette.insert(palette.end(), {static_cast<uint8_t>(v.b >> 8), static_cast<uint8_t>(v.g >> 8),
                                   static_cast<uint8_t>(v.r >> 8), 0});
  }
  game.palette = palette;
  const fixture::WilFiles g = fixture::BuildWil(game);
  Write("in/game.wil", g.wil);
  Write("in/game.wix", g.wix);
  const Json game_info = Info("in/game.wil");
  const int64_t game_pixels = int64_t{game_info["pictures"]} + int64_t{game_info["placeholders"]};
  ASSERT_GT(game_pixels, 0);

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, int64_t> modes;  // frames by the mode chosen for them
    int64_t changed_frames;                 // frames whose pixels differ from the source's
  } cases[] = {
      {"a WIL library on the game palette: mode 8, lossless", {"in/game.wil", "-o", "game.wzl"},
       {{"8", game_pixels}}, 0},
      {"--mode 16 still wins", {"in/game.wil", "-o", "game16.wzl", "--mode", "16"}, {{"16", game_pixels}}, -1},
      {"--mode 24 too", {"in/game.wil", "-o", "game24.wzl", "--mode", "24"}, {{"24", game_pixels}}, 0},
      {"a WIL library on another palette: 16 bits", {"in/Mon2.WIL", "-o", "own.wzl"}, {{"16", 4}}, -1},
      {"a true-colour library: 16 bits", {"in/sample.lib", "-o", "sample.wzl"}, {{"16", 8}}, -1},
      {"no modes in a Crystal library", {"in/game.wil", "-o", "game.lib"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"convert", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json written = Json::parse(r.out)["libraries"][0];
    std::map<std::string, int64_t> modes;
    for (const auto& [bits, n] : written["modes"].items()) modes[bits] = n;
    EXPECT_EQ(modes, c.modes);
    if (c.changed_frames < 0) continue;
    // Lossless: every frame decodes to the source's pixels.
    EXPECT_EQ(Export(c.args[2], "x" + c.args[2]).second, Export(c.args[0], "src").second);
  }
  // The summary says the mode.
  RunResult r = Kit({"convert", "in/game.wil", "-o", "said.wzl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, " absent; " + std::to_string(game_pixels) + " frames in mode 8; ")) << r.err;
  EXPECT_EQ(Info("said.wzl")["frames"][0]["color_mode"], 3);

  // Either Crystal version, read back by both programs as the other.
  for (const char* from : {"in/game.wil", "in/sample.lib", "in/items.wzl"}) {
    SCOPED_TRACE(from);
    for (const char* v : {"2", "3"}) {
      r = Kit({"convert", from, "-o", std::string("v") + v + "/l.lib", "--crystal-version", v, "--force"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Info(std::string("v") + v + "/l.lib")["version"], std::stoi(v));
      const RunResult d = fixture::Run(SPRITEDUMP_BIN, {"l.lib"}, dir_ / (std::string("v") + v));
      EXPECT_EQ(d.status, 0) << d.err;
    }
    EXPECT_EQ(Export("v2/l.lib", "e2").second, Export("v3/l.lib", "e3").second);
    EXPECT_EQ(FilesUnder(dir_ / "v2/output"), FilesUnder(dir_ / "v3/output"));
    EXPECT_FALSE(FilesUnder(dir_ / "v3/output").empty());
  }

  // pack keeps the version frames.json records, unless told otherwise.
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "in/sample.lib"}).status, 0);
  const struct {
    std::vector<std::string> extra;
    int version;
  } packs[] = {{{}, 3}, {{"--crystal-version", "2"}, 2}, {{"--crystal-version", "3"}, 3}};
  for (const auto& p : packs) {
    std::vector<std::string> args = {"pack", "e/sample.lib", "-o", "packed.lib", "--force"};
    args.insert(args.end(), p.extra.begin(), p.extra.end());
    r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json info = Info("packed.lib");
    EXPECT_EQ(info["version"], p.version) << testing::PrintToString(p.extra);
  }
  // From another format the frames.json has no version: 2 unless given.
  ASSERT_EQ(Kit({"export", "-q", "-o", "e", "in/game.wil"}).status, 0);
  ASSERT_EQ(Kit({"pack", "e/game.wil", "-o", "p2.lib"}).status, 0);
  EXPECT_EQ(Info("p2.lib")["version"], 2);
  ASSERT_EQ(Kit({"pack", "e/game.wil", "-o", "p3.lib", "--crystal-version", "3"}).status, 0);
  EXPECT_EQ(Info("p3.lib")["version"], 3);

  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"convert", "in/game.wil", "-o", "bad.lib", "--crystal-version", "4"}, "--crystal-version: 4 is not one of 2, 3"},
      {{"convert", "in/game.wil", "-o", "bad.lib", "--crystal-version", "v3"}, "is not one of 2, 3"},
      {{"convert", "in/game.wil", "-o", "bad.wzl", "--crystal-version", "3"},
       "--crystal-version is a choice of Crystal libraries (.lib), and the library written is WZL"},
      {{"convert", "in", "-o", "bad", "--format", "wil", "--crystal-version", "2"}, "the library written is WIL"},
      {{"pack", "e/sample.lib", "-o", "bad.wil", "--crystal-version", "3"}, "the library written is WIL"},
      {{"pack", "e/sample.lib", "-o", "bad.lib", "--crystal-version", ""}, "is not one of 2, 3"},
      {{"convert", "in/game.wil", "-o", "bad.wzl", "--mode", "12"}, "--mode: 12 is not one of 16, 24, 8"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    r = Kit(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  for (const char* name : {"bad.lib", "bad.wzl", "bad.wil", "bad"}) EXPECT_FALSE(fixture::Exists(dir_ / name)) << name;
}

// ---- killed at random points ----------------------------------------------------

// An edit of a library of some megabytes killed (SIGKILL: no handler runs)
// right after each of the changes it makes to the file system, at the
// first and the last and at points between: the pair reads as before or as
// after, and both are seen.
TEST_F(WriteTest, AnEditKilledAtAnyPointLeavesThePairAsBeforeOrAsAfter) {
  // 300 raw 16-bit frames of 64 x 64: 2.4 MB to copy, sync and rename.
  fixture::WzlLibrary lib;
  for (int i = 0; i < 300; ++i) {
    Bytes px(64 * 64 * 2);
    for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>(k * 3 + i);
    lib.frames.push_back(fixture::ClientWzlFrame(5, 64, 64, px, false, int16_t(i), 0));
  }
  const fixture::WzlFiles files = fixture::BuildWzl(lib);
  const auto snapshot = [&]() {
    auto opened = library::Open(dir_ / "big.wzl", formats::Builtin());
    EXPECT_TRUE(opened.ok());
    std::vector<std::pair<int64_t, Bytes>> frames;
    if (!opened.ok()) return frames;
    for (int64_t i = 0; i < opened.value().lib->GetTotal(); ++i) {
      const library::LibImage* f = opened.value().lib->GetImage(i);
      Bytes rgba;
      if (f != nullptr && f->HasPixels()) {
        EXPECT_TRUE(library::DecodeRGBA(*f, rgba).ok());
      }
      frames.emplace_back(f ? f->GetOffsetX() : -1, std::move(rgba));
    }
    return frames;
  };
  const auto reset = [&] {
    dir_.Write("big.wzl", files.wzl);
    dir_.Write("big.wzx", files.wzx);
  };
  reset();
  const auto before = snapshot();
  ASSERT_EQ(Kit({"export", "-q", "--range", "7", "-o", "e", "big.wzl"}).status, 0);
  const std::vector<std::string> args = {"edit", "big.wzl", "--replace", "3", "e/big.wzl/00007.png", "-q"};
  ASSERT_EQ(Kit(args).status, 0);
  const auto after = snapshot();
  ASSERT_NE(before, after);

  int as_before = 0, as_after = 0;
  const auto kill_after = [&](int64_t n) {
    reset();
    const fixture::StoppedRun r = fixture::RunStoppedAfter(kBin, args, dir_.path(), n, SIGKILL);
    SCOPED_TRACE("killed after change " + std::to_string(n));
    if (!r.stopped) {
      EXPECT_EQ(r.result.status, 0) << r.result.err;
    }
    const auto now = snapshot();
    EXPECT_TRUE(now == before || now == after);
    as_before += now == before;
    as_after += now == after;
    return r.stopped;
  };
  const int64_t changes = fixture::VisitStopPoints(kill_after);
  ASSERT_GT(changes, 1);
  std::mt19937 random(12345);
  for (int k = 0; k < 12; ++k) kill_after(std::uniform_int_distribution<int64_t>(1, changes)(random));
  // Killed after its first change the edit had done nothing; after its last, everything.
  EXPECT_GT(as_before, 0);
  EXPECT_GT(as_after, 0);
}

}  // namespace
