// What the benchmarks share: running a program (or a sequence of them) in a
// scratch folder on the first N CPUs this process may use, measuring wall
// time, CPU time (user + system of the children), peak resident memory and
// what they wrote, and medians of several runs.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Measure {
  double wall = 0, cpu = 0;
  double rss_mib = 0;
  uint64_t bytes = 0;  // of the files under the folder, after the run
  size_t pngs = 0;     // PNG files among them
  int status = 0;      // 1 when a command did not exit with 0
};

// A program and its arguments, run in the scratch folder.
struct Command {
  std::string bin;
  std::vector<std::string> args;
};

// The CPUs this process may use.
inline int CpuCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

inline std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

inline std::string CpuLabel(int cpus) { return cpus == 0 ? "all" : std::to_string(cpus); }

// Which of the CPUs this process may use a measured run keeps to: the
// first ones, or the last (away from CPU 0, where the system and other
// benchmarks that take the first ones run).
enum class Cpus { kFirst, kLast };

// Keeps the calling process to `cpus` of the CPUs it may use (0: all).
inline void PinTo(int cpus, Cpus which = Cpus::kFirst) {
  if (cpus <= 0) return;
  cpu_set_t allowed, set;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  CPU_ZERO(&set);
  for (int k = 0, n = 0; k < CPU_SETSIZE && n < cpus; ++k) {
    const int c = which == Cpus::kFirst ? k : CPU_SETSIZE - 1 - k;
    if (CPU_ISSET(c, &allowed)) CPU_SET(c, &set), ++n;
  }
  sched_setaffinity(0, sizeof set, &set);
}

// Runs each command of `seq` in turn in `dir` (emptied first) on `cpus`
// CPUs, like taskset, and sums what they cost.
inline Measure Run(const std::vector<Command>& seq, const std::filesystem::path& dir, int cpus,
                   Cpus which = Cpus::kFirst) {
  namespace fs = std::filesystem;
  fs::remove_all(dir);
  fs::create_directories(dir);
  Measure m;
  for (const Command& c : seq) {
    std::fflush(stdout);  // or the child repeats what is still buffered
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      PinTo(cpus, which);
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
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    m.bytes += e.file_size();
    if (e.path().extension() == ".png") ++m.pngs;
  }
  return m;
}

// Runs `work` in a child process and returns whether it succeeded, so that
// the memory it takes (writing a large library) does not count in the peak
// of the measured children: a fork inherits the high-water mark.
inline bool InChild(const std::function<bool()>& work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The medians of wall time, CPU time and memory; the files of the last run.
inline Measure Medians(const std::vector<Measure>& ms) {
  Measure r;
  std::vector<double> wall, cpu, rss;
  for (const Measure& m : ms) {
    wall.push_back(m.wall), cpu.push_back(m.cpu), rss.push_back(m.rss_mib);
    r.status |= m.status;
  }
  r.wall = Median(wall), r.cpu = Median(cpu), r.rss_mib = Median(rss);
  if (!ms.empty()) r.bytes = ms.back().bytes, r.pngs = ms.back().pngs;
  return r;
}

}  // namespace bench
