// What an interrupt or a full disk leaves: each command runs once whole,
// then again over its own output, stopped by SIGINT or SIGTERM right after
// one of the changes it makes to the file system (its first, its last and
// points between, whatever the machine's speed), or failing to write (a
// file-size limit, as a full disk makes every write fail). Afterwards every
// file under its final name is exactly the first run's (or, where the
// command removes files of an earlier run, absent), no temporary is left,
// and the status is 130 or 143 for an interrupt and 1 for the failure.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
using Bytes = std::vector<uint8_t>;

struct Command {
  const char* name;
  std::vector<std::string> args;
  const char* output;  // what it writes, a file or a folder, relative to the test's folder
};
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

// The commands, each writing what a first run makes and a second run
// writes again over it.
const Command kCommands[] = {
    {"export", {"export", "--quiet", "--placements", "--force", "noise.lib", "-o", "ex"}, "ex"},
    {"sheet", {"sheet", "--quiet", "noise.lib", "-o", "sh/s.png"}, "sh"},
    {"anim_apng", {"anim", "--quiet", "noise.lib", "-o", "an/a.png"}, "an"},
    {"anim_gif", {"anim", "--quiet", "noise.lib", "--range", "0-59", "-o", "ag/a.gif"}, "ag"},
    {"pack", {"pack", "--quiet", "--force", "packin/noise.lib", "-o", "pk/p.lib"}, "pk"},
};

class StopTest : public KitTestBase, public testing::WithParamInterface<Command> {
 protected:
  // 120 frames of 64 x 64 noise with offsets: every PNG of them is larger
  // than the full disk's limit below.
  void SetUp() override {
    CrystalLib lib;
    std::mt19937 rng(11);
    for (int i = 0; i < 120; ++i) {
      CrystalFrame f;
      f.width = 64, f.height = 64;
      f.offset_x = static_cast<int16_t>(i % 7 - 3), f.offset_y = static_cast<int16_t>(i % 5 - 2);
      f.bgra.resize(size_t{64} * 64 * 4);
      for (uint8_t& b : f.bgra) b = static_cast<uint8_t>(rng());
      lib.frames.push_back(std::move(f));
    }
    WriteLib("noise.lib", lib);
    ASSERT_EQ(Kit({"export", "--quiet", "noise.lib", "-o", "packin"}).status, 0);
  }

  // What is left is the first run's, file for file; `may_remove` lets files
  // of the first run be missing (export --force removes its own first).
  void ExpectEarlierOrAbsent(const std::map<std::string, Bytes>& before, const std::string& root, bool may_remove,
                             const std::string& what) {
    const std::map<std::string, Bytes> after = FilesUnder(dir_ / root);
    for (const auto& [name, bytes] : after) {
      EXPECT_FALSE(name.ends_with(".part")) << what << ": a temporary is left: " << name;
      auto it = before.find(name);
      if (name.ends_with(".spritekit.lock")) continue;
      ASSERT_NE(it, before.end()) << what << ": " << name << " was not there before";
      EXPECT_TRUE(it->second == bytes) << what << ": " << name << " changed";
    }
    if (may_remove) return;
    for (const auto& [name, bytes] : before) {
      if (!name.ends_with(".spritekit.lock")) {
        EXPECT_TRUE(after.count(name)) << what << ": " << name << " is gone";
      }
    }
  }
};

TEST_P(StopTest, InterruptsLeaveOnlyCompleteFilesUnderFinalNames) {
  const Command& c = GetParam();
  const RunResult first = Kit(c.args);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::map<std::string, Bytes> before = FilesUnder(dir_ / c.output);
  const bool is_export = c.args[0] == "export";
  int stopped = 0;
  const auto stop_after = [&](int64_t n) {
    const int sig = n % 2 ? SIGINT : SIGTERM;
    const fixture::StoppedRun r = fixture::RunStoppedAfter(kBin, c.args, dir_.path(), n, sig);
    SCOPED_TRACE(std::string(c.name) + " stopped by signal " + std::to_string(sig) + " after change " +
                 std::to_string(n));
    if (!r.stopped) {
      // Done before its n-th change: the output is the first run's again.
      EXPECT_EQ(r.result.status, 0) << r.result.err;
      ExpectEarlierOrAbsent(before, c.output, false, c.name);
      return false;
    }
    ++stopped;
    EXPECT_TRUE(Contains(r.result.err, "spritekit: stopped; the files written so far are complete")) << r.result.err;
    // An export that has begun to write says how to go on; before that,
    // nothing was touched.
    if (is_export && !Contains(r.result.err, "--skip-existing")) {
      EXPECT_TRUE(Contains(r.result.err, ", nothing was left half-written")) << r.result.err;
      ExpectEarlierOrAbsent(before, c.output, false, c.name);
    } else {
      ExpectEarlierOrAbsent(before, c.output, is_export, c.name);
    }
    return true;
  };
  const int64_t changes = fixture::VisitStopPoints(stop_after);
  EXPECT_GT(changes, 1);
  std::mt19937 rng(20261225);
  for (int k = 0; k < 4 && changes > 0; ++k) stop_after(std::uniform_int_distribution<int64_t>(1, changes)(rng));
  EXPECT_GT(stopped, 2) << "no run was stopped in the middle";
}

TEST_P(StopTest, AFullDiskLeavesEarlierOutputAsItWas) {
  if (access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "/bin/sh is needed to set the file-size limit";
  const Command& c = GetParam();
  const RunResult first = Kit(c.args);
  ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
  const std::map<std::string, Bytes> before = FilesUnder(dir_ / c.output);
  // Every write past 4 KiB fails, as on a full disk (the signal the limit
  // sends is ignored, so the write itself fails).
  std::string line = "trap '' XFSZ; ulimit -f 4; exec '" + kBin + "'";
  for (const std::string& a : c.args) line += " '" + a + "'";
  const RunResult r = fixture::Run("/bin/sh", {"-c", line}, dir_.path());
  SCOPED_TRACE(c.name);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "file too large")) << r.err;
  ExpectEarlierOrAbsent(before, c.output, c.args[0] == "export", c.name);
}

INSTANTIATE_TEST_SUITE_P(Kit, StopTest, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command>& i) { return std::string(i.param.name); });

}  // namespace
