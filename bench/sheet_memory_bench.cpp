// The sheet-memory case of the benchmark: `spritekit sheet` of a Crystal
// library of many small distinct sprites (40 x 40, a soft-edged disc of
// their own colours, about 36 x 36 after trimming), as a large sheet of a
// real game's items or effects would be. Prints per frame count the medians
// of wall time, CPU time and peak resident memory (the child's ru_maxrss)
// and the pages written. What it shows: whether the memory a sheet takes
// grows with the frames (every trimmed frame and every page held at once)
// or stays near one page's worth.
//
//   sheet_memory_bench [--runs N] [--quick] [--frames 50000,100000] [--spritekit BIN]
//                      [--write FILE]
//
// --quick: one run a count. --write FILE only writes the library of the
// last count (for profiling).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr int kSide = 40;

// Frame k, B, G, R, A: a disc whose radius, centre and colours follow k, so
// that no two frames are alike and trimming has margins to take.
void Frame(int k, std::vector<uint8_t>& bgra) {
  bgra.assign(size_t{kSide} * kSide * 4, 0);
  const int r = 15 + k % 4, cx = 20 + k % 3 - 1, cy = 20 + (k / 3) % 3 - 1;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d > r * r) continue;
      // Shaded in bands of a few colours, like a sprite, so that the
      // library compresses about as real ones do (a few hundred bytes a frame).
      uint8_t* p = &bgra[(size_t(y) * kSide + x) * 4];
      const int band = (x / 4 + y / 6 + k) % 5;
      p[0] = static_cast<uint8_t>(k + 40 * band), p[1] = static_cast<uint8_t>((k >> 8) + 30 * band);
      p[2] = static_cast<uint8_t>((k >> 16) + 50 * band), p[3] = d > (r - 2) * (r - 2) ? 128 : 255;
    }
}

// Written in a child, away from the measured runs' peak.
bool WriteLibrary(const std::string& path, int frames) {
  return bench::InChild([&] {
    crystal::LibV2Writer w(static_cast<uint32_t>(frames));
    std::vector<uint8_t> bgra;
    for (int k = 0; k < frames; ++k) {
      Frame(k, bgra);
      if (!w.Add(kSide, kSide, -kSide / 2, -kSide, bgra.data()).ok()) return false;
    }
    auto file = w.Finish();
    return file.ok() && fixture::WriteFile(path, file.value());
  });
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string kit = SPRITEKIT_BIN, counts = "50000,100000", write_only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--quick") runs = 1;
    else if (a == "--runs" && has_value) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--frames" && has_value) counts = argv[++i];
    else if (a == "--spritekit" && has_value) kit = argv[++i];
    else if (a == "--write" && has_value) write_only = argv[++i];
  }
  std::vector<int> frame_counts;
  std::stringstream ss(counts);
  for (std::string t; std::getline(ss, t, ',');) frame_counts.push_back(std::atoi(t.c_str()));
  if (frame_counts.empty()) return 1;
  if (!write_only.empty()) return WriteLibrary(write_only, frame_counts.back()) ? 0 : 1;

  fixture::TempDir tmp;
  std::printf("sheet memory: distinct %dx%d sprites, spritekit sheet on all CPUs; medians of %d runs\n", kSide,
              kSide, runs);
  std::printf("%-22s | %8s %8s %9s | %s\n", "frames", "wall s", "cpu s", "peak MiB", "pages");
  for (int n : frame_counts) {
    const std::string lib = tmp / "many.lib";
    if (!WriteLibrary(lib, n)) {
      std::fprintf(stderr, "sheet_memory_bench: cannot write %s\n", lib.c_str());
      return 1;
    }
    std::vector<bench::Measure> ms;
    for (int r = 0; r < runs; ++r)
      ms.push_back(bench::Run({{kit, {"sheet", "--quiet", lib, "-o", "many.png"}}}, tmp / "run", 0));
    const bench::Measure m = bench::Medians(ms);
    const std::string note = m.status != 0 ? "  (a run did not exit with 0)" : "";
    std::printf("%-22s | %8.2f %8.2f %9.0f | %zu%s\n",
                (std::to_string(n) + " (" + std::to_string(fs::file_size(lib) / 1000000) + " MB)").c_str(), m.wall,
                m.cpu, m.rss_mib, m.pngs, note.c_str());
    fs::remove(lib);
  }
  return 0;
}
