// The jobs of lib/kit run in the test's own process, writing into memory,
// make byte for byte what the commands write to disk; and a job cancelled
// half way leaves nothing in its output.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "jobs.h"
#include "kit/export.h"
#include "kit/map_info.h"
#include "kit/map_render.h"
#include "kit/output.h"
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
// file, which only a disk has.
Files OnDisk(const std::string& root) {
  Files files = FilesUnder(root);
  files.erase(".spritekit.lock");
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

}  // namespace
