// The jobs of lib/kit run in the test's own process, writing into memory,
// make byte for byte what the commands write to disk; and a job cancelled
// half way leaves nothing in its output.
// GCC 12 warns that assigning a short literal to a std::string inside the
// cases' lambdas may overlap (-Wrestrict, a known false positive of its
// inlining of char_traits::copy); nothing here copies overlapping bytes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "jobs.h"
#include "kit/animate.h"
#include "kit/convert.h"
#include "kit/edit.h"
#include "kit/export.h"
#include "kit/info.h"
#include "kit/make_sheet.h"
#include "kit/map_info.h"
#include "kit/map_render.h"
#include "kit/output.h"
#include "kit/pack.h"
#include "kit/report.h"
#include "kit_test.h"
#include "map_fixture.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
using Files = std::map<std::string, std::vector<uint8_t>>;

// The files of a memory output under `root`, by their paths relative to it.
Files FilesOf(const kit::MemoryOutput& out, const std::string& root) {
  Files files;
  for (const auto& [path, bytes] : out.files())
    if (path.rfind(root + "/", 0) == 0)
      files[path.substr(root.size() + 1)] = std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
  return files;
}

// Files on disk as a job's output compares with them: without the lock
// files of the folders written into, which only a disk has.
Files OnDisk(const std::string& root) {
  Files files = FilesUnder(root);
  std::erase_if(files, [](const auto& f) {
    return f.first == ".spritekit.lock" || f.first.ends_with("/.spritekit.lock");
  });
  return files;
}

// A reporter that asks its job to stop at the `at`-th step of progress.
class StopAt final : public kit::Reporter {
 public:
  explicit StopAt(int64_t at) : at_(at) { SetCancel(&cancel_); }
  void Problem(std::string_view text) override { Keep(text); }
  void Info(std::string_view) override {}
  void Start(std::string, int64_t) override {}
  void Step(int64_t) override {
    if (++steps_ == at_) cancel_.Request();
  }
  void Finish() override {}
  void SetOverall(std::string, int64_t, int64_t) override {}
  int64_t steps() const { return steps_; }

 private:
  kit::Cancel cancel_;
  int64_t at_, steps_ = 0;
};

class JobsTest : public KitTestBase {
 protected:
  void SetUp() override {
    WriteLib("in/a.lib", fixture::SampleLibrary());
    WriteWil("in/Mon", MonsterLibrary(1));
  }
  std::string In() const { return dir_ / "in"; }

  // Runs a job into memory and expects its files under out/ to be those
  // the command wrote there.
  kit::JobResult SameAsOnDisk(const std::function<kit::JobResult(kit::Reporter&, kit::Output&)>& job) {
    kit::MemoryOutput memory;
    kit::Recorder said;
    kit::JobResult r = job(said, memory);
    EXPECT_EQ(r.status, kit::kOk) << testing::PrintToString(said.Problems());
    const Files disk = OnDisk(dir_ / "out");
    EXPECT_FALSE(disk.empty());
    EXPECT_EQ(FilesOf(memory, "out"), disk);
    return r;
  }
};

