// spritekit diff: two libraries compared frame by frame, run as the
// program on libraries the tests write; and the job in memory giving the
// pictures the command writes.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/diff.h"
#include "kit/output.h"
#include "kit/report.h"
#include "kit_test.h"
#include "zuncolor/palette.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

// Four frames of 6 x 5 with their own colours and offsets; pixels of the
// left column clear.
CrystalLib Base() {
  CrystalLib lib;
  for (int k = 0; k < 4; ++k)
    lib.frames.push_back(Frame(6, 5, static_cast<int16_t>(-3 - k), static_cast<int16_t>(-9 + k),
                               [k](size_t x, size_t y, uint8_t* p) {
                                 p[0] = static_cast<uint8_t>(40 * k + x), p[1] = static_cast<uint8_t>(20 + y);
                                 p[2] = static_cast<uint8_t>(200 - 10 * k), p[3] = x == 0 ? 0 : 255;
                               }));
  return lib;
}

class DiffTest : public KitTestBase {
 protected:
  void SetUp() override { WriteLib("a.lib", Base()); }
  // Runs diff of a.lib against a library made from Base() by `edit`.
  RunResult Against(void (*edit)(CrystalLib&), const std::vector<std::string>& flags = {}) {
    CrystalLib b = Base();
    edit(b);
    WriteLib("b.lib", b);
    std::vector<std::string> args = {"diff", "a.lib", "b.lib"};
    args.insert(args.end(), flags.begin(), flags.end());
    return Kit(args);
  }
};

