// The project's benchmark: runs the real binary side by side with a
// reference command on the same input, alternating the two, and prints per
// case the medians of wall time, CPU time, peak memory and output bytes, and
// the ratios of the two wall times and of the two CPU times (the latter
// steadier on a busy machine).
//
// The reference of an own-size export is the yardstick (yardstick.cpp, the
// least work such an export can do); the reference of --framesize=auto and
// --gif is the program's own-size export of the same frames.
//
//   spritedump_bench [--quick] [--runs N] [--cpus 1,2,all] [--corpus DIR] [--only SUBSTRING]
//                    [--bin PROGRAM] [--write DIR]
//
// --write DIR only writes the synthetic libraries into DIR (for profiling).
//
// --quick: 3 runs a command, one CPU and all CPUs only.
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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double wall = 0, cpu = 0;
  double rss_mib = 0;
  uint64_t bytes = 0;
  int status = 0;
};

// One command: the program and its arguments, run in a directory whose
// "out" subdirectory receives the files.
struct Command {
  std::string bin;
  std::vector<std::string> args;
};

uint64_t TreeBytes(const fs::path& dir) {
  uint64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// Runs each command of `seq` in turn in `dir` on the first `cpus` CPUs (0:
// every CPU the benchmark may use) and sums what they cost.
Measure Run(const std::vector<Command>& seq, const fs::path& dir, int cpus) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  Measure m;
  for (const Command& c : seq) {
    std::fflush(stdout);  // or the child repeats what is still buffered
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
      std::vector<char*> argv{const_cast<char*>(c.bin.c_str())};
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(c.bin.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    m.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    m.rss_mib = std::max(m.rss_mib, static_cast<double>(ru.ru_maxrss) / 1024.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.status = 1;
  }
  m.bytes = TreeBytes(dir);
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Measure Medians(const std::vector<Measure>& ms) {
  Measure r;
  std::vector<double> wall, cpu, rss;
  for (const Measure& m : ms) {
    wall.push_back(m.wall), cpu.push_back(m.cpu), rss.push_back(m.rss_mib);
    r.status |= m.status;
  }
  r.wall = Median(wall), r.cpu = Median(cpu), r.rss_mib = Median(rss);
  r.bytes = ms.empty() ? 0 : ms.back().bytes;
  return r;
}

// True when the two trees hold the same files with the same bytes.
bool SameFiles(const fs::path& a, const fs::path& b) {
  std::vector<std::string> na, nb;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(a, ec)) na.push_back(fs::relative(e.path(), a));
  for (const auto& e : fs::recursive_directory_iterator(b, ec)) nb.push_back(fs::relative(e.path(), b));
  std::sort(na.begin(), na.end());
  std::sort(nb.begin(), nb.end());
  if (na != nb) return false;
  for (const std::string& n : na)
    if (fs::is_regular_file(a / n) && fixture::ReadBytes(a / n) != fixture::ReadBytes(b / n)) return false;
  return true;
}

// ---- synthetic libraries ----------------------------------------------------

// Frames shaped like sprites: a figure in the middle covering about a third
// of the rectangle, with a soft edge of partly transparent pixels, shaded
// colours and a little noise; the rest fully transparent. 3,000 frames of
// 70..130 x 90..150 pixels, about 36 Mpx, anchored at the bottom centre.
struct Sprite {
  uint16_t w, h;
  int16_t ox, oy;
  std::vector<uint8_t> bgra;  // premultiplied
};

Sprite MakeSprite(int i, uint32_t& seed) {
  Sprite s;
  s.w = static_cast<uint16_t>(70 + (i * 37) % 61);
  s.h = static_cast<uint16_t>(90 + (i * 53) % 61);
  s.ox = static_cast<int16_t>(-s.w / 2 + (i % 9) - 4);
  s.oy = static_cast<int16_t>(-s.h + (i % 5));
  s.bgra.assign(size_t{s.w} * s.h * 4, 0);
  const double cx = s.w / 2.0, cy = s.h / 2.0;
  // An ellipse of area pi * ax * by = w * h / 3.
  const double k = 0.3257, ax = s.w * k, by = s.h * k;
  const uint8_t base_r = static_cast<uint8_t>(40 + (i * 29) % 180), base_g = static_cast<uint8_t>(30 + (i * 17) % 160),
                base_b = static_cast<uint8_t>(20 + (i * 11) % 140);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const double dx = (x + 0.5 - cx) / ax, dy = (y + 0.5 - cy) / by;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= 1.0) continue;
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 29);  // 0..7
      int r = base_r + x / 2 + noise, g = base_g + y / 3 + noise, b = base_b + (x + y) / 4;
      int a = 255;
      if (d > 0.9) a = static_cast<int>((1.0 - d) * 10 * 255);  // the soft edge
      r = std::min(r, 255) * a / 255, g = std::min(g, 255) * a / 255, b = std::min(b, 255) * a / 255;
      uint8_t* p = &s.bgra[(size_t(y) * s.w + x) * 4];
      p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r),
      p[3] = static_cast<uint8_t>(a);
    }
  return s;
}

