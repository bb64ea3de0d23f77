// What an interrupt or a full disk leaves: each command runs once whole,
// then again over its own output, stopped by SIGINT or SIGTERM at random
// moments (several times each), or failing to write (a file-size limit, as a
// full disk makes every write fail). Afterwards every file under its final
// name is exactly the first run's (or, where the command removes files of
// an earlier run, absent), no temporary is left, and the status is 130 or
// 143 for an interrupt and 1 for the failure.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kit;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs spritekit with `args` in `dir`, sends `sig` after `delay` and returns
// the exit status (-1 when it ended before the signal was sent; 1000 + the
// signal's number when the signal ended it before the program could take
// it, right after it started).
int RunStopped(const std::string& dir, const std::vector<std::string>& args, std::chrono::microseconds delay, int sig,
               std::string* err) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -3;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    std::vector<char*> argv = {const_cast<char*>(kBin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kBin.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::this_thread::sleep_for(delay);
  int status = 0;
  const bool early = waitpid(pid, &status, WNOHANG) == pid;
  if (!early) kill(pid, sig);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) err->append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  if (!early) waitpid(pid, &status, 0);
  if (early) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Every regular file under `root`, by its path relative to it, with its bytes.
std::map<std::string, Bytes> Snapshot(const std::string& root) {
  std::map<std::string, Bytes> files;
  for (const auto& e : stdfs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[stdfs::relative(e.path(), root).string()] = fixture::ReadBytes(e.path().string());
  return files;
}

struct Command {
  const char* name;
  std::vector<std::string> args;
  const char* output;  // what it writes, a file or a folder, relative to the test's folder
};

class StopTest : public KitTestBase {
 protected:
  // 120 frames of 200 x 200 noise with offsets: slow enough to write that a
  // signal lands in the middle of every command.
  void SetUp() override {
    CrystalLib lib;
    std::mt19937 rng(11);
    for (int i = 0; i < 120; ++i) {
      CrystalFrame f;
      f.width = 200, f.height = 200;
      f.offset_x = static_cast<int16_t>(i % 7 - 3), f.offset_y = static_cast<int16_t>(i % 5 - 2);
      f.bgra.resize(size_t{200} * 200 * 4);
      for (uint8_t& b : f.bgra) b = static_cast<uint8_t>(rng());
      lib.frames.push_back(std::move(f));
    }
    WriteLib("noise.lib", lib);
    ASSERT_EQ(Kit({"export", "--quiet", "noise.lib", "-o", "packin"}).status, 0);
  }

  // The commands, each writing what a first run makes and a second run
  // writes again over it.
  std::vector<Command> Commands() const {
    return {
        {"export", {"export", "--quiet", "--placements", "--force", "noise.lib", "-o", "ex"}, "ex"},
        {"sheet", {"sheet", "--quiet", "noise.lib", "-o", "sh/s.png"}, "sh"},
        {"anim apng", {"anim", "--quiet", "noise.lib", "-o", "an/a.png"}, "an"},
        {"anim gif", {"anim", "--quiet", "noise.lib", "--range", "0-59", "-o", "ag/a.gif"}, "ag"},
        {"pack", {"pack", "--quiet", "packin/noise.lib", "-o", "pk/p.lib"}, "pk"},
    };
  }

  // What is left is the first run's, file for file; `may_remove` lets files
  // of the first run be missing (export --force removes its own first).
  void ExpectEarlierOrAbsent(const std::map<std::string, Bytes>& before, const std::string& root, bool may_remove,
                             const std::string& what) {
    const std::map<std::string, Bytes> after = Snapshot(dir_ / root);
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

TEST_F(StopTest, InterruptsLeaveOnlyCompleteFilesUnderFinalNames) {
  std::mt19937 rng(20261225);
  for (const Command& c : Commands()) {
    const RunResult first = Kit(c.args);
    ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
    const std::map<std::string, Bytes> before = Snapshot(dir_ / c.output);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Kit(c.args).status, 0) << c.name;
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    int stopped = 0;
    for (int k = 0; k < 4; ++k) {
      const int sig = k % 2 ? SIGTERM : SIGINT;
      const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, whole.count())(rng));
      std::string err;
      const int status = RunStopped(dir_.path(), c.args, delay, sig, &err);
      SCOPED_TRACE(std::string(c.name) + " stopped after " + std::to_string(delay.count()) + " us");
      // Done before the signal, or done as it came (it then changes nothing).
      if (status == -1 || status == 0) continue;
      // Stopped before it could take the signal: nothing was written yet.
      if (status == 1000 + sig) {
        ExpectEarlierOrAbsent(before, c.output, c.args[0] == "export", c.name);
        continue;
      }
      EXPECT_EQ(status, 128 + sig) << err;
      if (status == 128 + sig) {
        ++stopped;
        EXPECT_TRUE(Contains(err, "spritekit: stopped; the files written so far are complete")) << err;
        // An export says how to go on, unless the signal came while its
        // arguments were still being read (slow under the sanitizers): then
        // it had not begun, and everything is as it was.
        if (c.args[0] == "export" && !Contains(err, "--skip-existing")) {
          EXPECT_TRUE(Contains(err, ", nothing was left half-written")) << err;
          ExpectEarlierOrAbsent(before, c.output, false, c.name);
          continue;
        }
      }
      ExpectEarlierOrAbsent(before, c.output, c.args[0] == "export", c.name);
    }
    EXPECT_GT(stopped, 0) << c.name << ": no run was stopped in the middle";
  }
}

TEST_F(StopTest, AFullDiskLeavesEarlierOutputAsItWas) {
  if (access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "/bin/sh is needed to set the file-size limit";
  for (const Command& c : Commands()) {
    const RunResult first = Kit(c.args);
    ASSERT_EQ(first.status, 0) << c.name << ": " << first.err;
    const std::map<std::string, Bytes> before = Snapshot(dir_ / c.output);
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
}

}  // namespace