// Each case: an edit of the second library, and the frames and kinds diff
// must find, with a row of its table.
TEST_F(DiffTest, FindsExactlyTheFramesThatDiffer) {
  struct Case {
    const char* name;
    void (*edit)(CrystalLib&);
    std::map<int64_t, std::vector<std::string>> frames;  // index -> kinds
    std::string row;  // a line of the table
  };
  const Case cases[] = {
      {"the same library", [](CrystalLib&) {}, {}, ""},
      {"an edited offset", [](CrystalLib& l) { l.frames[2].offset_x = 7; }, {{2, {"offset"}}},
       "      2  offset     -5,-7  7,-7\n"},
      {"a replaced frame", [](CrystalLib& l) { l.frames[1] = fixture::SolidFrame(6, 5, -4, -8, 1, 2, 3, 255); },
       {{1, {"pixels"}}}, "      1  pixels     30 of 30 differ, colour  largest difference 255\n"},
      {"a frame of another size", [](CrystalLib& l) { l.frames[0] = fixture::SolidFrame(4, 5, -3, -9, 1, 2, 3, 255); },
       {{0, {"size"}}}, "      0  size       6x5  4x5\n"},
      {"frames only in B", [](CrystalLib& l) { l.frames.push_back(l.frames[0]), l.frames.push_back(l.frames[1]); },
       {{4, {"only_b"}}, {5, {"only_b"}}}, "      4  only in B  -  pixels 6x5 at -3,-9\n"},
      {"a frame only in A", [](CrystalLib& l) { l.frames.pop_back(); }, {{3, {"only_a"}}}, ""},
      {"an alpha-only change",
       [](CrystalLib& l) {
         for (size_t p = 3; p < l.frames[3].bgra.size(); p += 4)
           if (l.frames[3].bgra[p] == 255) l.frames[3].bgra[p] = 128;
       },
       {{3, {"pixels"}}}, "      3  pixels     25 of 30 differ, alpha only  largest difference 127\n"},
      {"an emptied frame", [](CrystalLib& l) { l.frames[1] = fixture::SolidFrame(0, 0, 0, 0, 0, 0, 0, 0); },
       {{1, {"state", "size", "offset"}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult text = Against(c.edit);
    EXPECT_EQ(text.status, c.frames.empty() ? 0 : 1);
    EXPECT_EQ(text.err, "");
    if (!c.row.empty()) {
      EXPECT_TRUE(Contains(text.out, c.row)) << text.out;
    }
    const std::string last = text.out.substr(text.out.rfind('\n', text.out.size() - 2) + 1);
    if (c.frames.empty()) {
      EXPECT_EQ(text.out, "a.lib and b.lib are equal: 4 frames compared\n");
    } else {
      EXPECT_EQ(last.rfind("a.lib and b.lib differ in " + std::to_string(c.frames.size()) + " of ", 0), 0u) << last;
    }

    const RunResult json = Against(c.edit, {"--json"});
    EXPECT_EQ(json.status, text.status);
    const Json doc = Json::parse(json.out);
    std::map<int64_t, std::vector<std::string>> found;
    for (const Json& f : doc["frames"]) found[f["index"].get<int64_t>()] = f["kinds"].get<std::vector<std::string>>();
    EXPECT_EQ(found, c.frames);
    EXPECT_EQ(doc["equal"], c.frames.empty());
    EXPECT_EQ(doc["differing"], c.frames.size());
  }
}

TEST_F(DiffTest, PixelCountsAndJsonKeys) {
  const RunResult r = Against([](CrystalLib& l) {
    l.frames[3].bgra[4 * 7 + 3] = 200;                   // one pixel's alpha
    l.frames[3].bgra[4 * 8 + 1] ^= 0x10;                 // one pixel's green
    l.frames[3].bgra[4 * 6 + 0] = 99;                    // a clear pixel's colour: not seen
  }, {"--json"});
  ASSERT_EQ(r.status, 1) << r.err;
  const Json doc = Json::parse(r.out);
  for (const char* key : {"command", "status", "a", "b", "range", "equal", "compared", "differing", "only_a", "only_b",
                          "kinds", "stored_differently", "storage_compared", "damaged_both", "frames", "images",
                          "problems"})
    EXPECT_TRUE(doc.contains(key)) << key;
  EXPECT_EQ(doc["command"], "diff");
  EXPECT_EQ(doc["a"]["library"], "a.lib");
  EXPECT_EQ(doc["a"]["frames"], 4);
  ASSERT_EQ(doc["frames"].size(), 1u);
  const Json& f = doc["frames"][0];
  EXPECT_EQ(f["pixels"], Json({{"differing", 2}, {"colour", 1}, {"alpha", 1}, {"max_channel", 55}, {"alpha_only", false}}));
  EXPECT_EQ(f["a"]["width"], 6);
  EXPECT_EQ(f["b"]["offset_y"], -6);
}

TEST_F(DiffTest, RangeLimitsTheFramesCompared) {
  const auto edit = [](CrystalLib& l) {
    l.frames[0].offset_x = 50;
    l.frames[3].offset_x = 50;
  };
  struct Case {
    const char* range;
    int status;
    int64_t compared;
  };
  for (const Case& c : {Case{"1-2", 0, 2}, Case{"3-", 1, 1}, Case{"0", 1, 1}}) {
    const RunResult r = Against(edit, {"--range", c.range, "--json"});
    EXPECT_EQ(r.status, c.status) << c.range << r.err;
    const Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["compared"], c.compared) << c.range;
    EXPECT_EQ(doc["range"], c.range);
  }
}

// A monster library on the game's palette, as the client's are, converted
// into each other format: the same pixels, stored otherwise. Into 16-bit
// WZL frames (--mode 16) the colours change as RGB565 holds them, and
// nothing else does.
TEST_F(DiffTest, AConvertedLibraryIsEqualInPixels) {
  fixture::WilLibrary mon = MonsterLibrary(1);
  std::vector<uint8_t> palette;
  for (size_t i = 0; i < 256; ++i) {
    const image::RGBA16 v = zuncolor::GamePalette().rgba(i);
    palette.insert(palette.end(), {static_cast<uint8_t>(v.b >> 8), static_cast<uint8_t>(v.g >> 8),
                                   static_cast<uint8_t>(v.r >> 8), 0});
  }
  mon.palette = palette;
  WriteWil("Mon1", mon);
  for (const char* to : {"Mon1.wzl", "Mon1.lib", "Copy.wil"}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(Kit({"convert", "Mon1.wil", "-o", to, "-q"}).status, 0);
    const RunResult r = Kit({"diff", "Mon1.wil", to});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(std::string("Mon1.wil and ") + to + " are equal: 280 frames compared", 0), 0u) << r.out;
    const RunResult s = Kit({"diff", "Mon1.wil", to, "--storage", "--json"});
    const Json doc = Json::parse(s.out);
    EXPECT_EQ(doc["kinds"]["storage"], doc["differing"]);
    EXPECT_EQ(doc["kinds"]["pixels"], 0);
    EXPECT_EQ(doc["differing"], doc["stored_differently"]);
    EXPECT_EQ(s.status, doc["differing"] == 0 ? 0 : 1);
  }
  EXPECT_TRUE(Contains(Kit({"diff", "Mon1.wil", "Mon1.lib"}).out, " stored differently (--storage counts them)\n"));

  ASSERT_EQ(Kit({"convert", "Mon1.wil", "-o", "Mon16.wzl", "--mode", "16", "-q"}).status, 0);
  const RunResult r = Kit({"diff", "Mon1.wil", "Mon16.wzl", "--json"});
  EXPECT_EQ(r.status, 1);
  const Json doc = Json::parse(r.out);
  EXPECT_GT(doc["kinds"]["pixels"].get<int>(), 0);
  EXPECT_EQ(doc["kinds"]["pixels"], doc["differing"]);
  for (const Json& f : doc["frames"]) {
    EXPECT_EQ(f["kinds"], Json({"pixels"}));
    EXPECT_EQ(f["pixels"]["alpha"], 0);
    EXPECT_LE(f["pixels"]["max_channel"].get<int>(), 4);  // RGB565 rounds to the nearest of 32 or 64 levels
  }
}

TEST_F(DiffTest, ADamagedFrameOnOneSide) {
  const RunResult r = Against([](CrystalLib& l) { l.frames[2].stored = std::vector<uint8_t>(10, 0xAB); }, {"--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["frames"].size(), 1u);
  EXPECT_EQ(doc["frames"][0]["index"], 2);
  EXPECT_EQ(doc["frames"][0]["kinds"], Json({"state"}));
  EXPECT_EQ(doc["frames"][0]["a"]["state"], "pixels");
  EXPECT_EQ(doc["frames"][0]["b"]["state"], "damaged");
}

// The pictures: A, B and their difference side by side, as decoded.
TEST_F(DiffTest, PicturesShowBothSidesAndTheirDifference) {
  const RunResult r = Against(
      [](CrystalLib& l) {
        l.frames[1].bgra[4 * 9 + 2] = 0;    // pixel (3, 1): colour
        l.frames[1].bgra[4 * 10 + 3] = 9;   // pixel (4, 1): alpha
        l.frames[2].offset_y = 40;          // offset alone: a picture too
      },
      {"--images", "pics"});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(fixture::ListFiles(dir_ / "pics"), (std::vector<std::string>{".spritekit.lock", "00001.png", "00002.png"}));
  const fixture::Picture p = fixture::DecodePNG(dir_ / "pics/00001.png");
  ASSERT_EQ(p.width, 3 * 6 + 2 * 2);
  ASSERT_EQ(p.height, 5);
  const std::vector<uint8_t> px = fixture::StraightRGBA(p);
  const auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * p.width + x) * 4;
    return std::vector<uint8_t>(px.begin() + i, px.begin() + i + 4);
  };
  const std::vector<uint8_t> a = Rgba(Base().frames[1]);
  CrystalLib edited = Base();
  edited.frames[1].bgra[4 * 9 + 2] = 0;
  edited.frames[1].bgra[4 * 10 + 3] = 9;
  const std::vector<uint8_t> b = Rgba(edited.frames[1]);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      const size_t i = (size_t(y) * 6 + x) * 4;
      EXPECT_EQ(at(x, y), std::vector<uint8_t>(a.begin() + i, a.begin() + i + 4)) << x << "," << y;
      EXPECT_EQ(at(8 + x, y), std::vector<uint8_t>(b.begin() + i, b.begin() + i + 4)) << x << "," << y;
    }
  EXPECT_EQ(at(16 + 3, 1), (std::vector<uint8_t>{255, 0, 255, 255}));  // colour
  EXPECT_EQ(at(16 + 4, 1), (std::vector<uint8_t>{0, 255, 255, 255}));  // alpha alone
  EXPECT_EQ(at(16 + 0, 1)[3], 0);                                      // clear in both
  EXPECT_EQ(at(16 + 2, 2)[3], 64);                                     // equal
  EXPECT_EQ(at(6, 0)[3], 0);                                           // the gap

  // A second run shows its own differences alone.
  const RunResult again = Against([](CrystalLib& l) { l.frames[3].offset_y = 1; }, {"--images", "pics"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(fixture::ListFiles(dir_ / "pics"), (std::vector<std::string>{".spritekit.lock", "00003.png"}));
}

TEST_F(DiffTest, TroubleIsStatusTwo) {
  WriteLib("b.lib", Base());
  Write("file", {1, 2, 3});
  struct Case {
    std::vector<std::string> args;
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      {{"diff", "a.lib"}, "diff needs LIB"},
      {{"diff", "a.lib", "b.lib", "c.lib"}, ""},
      {{"diff", "a.lib", "missing.lib"}, "missing.lib"},
      {{"diff", "a.lib", "file"}, "spritekit: file"},
      {{"diff", "a.lib", "."}, "not folders"},
      {{"diff", "a.lib", "b.lib", "--range", "9-"}, "spritekit: "},
      {{"diff", "a.lib", "b.lib", "--range", "x"}, "--range"},
      {{"diff", "a.lib", "b.lib", "--images", "file"}, "file is a file, not a folder"},
  };
  for (const Case& c : cases) {
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
  }
}

// The job in memory writes the pictures the command writes on disk.
TEST_F(DiffTest, TheJobInMemoryMakesThePicturesOfTheCommand) {
  CrystalLib b = Base();
  b.frames[0].bgra[5] = 1;
  b.frames[2] = fixture::SolidFrame(3, 7, 0, 0, 9, 9, 9, 255);
  b.frames.push_back(b.frames[1]);
  WriteLib("b.lib", b);
  const RunResult r = Kit({"diff", "a.lib", "b.lib", "--images", "pics"});
  ASSERT_EQ(r.status, 1) << r.err;

  kit::DiffOptions o;
  o.a = dir_ / "a.lib";
  o.b = dir_ / "b.lib";
  o.images = "pics";
  kit::MemoryOutput memory;
  kit::Recorder said;
  const kit::JobResult job = kit::Diff(o, said, memory);
  EXPECT_EQ(job.status, kit::kDiffer);
  EXPECT_TRUE(said.Problems().empty());
  std::map<std::string, std::vector<uint8_t>> in_memory, on_disk = FilesUnder(dir_ / "pics");
  on_disk.erase(".spritekit.lock");
  for (const auto& [path, bytes] : memory.files())
    in_memory[path.substr(std::string("pics/").size())] = std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(in_memory.size(), 3u);
  EXPECT_EQ(in_memory, on_disk);
}

// A diff asked to stop leaves none of its pictures.
TEST_F(DiffTest, ACancelledDiffLeavesNoPictures) {
  class StopAtFirstStep final : public kit::Reporter {
   public:
    StopAtFirstStep() { SetCancel(&cancel_); }
    void Problem(std::string_view text) override { Keep(text); }
    void Info(std::string_view) override {}
    void Start(std::string, int64_t) override {}
    void Step(int64_t) override { cancel_.Request(); }
    void Finish() override {}
    void SetOverall(std::string, int64_t, int64_t) override {}

   private:
    kit::Cancel cancel_;
  };
  CrystalLib b = Base();
  for (CrystalFrame& f : b.frames) f.offset_x = 99;
  WriteLib("b.lib", b);
  kit::DiffOptions o;
  o.a = dir_ / "a.lib";
  o.b = dir_ / "b.lib";
  o.images = "pics";
  kit::MemoryOutput memory;
  StopAtFirstStep reporter;
  EXPECT_EQ(kit::Diff(o, reporter, memory).status, kit::kCancelled);
  EXPECT_TRUE(memory.files().empty());
  EXPECT_EQ(memory.What("pics"), kit::Entry::kNone);
}

}  // namespace
