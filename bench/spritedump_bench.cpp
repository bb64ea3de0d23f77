// The project's benchmark: runs the real binary on real libraries (the
// corpus beside the repository, when present) and on a synthetic library,
// and reports wall time, frames per second and peak memory per case.
//
//   spritedump_bench [--runs N] [--corpus DIR] [--only SUBSTRING]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds;
  long max_rss_kb;
  int status;
  size_t frames;
};

Measure RunOnce(const std::string& bin, const std::vector<std::string>& args, const std::string& dir) {
  const auto t0 = std::chrono::steady_clock::now();
  std::fflush(stdout);  // or the child repeats what is still buffered
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    FILE* devnull = std::freopen("/dev/null", "w", stdout);
    (void)devnull;
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  size_t frames = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(dir) / "out", ec))
    if (e.is_regular_file()) ++frames;
  return {s, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1, frames};
}

// A library of many mid-sized frames with varied colours: the per-pixel
// path (inflate, palette matching, PNG deflate) dominates.
void WriteSynthetic(const std::string& path) {
  fixture::CrystalLib lib;
  lib.version = 2;
  uint32_t seed = 12345;
  for (int i = 0; i < 600; ++i) {
    const uint16_t w = static_cast<uint16_t>(48 + (i % 7) * 16), h = static_cast<uint16_t>(64 + (i % 5) * 16);
    fixture::CrystalFrame f;
    f.width = w;
    f.height = h;
    f.offset_x = static_cast<int16_t>(-w / 2);
    f.offset_y = static_cast<int16_t>(-h);
    f.bgra.resize(size_t(w) * h * 4);
    for (size_t p = 0; p < size_t(w) * h; ++p) {
      seed = seed * 1664525u + 1013904223u;
      const bool clear = ((p % w) < w / 6) || ((seed >> 28) == 0);
      uint8_t* px = &f.bgra[p * 4];
      if (clear) continue;
      px[0] = static_cast<uint8_t>((p * 3 + i) & 0xF8);
      px[1] = static_cast<uint8_t>((seed >> 8) & 0xF0);
      px[2] = static_cast<uint8_t>((p / w * 5) & 0xFC);
      px[3] = 0xFF;
    }
    lib.frames.push_back(std::move(f));
    if (i % 4 == 3) lib.frames.push_back(fixture::CrystalFrame{});
  }
  fixture::WriteFile(path, fixture::BuildCrystal(lib));
}

// A library the size of the largest real ones: 100k small frames, one in
// ten empty. Per-frame overhead (files, console lines, scheduling) dominates.
void WriteMany(const std::string& path) {
  fixture::CrystalLib lib;
  lib.version = 2;
  for (int i = 0; i < 100000; ++i) {
    if (i % 10 == 9) {
      lib.frames.push_back(fixture::CrystalFrame{});
      continue;
    }
    const uint16_t w = static_cast<uint16_t>(8 + i % 9), h = static_cast<uint16_t>(8 + i % 7);
    lib.frames.push_back(fixture::SolidFrame(w, h, static_cast<int16_t>(-w / 2), static_cast<int16_t>(-h),
                                             static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 3),
                                             static_cast<uint8_t>(i >> 6), 0xFF));
  }
  fixture::WriteFile(path, fixture::BuildCrystal(lib));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string corpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--corpus")) corpus = argv[i + 1];
    if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  }
  const std::string bin = SPRITEDUMP_BIN;
  fixture::TempDir tmp;
  const std::string synthetic = tmp / "synthetic.lib";
  WriteSynthetic(synthetic);
  const std::string many = tmp / "many-100k.lib";
  WriteMany(many);

  std::vector<std::string> libs = {synthetic, many};
  for (const char* sub : {"crystal", "wzl"}) {
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(fs::path(corpus) / sub, ec)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".Lib" || ext == ".lib" || ext == ".wzl") found.push_back(fs::absolute(e.path()).string());
    }
    std::sort(found.begin(), found.end());
    libs.insert(libs.end(), found.begin(), found.end());
  }
  struct Mode {
    const char* name;
    std::vector<std::string> args;
  } modes[] = {
      {"png", {"--format=png"}},
      {"png+canvas", {"--format=png", "--framesize=auto"}},
      {"bmp", {"--format=bmp"}},
      {"jpg", {"--format=jpg"}},
      {"gif", {"--count=64", "--gif=anim.gif"}},
  };
  std::printf("%-28s %-11s %8s %10s %10s %6s\n", "library", "mode", "frames", "seconds", "frames/s", "MiB");
  double total = 0;
  for (const std::string& lib : libs) {
    const std::string name = fs::path(lib).filename().string();
    for (const Mode& m : modes) {
      const std::string label = name + " " + m.name;
      if (!only.empty() && label.find(only) == std::string::npos) continue;
      Measure best{1e30, 0, 0, 0};
      for (int r = 0; r < runs; ++r) {
        fs::remove_all(tmp / "out");
        std::vector<std::string> args = m.args;
        args.push_back("--output=out");
        args.push_back(lib);
        Measure x = RunOnce(bin, args, tmp.path());
        if (x.seconds < best.seconds) best = x;
      }
      total += best.seconds;
      std::printf("%-28s %-11s %8zu %10.3f %10.0f %6.1f%s\n", name.c_str(), m.name, best.frames, best.seconds,
                  best.frames / best.seconds, best.max_rss_kb / 1024.0, best.status == 0 ? "" : "  (exit status != 0)");
    }
  }
  std::printf("total (best of %d each): %.3f s\n", runs, total);
  return 0;
}
