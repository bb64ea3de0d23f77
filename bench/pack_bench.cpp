// The way back, measured: packing a whole library of 3,000 sprite-like
// frames from its export, against editing one frame of it in place
// (`spritekit edit --replace`), as Crystal and as WZL; and packing the
// export with one frame changed over the library it came from (the
// unchanged records kept). Each case runs 5 times (3 with --quick) on one
// CPU and on all, and shows medians of wall time, CPU time (user + system),
// peak resident memory and the bytes the run wrote; then what an edit costs
// beside a full pack.
//
//   pack_bench [--quick] [--runs N]
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double wall = 0, cpu = 0, rss_mib = 0;
  int status = 0;
};

// Runs spritekit with `args` in `dir` on the first `cpus` CPUs (0: all).
Measure RunKit(const std::vector<std::string>& args, const fs::path& dir, int cpus) {
  std::fflush(stdout);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int i = 0; i < cpus; ++i) CPU_SET(i, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(SPRITEKIT_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SPRITEKIT_BIN, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Measure m;
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  m.rss_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
  m.status = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

uint64_t Bytes(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? fs::file_size(p, ec) : 0;
}

// Sprite-like frames as the main benchmark makes them: a shaded figure
// covering a third of each rectangle with a soft edge, the rest clear.
fixture::CrystalFrame Sprite(int i, uint32_t& seed) {
  fixture::CrystalFrame f;
  f.width = static_cast<uint16_t>(70 + (i * 37) % 61);
  f.height = static_cast<uint16_t>(90 + (i * 53) % 61);
  f.offset_x = static_cast<int16_t>(-f.width / 2), f.offset_y = static_cast<int16_t>(-f.height);
  f.bgra.assign(size_t{f.width} * f.height * 4, 0);
  const double cx = f.width / 2.0, cy = f.height / 2.0, ax = f.width * 0.3257, by = f.height * 0.3257;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const double dx = (x + 0.5 - cx) / ax, dy = (y + 0.5 - cy) / by, d = std::sqrt(dx * dx + dy * dy);
      if (d >= 1.0) continue;
      seed = seed * 1664525u + 1013904223u;
      const int a = d > 0.9 ? static_cast<int>((1.0 - d) * 10 * 255) : 255;
      uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      p[0] = static_cast<uint8_t>((20 + (x + y) / 4 + (i * 11) % 140) * a / 255);
      p[1] = static_cast<uint8_t>((30 + y / 3 + (i * 17) % 160 + (seed >> 29)) * a / 255);
      p[2] = static_cast<uint8_t>((40 + x / 2 + (i * 29) % 180) * a / 255);
      p[3] = static_cast<uint8_t>(a);
    }
  return f;
}

struct Case {
  std::string name;
  std::function<void(const fs::path&)> prepare;  // untimed: the files the run starts from
  std::vector<std::string> args;
  std::string written;  // the file whose size is shown
  std::string key;      // the name the summary takes its time by, if any
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) runs = 3;
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  fixture::TempDir tmp;
  const fs::path base = tmp.path();
  {
    fixture::CrystalLib lib;
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) lib.frames.push_back(Sprite(i, seed));
    fixture::WriteFile(base / "lib.lib", fixture::BuildCrystal(lib));
  }
  // The WZL library as clients store it (16-bit, zlib), written by spritekit itself.
  const auto setup = [&](const std::vector<std::string>& args) {
    if (RunKit(args, base, 0).status != 0) {
      std::fprintf(stderr, "pack_bench: spritekit failed to prepare the libraries\n");
      std::exit(1);
    }
  };
  setup({"convert", "-q", "lib.lib", "-o", "lib.wzl"});
  setup({"export", "-q", "-o", "e", "lib.lib", "lib.wzl"});
  // One frame changed, for the edit and for the pack forced over the library.
  setup({"export", "-q", "--range", "7", "-o", "one", "lib.lib"});
  fs::copy_file(base / "one/lib.lib/00007.png", base / "frame.png");
  for (const char* lib : {"lib.lib", "lib.wzl"}) {
    const fs::path folder = base / "changed" / lib;
    fs::create_directories(folder.parent_path());
    fs::copy(base / "e" / lib, folder, fs::copy_options::recursive);
    fs::copy_file(base / "frame.png", folder / "01500.png", fs::copy_options::overwrite_existing);
  }
  const auto copy_library = [&](const std::string& name) {
    return [&base, name](const fs::path& dir) {
      fs::copy_file(base / name, dir / name);
      if (name.ends_with(".wzl")) fs::copy_file(base / "lib.wzx", dir / "lib.wzx");
    };
  };
  const auto nothing = [](const fs::path&) {};
  const std::vector<Case> cases = {
      {"pack Crystal, 3,000 frames", nothing, {"pack", "-q", (base / "e/lib.lib").string(), "-o", "new.lib"}, "new.lib", "Crystal pack"},
      {"edit Crystal, 1 frame", copy_library("lib.lib"),
       {"edit", "-q", "lib.lib", "--replace", "1500", (base / "frame.png").string()}, "lib.lib", "Crystal edit"},
      {"pack --force over it", copy_library("lib.lib"),
       {"pack", "-q", "--force", (base / "changed/lib.lib").string(), "-o", "lib.lib"}, "lib.lib", ""},
      {"pack WZL, 3,000 frames", nothing, {"pack", "-q", (base / "e/lib.wzl").string(), "-o", "new.wzl"}, "new.wzl", "WZL pack"},
      {"edit WZL, 1 frame", copy_library("lib.wzl"),
       {"edit", "-q", "lib.wzl", "--replace", "1500", (base / "frame.png").string()}, "lib.wzl", "WZL edit"},
      {"pack --force over it", copy_library("lib.wzl"),
       {"pack", "-q", "--force", (base / "changed/lib.wzl").string(), "-o", "lib.wzl"}, "lib.wzl", ""},
  };

  std::printf("3,000 frames, %.1f MB as Crystal, %.1f MB as WZL; medians of %d runs\n\n",
              static_cast<double>(Bytes(base / "lib.lib")) / 1e6, static_cast<double>(Bytes(base / "lib.wzl")) / 1e6,
              runs);
  std::printf("%-28s %4s | %8s %8s %7s %11s\n", "case", "CPUs", "wall s", "cpu s", "MiB", "file bytes");
  std::map<std::pair<std::string, int>, double> wall, cpu_time;
  for (int cpus : {1, 0}) {
    for (const Case& c : cases) {
      std::vector<double> w, cpu, rss;
      int status = 0;
      uint64_t written = 0;
      for (int r = 0; r < runs; ++r) {
        const fs::path dir = base / "run";
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.prepare(dir);
        const Measure m = RunKit(c.args, dir, cpus);
        w.push_back(m.wall), cpu.push_back(m.cpu), rss.push_back(m.rss_mib);
        status |= m.status;
        written = Bytes(dir / c.written);
      }
      if (!c.key.empty()) wall[{c.key, cpus}] = Median(w), cpu_time[{c.key, cpus}] = Median(cpu);
      std::printf("%-28s %4s | %8.3f %8.3f %7.1f %11ju%s\n", c.name.c_str(), cpus == 0 ? "all" : "1", Median(w),
                  Median(cpu), Median(rss), static_cast<uintmax_t>(written), status ? "  (exit status != 0)" : "");
    }
  }
  std::printf("\n");
  for (const char* f : {"Crystal", "WZL"})
    for (int cpus : {1, 0}) {
      const std::string p = std::string(f) + " pack", e = std::string(f) + " edit";
      const double pack = wall[{p, cpus}], edit = wall[{e, cpus}];
      std::printf("%s, %s CPU%s: replacing one frame takes %.1f%% of a full pack's wall time (%.0fx less) "
                  "and %.1f%% of its CPU time\n",
                  f, cpus == 0 ? "all" : "1", cpus == 1 ? "" : "s", 100 * edit / pack, pack / edit,
                  100 * cpu_time[{e, cpus}] / cpu_time[{p, cpus}]);
    }
  return 0;
}
