// Output names as the user gives them: anim's extension is its format, a
// folder is asked for by its name, `-o -` and `--data -` go to standard
// output, a sheet's pages and documents are named by -o, --data and {n},
// and nothing is written when a name is refused. --json on sheet and anim
// agrees with what is on disk.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;

// Every file under `root`, relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> names;
  if (!stdfs::exists(root)) return names;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) names.insert(stdfs::relative(e.path(), root).generic_string());
  return names;
}

std::string Head(const std::vector<uint8_t>& bytes, size_t n) {
  return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

class KitNames : public KitTestBase {
 protected:
  // Twelve frames of different sizes and offsets, and a Mon1-like monster
  // for the directions.
  void SetUp() override {
    CrystalLib lib;
    for (int i = 0; i < 12; ++i)
      lib.frames.push_back(fixture::SolidFrame(10 + 3 * i, 8 + 2 * i, static_cast<int16_t>(-i), static_cast<int16_t>(-2 * i),
                                               static_cast<uint8_t>(20 * i), 40, 200, 255));
    WriteLib("a.lib", lib);
    WriteWil("mon", MonsterLibrary(1));
    stdfs::create_directories(dir_ / "here");
  }

  std::set<std::string> Files(const std::string& sub = "") { return FilesUnder(dir_ / sub); }
};

TEST_F(KitNames, AnAnimationIsWrittenUnderTheNameGivenInTheFormatItsExtensionSays) {
  const std::set<std::string> before = Files();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;                  // a part of standard error
    std::vector<std::string> made;    // files it writes, with the magic each begins with
    std::vector<std::string> magic;
  } cases[] = {
      {{"-o", "a.GIF"}, 0, "a.GIF: 12 frames", {"a.GIF"}, {"GIF89a"}},
      {{"-o", "b.apng"}, 0, "b.apng: 12 frames", {"b.apng"}, {"\x89PNG"}},
      {{"-o", "c.Png"}, 0, "c.Png: 12 frames", {"c.Png"}, {"\x89PNG"}},
      {{"-o", "d.webp", "--format", "webp"}, 0, "d.webp: 12 frames", {"d.webp"}, {"RIFF"}},
      {{"-o", "e.mp4"}, 2, "-o e.mp4: the name's extension chooses the format", {}, {}},
      {{"-o", "noextension"}, 2, "the name's extension chooses the format", {}, {}},
      {{"-o", "f.gif", "--format", "webp"}, 2, "-o f.gif names gif but --format is webp", {}, {}},
      {{"-o", "here"}, 2, "-o here is a folder; it names the animation's file", {}, {}},
      {{"-o", "g/"}, 2, "-o g/ is a folder", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"anim", "a.lib"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Kit(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    for (size_t i = 0; i < c.made.size(); ++i)
      EXPECT_EQ(Head(fixture::ReadBytes(dir_ / c.made[i]), c.magic[i].size()), c.magic[i]);
  }
  // Exactly the files named, under their names as given (case kept).
  std::set<std::string> made = Files();
  for (const std::string& f : before) made.erase(f);
  EXPECT_EQ(made, (std::set<std::string>{"a.GIF", "b.apng", "c.Png", "d.webp"}));
}

TEST_F(KitNames, DirectionsGoIntoAFolderOnlyWhenTheNameIsOne) {
  const std::vector<std::string> walk = {"--naming", "walk:8:6:8", "--range", "64-127"};
  auto anim = [&](const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"anim", "-q", "mon.wil", "-o", out};
    args.insert(args.end(), walk.begin(), walk.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return Kit(args);
  };
  RunResult r = anim("walk.png");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "one animation per direction, into a folder: -o walk.png/ (with its slash) names it"))
      << r.err;
  EXPECT_FALSE(stdfs::exists(dir_ / "walk.png"));
  r = anim("-");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "-o - writes one animation")) << r.err;
  EXPECT_TRUE(r.out.empty());

  // A trailing slash, or a folder that is there: the folder's format from --format.
  ASSERT_EQ(anim("walk/").status, 0);
  ASSERT_EQ(anim("here", {"--format", "gif"}).status, 0);
  std::set<std::string> pngs, gifs;
  for (int d = 0; d < 8; ++d) pngs.insert("walk_" + std::to_string(d) + ".png"), gifs.insert("walk_" + std::to_string(d) + ".gif");
  EXPECT_EQ(Files("walk"), pngs);
  EXPECT_EQ(Files("here"), gifs);
}

