// The memory case of the benchmark: a Crystal library of 30 fully
// transparent 8192 x 8192 frames (about 7.8 MB on disk, 256 MiB a frame
// decoded), exported by `spritekit export` and by spritedump (own-size PNG)
// on 1, 4 and all CPUs. Prints per run the medians of wall time, CPU time
// and peak resident memory (the child's ru_maxrss), the two programs taking
// turns. What it shows: whether the frames in flight stay within the
// engine's memory budget as the thread count grows.
//
//   memory_bench [--runs N] [--quick] [--cpus 1,4,all] [--spritedump BIN] [--spritekit BIN]
//                [--write FILE]
//
// --quick: one run a command. --write FILE only writes the library (for
// profiling).
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "formats/crystal/crystal_writer.h"
#include "fixture.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 30;
constexpr uint16_t kSide = 8192;

// Written in a child, away from the measured runs' peak.
bool WriteLibrary(const std::string& path) {
  return bench::InChild([&] {
    const std::vector<uint8_t> clear(size_t{kSide} * kSide * 4, 0);
    fixture::CrystalLib lib;
    lib.version = 2;
    fixture::CrystalFrame f;
    f.width = f.height = kSide;
    f.stored = crystal::CompressPixels(clear.data(), clear.size());
    for (int i = 0; i < kFrames; ++i) lib.frames.push_back(f);
    return fixture::WriteFile(path, fixture::BuildCrystal(lib));
  });
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string dump = SPRITEDUMP_BIN, kit = SPRITEKIT_BIN, cpu_list = "1,4,all", write_only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--quick") runs = 1;
    else if (a == "--runs" && has_value) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cpus" && has_value) cpu_list = argv[++i];
    else if (a == "--spritedump" && has_value) dump = argv[++i];
    else if (a == "--spritekit" && has_value) kit = argv[++i];
    else if (a == "--write" && has_value) write_only = argv[++i];
  }
  if (!write_only.empty()) return WriteLibrary(write_only) ? 0 : 1;
  std::vector<int> cpus;
  std::stringstream ss(cpu_list);
  for (std::string t; std::getline(ss, t, ',');) cpus.push_back(t == "all" ? 0 : std::atoi(t.c_str()));
  const int ncpu = bench::CpuCount();

  fixture::TempDir tmp;
  const std::string lib = tmp / "huge.lib";
  if (!WriteLibrary(lib)) {
    std::fprintf(stderr, "memory_bench: cannot write %s\n", lib.c_str());
    return 1;
  }
  std::printf("memory: %d transparent %ux%u frames (%.1f MB library), %d CPUs; medians of %d alternating runs\n",
              kFrames, unsigned{kSide}, unsigned{kSide}, static_cast<double>(fs::file_size(lib)) / 1e6, ncpu,
              runs);
  std::printf("%-22s %4s | %8s %8s %9s | %s\n", "program", "CPUs", "wall s", "cpu s", "peak MiB", "PNGs");
  struct Subject {
    const char* name;
    std::string bin;
    std::vector<std::string> args;
  };
  const std::vector<Subject> subjects = {
      {"spritekit export", kit, {"export", "--quiet", "-o", "out", lib}},
      {"spritedump png", dump, {"--format=png", "--output=out", lib}},
  };
  for (int c : cpus) {
    if (c > ncpu) continue;
    std::vector<std::vector<bench::Measure>> ms(subjects.size());
    for (int r = 0; r < runs; ++r)
      for (size_t k = 0; k < subjects.size(); ++k) {
        // Alternate which goes first, so that neither always meets a warm or cold machine.
        const size_t s = r % 2 == 0 ? k : subjects.size() - 1 - k;
        ms[s].push_back(bench::Run({{subjects[s].bin, subjects[s].args}}, tmp / "run", c));
      }
    for (size_t s = 0; s < subjects.size(); ++s) {
      const bench::Measure m = bench::Medians(ms[s]);
      const std::string note = m.status != 0 ? "  (a run did not exit with 0)" : "";
      std::printf("%-22s %4s | %8.2f %8.2f %9.0f | %zu%s\n", subjects[s].name, bench::CpuLabel(c).c_str(), m.wall,
                  m.cpu, m.rss_mib, m.pngs, note.c_str());
    }
  }
  return 0;
}