TEST_F(JobsTest, ExportInMemoryIsWhatTheCommandWrites) {
  struct Case {
    std::vector<std::string> flags;
    void (*set)(kit::ExportOptions&);
  };
  const Case cases[] = {
      {{}, [](kit::ExportOptions&) {}},
      {{"--placements", "--range", "3-40"},
       [](kit::ExportOptions& o) {
         o.placements = true;
         o.select.range = "3-40";
       }},
      {{"--compression", "fast"}, [](kit::ExportOptions& o) { o.compression = codec::Compression::kFast; }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "out");
    std::vector<std::string> args = {"export", In(), "-o", "out"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult ran = Kit(args);
    ASSERT_EQ(ran.status, 0) << ran.err;

    kit::ExportOptions o;
    o.inputs = {In()};
    o.output = "out";
    o.action_name = spritekit::ActionName;
    c.set(o);
    kit::MemoryOutput memory;
    kit::Recorder said;
    const kit::JobResult r = kit::Export(o, said, memory);
    EXPECT_EQ(r.status, kit::kOk);
    EXPECT_TRUE(said.Problems().empty());
    const Files disk = OnDisk(dir_ / "out");
    ASSERT_FALSE(disk.empty());
    EXPECT_EQ(FilesOf(memory, "out"), disk) << testing::PrintToString(c.flags);
    EXPECT_EQ(r.document["libraries"].size(), 2u);
  }
}

// What a job writes to standard output ("-"), as text.
std::string StdoutOf(const kit::MemoryOutput& out) {
  const auto it = out.files().find("-");
  return it == out.files().end() ? std::string() : std::string(it->second.str());
}

TEST_F(JobsTest, InfoInMemoryIsWhatTheCommandPrints) {
  struct Case {
    std::vector<std::string> flags;
    void (*set)(kit::InfoOptions&);
  };
  const Case cases[] = {
      {{}, [](kit::InfoOptions&) {}},
      {{"--json", "--range", "2-9"},
       [](kit::InfoOptions& o) {
         o.json = true;
         o.layout.select.range = "2-9";
       }},
      {{"--summary"}, [](kit::InfoOptions& o) { o.summary = true; }},
      {{"--preset", "monster"}, [](kit::InfoOptions& o) { o.layout.preset = "monster"; }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"info", In() + "/Mon.wil", In() + "/a.lib"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult ran = Kit(args);

    kit::InfoOptions o;
    o.inputs = {In() + "/Mon.wil", In() + "/a.lib"};
    o.action_name = spritekit::ActionName;
    o.layout.action_name = spritekit::ActionName;
    c.set(o);
    kit::MemoryOutput memory;
    kit::Recorder said;
    const kit::JobResult r = kit::Info(o, said, memory);
    ASSERT_FALSE(ran.out.empty()) << testing::PrintToString(c.flags);
    EXPECT_EQ(StdoutOf(memory), ran.out) << testing::PrintToString(c.flags);
    EXPECT_EQ(r.status, ran.status) << testing::PrintToString(c.flags);
  }
}

TEST_F(JobsTest, SheetInMemoryIsWhatTheCommandWrites) {
  struct Case {
    std::vector<std::string> flags;
    void (*set)(kit::SheetOptions&);
  };
  const Case cases[] = {
      {{}, [](kit::SheetOptions&) {}},
      {{"--preset", "monster", "--format", "phaser", "--max-size", "64"},
       [](kit::SheetOptions& o) {
         o.frames.preset = "monster";
         o.format = "phaser";
         o.max_size = 64;
       }},
      {{"--range", "0-30", "--format", "godot4", "--padding", "2", "--scale", "2"},
       [](kit::SheetOptions& o) {
         o.frames.select.range = "0-30";
         o.format = "godot4";
         o.padding = 2;
         o.scale = 2;
       }},
      {{"--layer", "LAYER:0", "--range", "0-15", "--data", "-"},
       [](kit::SheetOptions& o) {
         o.frames.layers = {"LAYER:0"};
         o.frames.select.range = "0-15";
         o.data = "-";
       }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "out");
    std::vector<std::string> args = {"sheet", In() + "/Mon.wil", "-o", "out/mon.png"};
    for (const std::string& f : c.flags) args.push_back(f == "LAYER:0" ? In() + "/Mon.wil:0" : f);
    const RunResult ran = Kit(args);
    ASSERT_EQ(ran.status, 0) << ran.err;

    kit::SheetOptions o;
    o.library = In() + "/Mon.wil";
    o.output = "out/mon.png";
    o.frames.action_name = spritekit::ActionName;
    c.set(o);
    for (std::string& l : o.frames.layers) l = In() + "/Mon.wil:0";
    kit::MemoryOutput memory;
    kit::Recorder said;
    const kit::JobResult r = kit::MakeSheet(o, said, memory);
    EXPECT_EQ(r.status, kit::kOk);
    const Files disk = OnDisk(dir_ / "out");
    ASSERT_FALSE(disk.empty());
    EXPECT_EQ(FilesOf(memory, "out"), disk) << testing::PrintToString(c.flags);
    EXPECT_EQ(StdoutOf(memory), ran.out) << testing::PrintToString(c.flags);
  }
}

TEST_F(JobsTest, AnimInMemoryIsWhatTheCommandWrites) {
  struct Case {
    std::vector<std::string> args;
    void (*set)(kit::AnimOptions&);
  };
  const Case cases[] = {
      {{"-o", "out/a.png", "--range", "64-80"},
       [](kit::AnimOptions& o) {
         o.output = "out/a.png";
         o.frames.select.range = "64-80";
       }},
      {{"-o", "out/a.gif", "--range", "0-20", "--fps", "12"},
       [](kit::AnimOptions& o) {
         o.output = "out/a.gif";
         o.frames.select.range = "0-20";
         o.rate = {"12", true};
       }},
      {{"-o", "out/a.webp", "--range", "10-30"},
       [](kit::AnimOptions& o) {
         o.output = "out/a.webp";
         o.frames.select.range = "10-30";
       }},
      {{"-o", "out/walk/", "--preset", "monster", "--format", "gif"},
       [](kit::AnimOptions& o) {
         o.output = "out/walk/";
         o.frames.preset = "monster";
         o.format = "gif";
       }},
      {{"-o", "-", "--range", "0-7"},
       [](kit::AnimOptions& o) {
         o.output = "-";
         o.frames.select.range = "0-7";
       }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::create_directories(dir_ / "out");
    std::vector<std::string> args = {"anim", In() + "/Mon.wil"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult ran = Kit(args);
    ASSERT_EQ(ran.status, 0) << ran.err;

    kit::AnimOptions o;
    o.library = In() + "/Mon.wil";
    o.frames.action_name = spritekit::ActionName;
    c.set(o);
    kit::MemoryOutput memory;
    ASSERT_TRUE(memory.MakeFolders("out").ok());
    kit::Recorder said;
    const kit::JobResult r = kit::Animate(o, said, memory);
    EXPECT_EQ(r.status, kit::kOk) << testing::PrintToString(c.args);
    EXPECT_EQ(FilesOf(memory, "out"), OnDisk(dir_ / "out")) << testing::PrintToString(c.args);
    EXPECT_EQ(StdoutOf(memory), ran.out) << testing::PrintToString(c.args);
  }
}

// Each job that writes files, on the fixture, into `out` of `output`.
struct Writing {
  const char* name;
  kit::JobResult (*run)(const std::string& in, kit::Reporter& reporter, kit::Output& output);
};
const Writing kWriting[] = {
    {"export",
     [](const std::string& in, kit::Reporter& reporter, kit::Output& output) {
       kit::ExportOptions o;
       o.inputs = {in};
       o.output = "out";
       return kit::Export(o, reporter, output);
     }},
    {"sheet",
     [](const std::string& in, kit::Reporter& reporter, kit::Output& output) {
       kit::SheetOptions o;
       o.library = in + "/Mon.wil";
       o.output = "out/sheet/mon.png";
       o.max_size = 64;  // many pages
       o.frames.preset = "monster";
       return kit::MakeSheet(o, reporter, output);
     }},
    {"anim",
     [](const std::string& in, kit::Reporter& reporter, kit::Output& output) {
       kit::AnimOptions o;
       o.library = in + "/Mon.wil";
       o.output = "out/walk/";
       o.frames.preset = "monster";
       return kit::Animate(o, reporter, output);
     }},
};

TEST_F(JobsTest, EveryJobCancelledHalfWayLeavesNothingInMemory) {
  for (const Writing& job : kWriting)
    for (const int64_t at : {1, 5, 60, 200}) {
      kit::MemoryOutput memory;
      StopAt reporter(at);
      const kit::JobResult r = job.run(In(), reporter, memory);
      EXPECT_EQ(r.status, kit::kCancelled) << job.name << " at " << at;
      EXPECT_TRUE(memory.files().empty()) << job.name << " at " << at << ": " << memory.files().begin()->first;
      EXPECT_EQ(memory.What("out"), kit::Entry::kNone) << job.name << " at " << at;
    }
}

// A map drawn in memory is the picture the command writes, and the map
// described is the command's document without what the command adds.
TEST_F(JobsTest, MapJobsInMemoryAreWhatTheCommandsMake) {
  fixture::MapFile m = fixture::SampleMap(6, 4, 2);
  Write("m.map", fixture::BuildMap(m));
  fixture::WilLibrary tiles;
  for (int k = 0; k < 9; ++k) tiles.frames.push_back(WilSprite(48, int16_t(32 + 8 * (k % 3)), 0, 0, k));
  for (const char* stem : {"Tiles", "SmTiles", "Objects", "Objects3", "Objects4"}) WriteWil(std::string("libs/") + stem, tiles);
  const std::string map = dir_ / "m.map", libs = dir_ / "libs";
  const RunResult ran = Kit({"map", "render", map, "--libs", libs, "-o", "out/m.png", "-q"});
  kit::MapRenderOptions o;
  o.map = map, o.libs = libs, o.output = "out/m.png";
  kit::MemoryOutput memory;
  kit::Recorder said;
  const kit::JobResult r = kit::MapRender(o, said, memory);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(said.Problems().empty());
  ASSERT_FALSE(FilesOf(memory, "out").empty());
  EXPECT_EQ(FilesOf(memory, "out"), OnDisk(dir_ / "out"));

  const RunResult info = Kit({"map", "info", "--json", map});
  ASSERT_EQ(info.status, 0) << info.err;
  Json doc = Json::parse(info.out);
  for (const char* key : {"command", "status", "problems"}) doc.erase(key);
  kit::MapInfoOptions io;
  io.inputs = {map};
  const kit::JobResult described = kit::MapInfo(io, said);
  EXPECT_EQ(Json::parse(described.document.dump()), doc);
}

TEST_F(JobsTest, ACancelledExportLeavesNothing) {
  for (const int64_t at : {1, 5, 200}) {
    kit::ExportOptions o;
    o.inputs = {In()};
    o.output = "out";
    kit::MemoryOutput memory;
    StopAt reporter(at);
    const kit::JobResult r = kit::Export(o, reporter, memory);
    EXPECT_EQ(r.status, kit::kCancelled) << at;
    EXPECT_TRUE(memory.files().empty()) << at << ": " << memory.files().begin()->first;
    EXPECT_EQ(memory.What("out"), kit::Entry::kNone) << at;

    // On disk only the folder's lock file stays (another run may hold it
    // by then), with the folder it is in.
    std::filesystem::remove_all(dir_ / "disk");
    o.output = dir_ / "disk";
    kit::DiskOutput disk;
    StopAt again(at);
    EXPECT_EQ(kit::Export(o, again, disk).status, kit::kCancelled);
    EXPECT_TRUE(OnDisk(dir_ / "disk").empty()) << at;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "disk/a.lib")) << at;
  }
}

// A library or a folder of them in another format, through the command
// and through the job in memory: the same files, byte for byte.
TEST_F(JobsTest, ConvertInMemoryIsWhatTheCommandWrites) {
  struct Case {
    std::string input;  // under in/
    std::string output;  // under out/; a folder when it has no extension
    std::vector<std::string> flags;
    void (*set)(kit::ConvertOptions&);
  };
  const auto none = [](kit::ConvertOptions&) {};
  const Case cases[] = {
      {"a.lib", "a.wil", {}, none},
      {"a.lib", "a.wzl", {"--mode", "24"}, [](kit::ConvertOptions& o) { o.mode = 24; }},
      {"a.lib", "a.lib", {"--crystal-version", "3"},
       [](kit::ConvertOptions& o) { o.choices["crystal-version"] = "3"; }},
      {"Mon.wil", "m.lib", {}, none},
      {"Mon.wil", "m.wzl", {"--mode", "8"}, [](kit::ConvertOptions& o) { o.mode = 8; }},
      {"Mon.wil", "m.wil", {}, none},
      {"", "wzl", {"--format", "wzl"}, [](kit::ConvertOptions& o) { o.format = "wzl"; }},
      {"", "lib", {"--format", "lib"}, [](kit::ConvertOptions& o) { o.format = "lib"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    std::filesystem::remove_all(dir_ / "out");
    const std::string input = c.input.empty() ? In() : In() + "/" + c.input;
    std::vector<std::string> args = {"convert", input, "-o", "out/" + c.output};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult ran = Kit(args);
    ASSERT_EQ(ran.status, 0) << ran.err;

    kit::ConvertOptions o;
    o.inputs = {input};
    o.output = "out/" + c.output;
    c.set(o);
    const kit::JobResult r =
        SameAsOnDisk([&o](kit::Reporter& said, kit::Output& memory) { return kit::Convert(o, said, memory); });
    EXPECT_EQ(r.document["libraries"].size(), c.input.empty() ? 2u : 1u);
  }
}

TEST_F(JobsTest, ACancelledConvertLeavesNothing) {
  kit::ConvertOptions o;
  o.inputs = {In()};
  o.format = "wzl";
  o.output = "out";
  kit::MemoryOutput whole;
  StopAt never(-1);
  ASSERT_EQ(kit::Convert(o, never, whole).status, kit::kOk);
  const int64_t steps = never.steps();
  ASSERT_GT(steps, 3);
  // In the first library, at the last frame of the first, in the second.
  for (const int64_t at : {int64_t{1}, steps / 2, steps - 1}) {
    SCOPED_TRACE(at);
    o.output = "out";
    kit::MemoryOutput memory;
    StopAt reporter(at);
    const kit::JobResult r = kit::Convert(o, reporter, memory);
    EXPECT_EQ(r.status, kit::kCancelled);
    EXPECT_TRUE(memory.files().empty()) << memory.files().begin()->first;
    EXPECT_EQ(memory.What("out"), kit::Entry::kNone);

    // On disk only the folder's lock file stays, with the folder it is in.
    std::filesystem::remove_all(dir_ / "disk");
    o.output = dir_ / "disk";
    kit::DiskOutput disk;
    StopAt again(at);
    EXPECT_EQ(kit::Convert(o, again, disk).status, kit::kCancelled);
    EXPECT_TRUE(OnDisk(dir_ / "disk").empty());
  }
}

// A folder the export wrote, packed by the command and by the job in
// memory: the same library, byte for byte.
TEST_F(JobsTest, PackInMemoryIsWhatTheCommandWrites) {
  ASSERT_EQ(Kit({"export", In(), "-o", "exp"}).status, 0);
  struct Case {
    std::string folder, output;
    void (*set)(kit::PackOptions&);
    std::vector<std::string> flags;
  };
  const auto none = [](kit::PackOptions&) {};
  const Case cases[] = {
      {"a.lib", "p.lib", none, {}},
      {"a.lib", "p.wzl", [](kit::PackOptions& o) { o.mode = 24; }, {"--mode", "24"}},
      {"Mon.wil", "m.wil", none, {}},
      {"Mon.wil", "m.lib", [](kit::PackOptions& o) { o.choices["crystal-version"] = "2"; }, {"--crystal-version", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " -> " + c.output);
    std::filesystem::remove_all(dir_ / "out");
    std::vector<std::string> args = {"pack", "exp/" + c.folder, "-o", "out/" + c.output};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult ran = Kit(args);
    ASSERT_EQ(ran.status, 0) << ran.err;

    kit::PackOptions o;
    o.input = dir_ / ("exp/" + c.folder);
    o.output = "out/" + c.output;
    c.set(o);
    const kit::JobResult r =
        SameAsOnDisk([&o](kit::Reporter& said, kit::Output& memory) { return kit::Pack(o, said, memory); });
    EXPECT_EQ(r.document["libraries"].size(), 1u);
  }
}

// Each of the six changes of an edit, by the job into memory (the library
// read from the disk) and by the command in place: the same files.
TEST_F(JobsTest, EditInMemoryIsWhatTheCommandWrites) {
  ASSERT_EQ(Kit({"export", In() + "/a.lib", "-o", "exp"}).status, 0);
  std::string png;
  for (const auto& [name, bytes] : OnDisk(dir_ / "exp/a.lib"))
    if (png.empty() && name.ends_with(".png")) png = dir_ / ("exp/a.lib/" + name);
  ASSERT_FALSE(png.empty());
  struct Case {
    std::string library;  // under in/, copied for each case
    std::vector<std::string> flags;
    void (*set)(kit::EditOptions&, const std::string& png, const std::string& in);
  };
  const Case cases[] = {
      {"a.lib", {"--replace", "2", png}, [](kit::EditOptions& o, const std::string& p, const std::string&) {
         o.replace = {"2", p};
       }},
      {"a.lib", {"--append", png, png, "--offset", "3,-4"},
       [](kit::EditOptions& o, const std::string& p, const std::string&) {
         o.append = {p, p};
         o.offset = "3,-4";
       }},
      {"a.lib", {"--insert", "1", "--count", "2"}, [](kit::EditOptions& o, const std::string&, const std::string&) {
         o.insert = "1";
         o.count = 2;
       }},
      {"Mon.wil", {"--delete", "1-2"}, [](kit::EditOptions& o, const std::string&, const std::string&) {
         o.remove = "1-2";
       }},
      {"Mon.wil", {"--set-offset", "0", "5,-7"}, [](kit::EditOptions& o, const std::string&, const std::string&) {
         o.set_offset = {"0", "5,-7"};
       }},
      {"Mon.wil", {"--from", "@/a.lib", "--range", "0-3", "--at", "1"},
       [](kit::EditOptions& o, const std::string&, const std::string& in) {
         o.from = in + "/a.lib";
         o.range = "0-3";
         o.at = "1";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    std::filesystem::remove_all(dir_ / "ed");
    std::filesystem::create_directories(dir_ / "ed");
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "in"))
      std::filesystem::copy_file(e.path(), dir_ / "ed" / e.path().filename());
    const std::string lib = dir_ / ("ed/" + c.library);

    kit::EditOptions o;
    o.library = lib;
    c.set(o, png, In());
    kit::MemoryOutput memory;
    kit::Recorder said;
    const kit::JobResult r = kit::Edit(o, said, memory);
    ASSERT_EQ(r.status, kit::kOk) << testing::PrintToString(said.Problems());

    std::vector<std::string> args = {"edit", lib};
    for (const std::string& f : c.flags) args.push_back(f.starts_with("@") ? In() + f.substr(1) : f);
    const RunResult ran = Kit(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    Files disk = OnDisk(dir_ / "ed"), made;
    for (const auto& [path, bytes] : memory.files())
      made[std::filesystem::path(path).filename()] = std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
    ASSERT_FALSE(made.empty());
    for (const auto& [name, bytes] : made) EXPECT_EQ(bytes, disk[name]) << name;
    // And the same line: what was edited, the counts, the bytes written.
    ASSERT_EQ(said.infos.size(), 1u);
    EXPECT_NE(ran.err.find(said.infos[0]), std::string::npos) << ran.err;
  }
}

}  // namespace
