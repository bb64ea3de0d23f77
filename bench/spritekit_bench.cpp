// spritekit export against spritedump's own-size PNG export of the same
// libraries: wall time per exported frame, the ratio of the two, and how
// many more bytes true colour writes. Libraries spritedump cannot read (the
// client WZL and WIL files of the corpus) are timed for spritekit alone.
//
//   spritekit_bench [--runs N] [--corpus DIR]
#include <sys/resource.h>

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
  double seconds = 1e30;
  double cpu = 0;  // user + system seconds of the child
  size_t pngs = 0;
  uintmax_t png_bytes = 0, all_bytes = 0;
  int status = 0;
};

Measure RunOnce(const std::string& bin, const std::vector<std::string>& args, const fixture::TempDir& tmp) {
  fs::remove_all(tmp / "out");
  auto cpu = [] {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  };
  const double c0 = cpu();
  const auto t0 = std::chrono::steady_clock::now();
  const fixture::RunResult res = fixture::Run(bin, args, tmp.path());
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu = cpu() - c0;
  m.status = res.status;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "out", ec)) {
    if (!e.is_regular_file()) continue;
    m.all_bytes += e.file_size();
    if (e.path().extension() == ".png") ++m.pngs, m.png_bytes += e.file_size();
  }
  return m;
}

// The best of `runs` runs of each command, the two taking turns so that both
// see the same load on a shared machine.
void BestOfBoth(const std::vector<std::string>& kit_args, const std::vector<std::string>* dump_args,
                const fixture::TempDir& tmp, int runs, Measure& kit, Measure& dump) {
  for (int r = 0; r < runs; ++r) {
    auto keep = [r](Measure& best, const Measure& m) {
      const double cpu = r == 0 ? m.cpu : std::min(best.cpu, m.cpu);
      if (m.seconds < best.seconds) best = m;
      best.cpu = cpu;
    };
    keep(kit, RunOnce(SPRITEKIT_BIN, kit_args, tmp));
    if (dump_args != nullptr) keep(dump, RunOnce(SPRITEDUMP_BIN, *dump_args, tmp));
  }
}

// The library of the main benchmark whose per-pixel path dominates.
void WriteSynthetic(const std::string& path) {
  fixture::CrystalLib lib;
  uint32_t seed = 12345;
  for (int i = 0; i < 600; ++i) {
    const uint16_t w = static_cast<uint16_t>(48 + (i % 7) * 16), h = static_cast<uint16_t>(64 + (i % 5) * 16);
    fixture::CrystalFrame f;
    f.width = w, f.height = h;
    f.bgra.resize(size_t(w) * h * 4);
    for (size_t p = 0; p < size_t(w) * h; ++p) {
      seed = seed * 1664525u + 1013904223u;
      if (((p % w) < w / 6) || ((seed >> 28) == 0)) continue;
      uint8_t* px = &f.bgra[p * 4];
      px[0] = static_cast<uint8_t>((p * 3 + i) & 0xF8);
      px[1] = static_cast<uint8_t>((seed >> 8) & 0xF0);
      px[2] = static_cast<uint8_t>((p / w * 5) & 0xFC);
      px[3] = 0xFF;
    }
    lib.frames.push_back(std::move(f));
  }
  fixture::WriteFile(path, fixture::BuildCrystal(lib));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string corpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--corpus")) corpus = argv[i + 1];
  }
  fixture::TempDir tmp;
  std::vector<std::string> libs = {tmp / "synthetic.lib"};
  WriteSynthetic(libs[0]);
  for (const char* sub : {"crystal", "wzl", "wil"}) {
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(fs::path(corpus) / sub, ec)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (ext == ".lib" || ext == ".wzl" || ext == ".wil") found.push_back(fs::absolute(e.path()).string());
    }
    std::sort(found.begin(), found.end());
    libs.insert(libs.end(), found.begin(), found.end());
  }

  std::printf("%-18s %6s | %9s %9s %5s | %9s %9s %5s | %10s %10s %5s\n", "", "", "wall us/frame", "", "",
              "cpu us/frame", "", "", "PNG bytes", "", "");
  std::printf("%-18s %6s | %9s %9s %5s | %9s %9s %5s | %10s %10s %5s\n", "library", "frames", "spritedump",
              "spritekit", "ratio", "spritedump", "spritekit", "ratio", "spritedump", "spritekit", "more");
  double wall[2] = {}, cpu[2] = {};
  uintmax_t bytes[2] = {};
  for (const std::string& lib : libs) {
    const std::string name = fs::path(lib).filename().string();
    const bool crystal = fs::path(lib).extension() == ".lib" || fs::path(lib).extension() == ".Lib";
    const std::vector<std::string> dump_args = {"--format=png", "--output=out", lib};
    Measure kit, dump;
    BestOfBoth({"export", "--quiet", "-o", "out", lib}, crystal ? &dump_args : nullptr, tmp, runs, kit, dump);
    const double n = kit.pngs > 0 ? double(kit.pngs) : 1;
    const char* bad = kit.status == 0 ? "" : "  (exit status != 0)";
    if (crystal && dump.pngs > 0) {
      const double dn = double(dump.pngs);
      wall[0] += dump.seconds, wall[1] += kit.seconds, cpu[0] += dump.cpu, cpu[1] += kit.cpu;
      bytes[0] += dump.png_bytes, bytes[1] += kit.png_bytes;
      std::printf("%-18s %6zu | %9.1f %9.1f %5.2f | %9.1f %9.1f %5.2f | %10ju %10ju %4.2fx%s\n", name.c_str(),
                  kit.pngs, dump.seconds * 1e6 / dn, kit.seconds * 1e6 / n, (kit.seconds / n) / (dump.seconds / dn),
                  dump.cpu * 1e6 / dn, kit.cpu * 1e6 / n, (kit.cpu / n) / (dump.cpu / dn), dump.png_bytes,
                  kit.png_bytes, double(kit.png_bytes) / double(dump.png_bytes), bad);
    } else {
      std::printf("%-18s %6zu | %9s %9.1f %5s | %9s %9.1f %5s | %10s %10ju %5s%s\n", name.c_str(), kit.pngs, "-",
                  kit.seconds * 1e6 / n, "-", "-", kit.cpu * 1e6 / n, "-", "-", kit.png_bytes, "-", bad);
    }
  }
  if (wall[0] > 0)
    std::printf("libraries both read: wall %.3f s vs %.3f s (%.2fx), cpu %.3f s vs %.3f s (%.2fx), PNG bytes %.2fx\n",
                wall[1], wall[0], wall[1] / wall[0], cpu[1], cpu[0], cpu[1] / cpu[0],
                double(bytes[1]) / double(bytes[0]));
  return 0;
}