TEST_F(KitNames, DashWritesTheOneAnimationToStandardOutput) {
  for (const std::string format : {"apng", "webp", "gif"}) {
    SCOPED_TRACE(format);
    const std::string file = format == "apng" ? "x.png" : "x." + format;
    ASSERT_EQ(Kit({"anim", "-q", "a.lib", "--range", "2-9", "-o", file}).status, 0);
    const RunResult r = Kit({"anim", "a.lib", "--range", "2-9", "--format", format, "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "standard output: 8 frames of")) << r.err;
    const std::vector<uint8_t> bytes = fixture::ReadBytes(dir_ / file);
    EXPECT_TRUE(r.out == std::string(bytes.begin(), bytes.end())) << "standard output differs from " << file;
  }
  EXPECT_FALSE(stdfs::exists(dir_ / "-"));
  const RunResult r = Kit({"anim", "a.lib", "--json", "-o", "-"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "-o - and --json both write to standard output")) << r.err;
}

TEST_F(KitNames, ASheetIsNamedByItsPageItsDataAndItsPagePattern) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::set<std::string> made;  // every file the case adds
  } cases[] = {
      {{"-o", "s.json"}, 2, "-o s.json: the pages of a sheet are PNG", {}},
      {{"-o", "-"}, 2, "-o -: a sheet is pages and a document", {}},
      {{"-o", "t.png", "--data", "t.tres"}, 2, "--data t.tres names a .tres document; --format json-hash writes .json", {}},
      {{"-o", "t.png", "--data", "t.json", "--format", "godot4"}, 2, "--format godot4 writes .tres", {}},
      {{"-o", "t.png", "--data", "t-{n}.tres", "--format", "godot3"}, 2, "writes one document for every page", {}},
      {{"-o", "t.png", "--data", "here"}, 2, "--data here is a folder", {}},
      {{"-o", "b.PNG"}, 0, "b.PNG: 12 frames", {"b.PNG", "b.json"}},
      {{"-o", "c.png", "--data", "meta/c-data.json"}, 0, "", {"c.png", "meta/c-data.json"}},
      {{"-o", "m-{n}.png", "--max-size", "64"}, 0, "", {}},  // pages counted below
  };
  for (const Case& c : cases) {
    const std::set<std::string> before = Files();
    std::vector<std::string> args = {"sheet", "a.lib"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Kit(args);
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    std::set<std::string> made = Files();
    for (const std::string& f : before) made.erase(f);
    if (c.args[1] != "m-{n}.png") {
      EXPECT_EQ(made, c.made);
      continue;
    }
    // {n} numbers every page from 0, each with its document, and each
    // document names its own page and the others' documents.
    ASSERT_GE(made.size(), 4u);
    const size_t pages = made.size() / 2;
    for (size_t p = 0; p < pages; ++p) {
      const std::string n = std::to_string(p);
      ASSERT_TRUE(made.count("m-" + n + ".png") && made.count("m-" + n + ".json")) << n;
      const Json doc = ReadJson(dir_ / ("m-" + n + ".json"));
      EXPECT_EQ(doc["meta"]["image"], "m-" + n + ".png");
      for (const Json& other : doc["meta"]["related_multi_packs"])
        EXPECT_TRUE(made.count(other.get<std::string>())) << other;
    }
  }
  // A document in another folder refers to its page from there.
  EXPECT_EQ(ReadJson(dir_ / "meta/c-data.json")["meta"]["image"], "../c.png");
}

TEST_F(KitNames, OneDocumentForEveryPageIsNamedWithoutThePageNumber) {
  ASSERT_EQ(Kit({"sheet", "-q", "a.lib", "--max-size", "64", "--format", "phaser", "-o", "pages/p_{n}.png"}).status, 0);
  const Json doc = ReadJson(dir_ / "pages/p.json");
  ASSERT_GE(doc["textures"].size(), 2u);
  for (size_t p = 0; p < doc["textures"].size(); ++p)
    EXPECT_EQ(doc["textures"][p]["image"], "p_" + std::to_string(p) + ".png");
  ASSERT_EQ(Kit({"sheet", "-q", "a.lib", "--max-size", "64", "--format", "godot3", "-o", "g-{n}.png",
                 "--data", "godot/walk.tres"})
                .status,
            0);
  const std::string tres = ReadText(dir_ / "godot/walk.tres");
  EXPECT_TRUE(Contains(tres, "path=\"../g-0.png\"")) << tres.substr(0, 400);
  EXPECT_TRUE(Contains(tres, "path=\"../g-1.png\"")) << tres.substr(0, 400);
}

TEST_F(KitNames, DataDashSendsTheOneDocumentToStandardOutput) {
  ASSERT_EQ(Kit({"sheet", "-q", "a.lib", "-o", "s.png"}).status, 0);
  const std::string file = ReadText(dir_ / "s.json");
  const RunResult r = Kit({"sheet", "-q", "a.lib", "-o", "s.png", "--data", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, file);
  EXPECT_EQ(Files(), (std::set<std::string>{"a.lib", "mon.wil", "mon.wix", "s.png", "s.json"}));

  // Several pages would be several documents: refused before a page is written.
  const RunResult many = Kit({"sheet", "a.lib", "--max-size", "64", "-o", "many.png", "--data", "-"});
  EXPECT_EQ(many.status, 2);
  EXPECT_TRUE(Contains(many.err, "--data -: the sheet takes")) << many.err;
  EXPECT_TRUE(many.out.empty());
  EXPECT_FALSE(stdfs::exists(dir_ / "many.png"));
  // A format of one document for every page takes any number of them.
  const RunResult one = Kit({"sheet", "-q", "a.lib", "--max-size", "64", "--format", "libgdx", "-o", "g.png", "--data", "-"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(Contains(one.out, "g.png\n") && Contains(one.out, "g-1.png\n")) << one.out;
}

TEST_F(KitNames, JsonSaysWhatSheetAndAnimWrote) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sheet", "--json", "-q", "a.lib", "--max-size", "64", "-o", "j/s.png"},
        std::vector<std::string>{"anim", "--json", "-q", "mon.wil", "--naming", "walk:8:6:8", "--range", "64-127", "-o",
                                 "j/walk/"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = Kit(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = Json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["command"], args[0]);
    EXPECT_EQ(doc["status"], 0);
    EXPECT_EQ(doc["problems"].size(), 0u);
    // Every file named is there with its size, and every file there is named.
    std::set<std::string> named;
    for (const char* key : {"pages", "documents", "files"})
      for (const Json& f : doc.value(key, Json::array())) {
        const std::string path = f["path"];
        named.insert(path);
        ASSERT_TRUE(stdfs::exists(dir_ / path)) << path;
        EXPECT_EQ(f["bytes"], stdfs::file_size(dir_ / path)) << path;
      }
    std::set<std::string> there;
    for (const std::string& f : Files("j")) there.insert("j/" + f);
    EXPECT_EQ(named, there);
    if (args[0] == "sheet") {
      EXPECT_EQ(doc["frames"], 12);
      EXPECT_EQ(doc["pages"].size(), doc["documents"].size());
    } else {
      ASSERT_EQ(doc["animations"].size(), 8u);
      EXPECT_EQ(doc["animations"][0]["frames"], 6);
      EXPECT_EQ(doc["animations"][0]["format"], "apng");
    }
    stdfs::remove_all(dir_ / "j");
  }
}

}  // namespace
