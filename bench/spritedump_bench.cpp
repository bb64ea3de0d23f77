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

#include "bench_support.h"
#include "fixture.h"
#include "synthetic.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

using bench::Command;
using bench::CpuLabel;
using bench::Measure;
using bench::Medians;
using bench::Run;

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

// ---- cases ------------------------------------------------------------------

struct Case {
  std::string name;
  std::vector<Command> subject, reference;
  std::string reference_name;
  bool compare_bytes = false;  // the two must write the same files
  bool every_cpu_count = false;  // also measured on 2, 4 and 8 CPUs
};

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
  const int ncpu = bench::CpuCount();

  std::string bin = SPRITEDUMP_BIN, yard = YARDSTICK_BIN;
  if (!bin_override.empty()) bin = bin_override;
  if (!write_only.empty()) {
    double mpx, clear;
    fs::create_directories(write_only);
    bench::WriteSprites(write_only + "/synthetic.lib", write_only + "/synthetic.wzl", &mpx, &clear);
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
      bench::WriteSprites(lib, wzl, &stats[0], &stats[1]);
      if (write(fds[1], stats, sizeof stats) != sizeof stats) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], stats, sizeof stats) != sizeof stats) return 1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
  }
  const double mpx = stats[0], clear = stats[1];
  std::printf("machine: %d CPUs (nproc), %s\n", ncpu, bench::CpuModel().c_str());
  std::printf("synthetic: %d frames, %.1f Mpx, %.0f %% transparent; medians of %d alternating runs\n",
              bench::kSpriteFrames, mpx, clear * 100, runs);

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