constexpr int kFrames = 3000;

void WriteSynthetic(const std::string& lib_path, const std::string& wzl_path, double* mpx, double* clear) {
  fixture::CrystalLib lib;
  lib.version = 2;
  fixture::WzlLibrary wzl;
  uint32_t seed = 12345;
  size_t pixels = 0, transparent = 0;
  for (int i = 0; i < kFrames; ++i) {
    Sprite s = MakeSprite(i, seed);
    pixels += size_t{s.w} * s.h;
    std::vector<uint8_t> rgb565(size_t{s.w} * s.h * 2);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        const uint8_t* p = &s.bgra[(size_t(y) * s.w + x) * 4];
        if (p[3] == 0) ++transparent;
        uint16_t v = 0;
        if (p[3] == 255) v = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
        if (p[3] == 255 && v == 0) v = 1 << 11;  // black would read as transparent
        // WZL stores the bottom row first.
        uint8_t* o = &rgb565[(size_t(s.h - 1 - y) * s.w + x) * 2];
        o[0] = static_cast<uint8_t>(v), o[1] = static_cast<uint8_t>(v >> 8);
      }
    fixture::CrystalFrame f;
    f.width = s.w, f.height = s.h, f.offset_x = s.ox, f.offset_y = s.oy;
    f.bgra = std::move(s.bgra);
    lib.frames.push_back(std::move(f));
    fixture::WzlFrame wf;
    wf.mode = 0x105;
    wf.width = static_cast<int16_t>(s.w), wf.height = static_cast<int16_t>(s.h);
    wf.offset_x = s.ox, wf.offset_y = s.oy;
    wf.store = fixture::WzlStore::kZlib;
    wf.data = std::move(rgb565);
    wzl.frames.push_back(std::move(wf));
  }
  fixture::WriteFile(lib_path, fixture::BuildCrystal(lib));
  const fixture::WzlFiles files = fixture::BuildWzl(wzl);
  fixture::WriteFile(wzl_path, files.wzl);
  fixture::WriteFile(wzl_path.substr(0, wzl_path.size() - 1) + "x", files.wzx);
  *mpx = static_cast<double>(pixels) / 1e6;
  *clear = static_cast<double>(transparent) / static_cast<double>(pixels);
}

// ---- cases ------------------------------------------------------------------

struct Case {
  std::string name;
  std::vector<Command> subject, reference;
  std::string reference_name;
  bool compare_bytes = false;  // the two must write the same files
  bool every_cpu_count = false;  // also measured on 2, 4 and 8 CPUs
};

std::string CpuLabel(int cpus) { return cpus == 0 ? "all" : std::to_string(cpus); }

int CpuCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  bool quick = false;
  std::string corpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";
  std::string only, cpu_list, bin_override, write_only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--quick") quick = true;
    else if (a == "--runs" && has_value) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--corpus" && has_value) corpus = argv[++i];
    else if (a == "--only" && has_value) only = argv[++i];
    else if (a == "--cpus" && has_value) cpu_list = argv[++i];
    else if (a == "--bin" && has_value) bin_override = argv[++i];
    else if (a == "--write" && has_value) write_only = argv[++i];
  }
  if (quick && runs == 7) runs = 3;
  std::vector<int> cpu_counts = {1, 0};
  if (!quick) cpu_counts = {1, 2, 4, 8, 0};
  if (!cpu_list.empty()) {
    cpu_counts.clear();
    std::stringstream ss(cpu_list);
    for (std::string t; std::getline(ss, t, ',');) cpu_counts.push_back(t == "all" ? 0 : std::atoi(t.c_str()));
  }
  const int ncpu = CpuCount();

  std::string bin = SPRITEDUMP_BIN, yard = YARDSTICK_BIN;
  if (!bin_override.empty()) bin = bin_override;
  if (!write_only.empty()) {
    double mpx, clear;
    fs::create_directories(write_only);
    WriteSynthetic(write_only + "/synthetic.lib", write_only + "/synthetic.wzl", &mpx, &clear);
    std::printf("%s: synthetic.lib, synthetic.wzl/.wzx (%.1f Mpx)\n", write_only.c_str(), mpx);
    return 0;
  }
  fixture::TempDir tmp;
  const std::string lib = tmp / "synthetic.lib", wzl = tmp / "synthetic.wzl";
  double stats[2] = {0, 0};  // Mpx, transparent share
  {
    // Written by a child, so that the memory it takes does not count in the
    // peak of the measured children (a fork inherits the high-water mark).
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      WriteSynthetic(lib, wzl, &stats[0], &stats[1]);
      if (write(fds[1], stats, sizeof stats) != sizeof stats) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], stats, sizeof stats) != sizeof stats) return 1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
  }
  const double mpx = stats[0], clear = stats[1];
  std::printf("machine: %d CPUs (nproc), %s\n", ncpu, CpuModel().c_str());
  std::printf("synthetic: %d frames, %.1f Mpx, %.0f %% transparent; medians of %d alternating runs\n",
              kFrames, mpx, clear * 100, runs);

  auto sd = [&](std::vector<std::string> args, const std::string& input) {
    args.push_back("--output=out");
    args.push_back(input);
    return Command{bin, args};
  };
  auto ys = [&](const std::string& input) { return Command{yard, {input, "out"}}; };

  std::vector<Case> cases;
  for (const auto& [fmt, input] : {std::pair<std::string, std::string>{"Crystal", lib}, {"WZL", wzl}}) {
    cases.push_back({fmt + " png", {sd({"--format=png"}, input)}, {ys(input)}, "yardstick", true, true});
    cases.push_back({fmt + " auto 300", {sd({"--count=300", "--framesize=auto"}, input)},
                     {sd({"--count=300"}, input)}, "own-size 300"});
    cases.push_back({fmt + " gif 300", {sd({"--count=300", "--gif=anim.gif"}, input)},
                     {sd({"--count=300"}, input)}, "own-size 300"});
    cases.push_back({fmt + " jpg", {sd({"--format=jpg"}, input)}, {ys(input)}, "yardstick"});
    cases.push_back({fmt + " bmp", {sd({"--format=bmp"}, input)}, {ys(input)}, "yardstick"});
  }
  {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(corpus) / "crystal", ec)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".Lib" || ext == ".lib") found.push_back(fs::absolute(e.path()).string());
    }
    std::sort(found.begin(), found.end());
    if (!found.empty()) {
      Case c{"corpus Crystal png (" + std::to_string(found.size()) + " libs)", {}, {}, "yardstick", true, false};
      for (const std::string& f : found) {
        const std::string out = "out/" + fs::path(f).stem().string();
        c.subject.push_back(Command{bin, {"--format=png", "--output=" + out, f}});
        c.reference.push_back(Command{yard, {f, out}});
      }
      cases.push_back(std::move(c));
    }
  }

  std::printf("\n%-28s %4s | %8s %8s %7s %10s | %-13s %8s %8s %7s | %6s %6s\n", "case", "CPUs", "wall s",
              "cpu s", "MiB", "out bytes", "reference", "wall s", "cpu s", "MiB", "ratio", "(cpu)");
  const auto t_start = std::chrono::steady_clock::now();
  for (int cpus : cpu_counts) {
    if (cpus > ncpu) continue;
    for (const Case& c : cases) {
      if (cpus != 1 && cpus != 0 && !c.every_cpu_count) continue;
      if (quick && cpus == 0 && c.name.find("corpus") != std::string::npos) continue;
      const std::string label = c.name + " " + CpuLabel(cpus);
      if (!only.empty() && label.find(only) == std::string::npos) continue;
      std::vector<Measure> a, b;
      for (int r = 0; r < runs; ++r) {
        // Alternate which goes first, so that neither always meets a warm or cold machine.
        if (r % 2 == 0) {
          a.push_back(Run(c.subject, tmp / "a", cpus));
          b.push_back(Run(c.reference, tmp / "b", cpus));
        } else {
          b.push_back(Run(c.reference, tmp / "b", cpus));
          a.push_back(Run(c.subject, tmp / "a", cpus));
        }
      }
      const Measure ma = Medians(a), mb = Medians(b);
      std::string note;
      if (ma.status || mb.status) note += "  (exit status != 0)";
      if (c.compare_bytes) note += SameFiles(tmp / "a", tmp / "b") ? "  same bytes" : "  bytes differ";
      std::printf("%-28s %4s | %8.3f %8.3f %7.1f %10llu | %-13s %8.3f %8.3f %7.1f | %5.2fx %5.2fx%s\n",
                  c.name.c_str(), CpuLabel(cpus).c_str(), ma.wall, ma.cpu, ma.rss_mib,
                  static_cast<unsigned long long>(ma.bytes), c.reference_name.c_str(), mb.wall, mb.cpu, mb.rss_mib,
                  ma.wall / mb.wall, ma.cpu / mb.cpu, note.c_str());
    }
  }
  std::printf("benchmark time: %.0f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count());
  return 0;
}
