// Ctrl-C (SIGINT) or a kill (SIGTERM) while the program writes: the file
// being written is removed, the files already complete stay, and the
// process ends with 130 or 143.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// Starts the program, waits until its standard output holds `marker`, sends
// `sig` and returns the exit status (128 + signal when killed by one).
int InterruptAt(const std::string& dir, const std::vector<std::string>& args, const std::string& marker, int sig,
                std::string* out) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(pipefd[1], 1);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 2);
    close(pipefd[0]);
    std::vector<char*> argv = {const_cast<char*>(e2e::kBin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(e2e::kBin.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  char buf[4096];
  bool sent = false;
  for (;;) {
    const ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (!sent && out->find(marker) != std::string::npos) {
      kill(pid, sig);
      sent = true;
    }
  }
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!sent) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class InterruptTest : public e2e::ProgramTest {
 protected:
  // 150 frames of 1000 x 1000 noise (every index entry names one raw
  // record), slow enough to write that a signal lands in the middle.
  void SetUp() override {
    std::vector<uint8_t> noise(1000 * 1000);
    std::mt19937 rng(7);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    fixture::WzlLibrary lib;
    lib.frames = {fixture::RawWzlFrame(0x103, 1000, 1000, noise)};
    lib.index_override.assign(kFrames, 64);
    lib.data_count = kFrames;
    const fixture::WzlFiles f = fixture::BuildWzl(lib);
    dir_.Write("n.wzx", f.wzx);
    dir_.Write("n.wzl", f.wzl);
  }

  // Every file left in output/ is a complete PNG.
  int CompletePNGs() {
    int n = 0;
    for (const std::string& name : fixture::ListFiles(dir_ / "output")) {
      EXPECT_TRUE(name.ends_with(".png")) << name;
      EXPECT_NO_THROW(fixture::DecodePNG(dir_ / ("output/" + name))) << name;
      ++n;
    }
    return n;
  }

  static constexpr int kFrames = 150;
};

TEST_F(InterruptTest, SigintDuringTheGifRemovesIt) {
  std::string out;
  const int status = InterruptAt(dir_.path(), {"--gif=n.gif", "n.wzl"}, "生成 n.gif ......\n", SIGINT, &out);
  EXPECT_EQ(status, 130) << out.substr(0, 600);
  EXPECT_EQ(out.find("已生成gif图像"), std::string::npos) << "the GIF was finished before the signal";
  EXPECT_FALSE(fixture::Exists(dir_ / "output/n.gif"));
  EXPECT_EQ(CompletePNGs(), kFrames);
}

TEST_F(InterruptTest, SigtermDuringTheFramesLeavesOnlyCompleteFiles) {
  std::string out;
  const int status = InterruptAt(dir_.path(), {"n.wzl"}, "   20. 导出", SIGTERM, &out);
  EXPECT_EQ(status, 143) << out.substr(0, 600);
  const int left = CompletePNGs();
  EXPECT_GE(left, 19);
  EXPECT_LT(left, kFrames);
}

}  // namespace
