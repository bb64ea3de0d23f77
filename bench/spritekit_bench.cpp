// spritekit export against spritedump's own-size PNG export of the same
// libraries: wall time per exported frame, the ratio of the two, and how
// many more bytes true colour writes. Libraries spritedump cannot read (the
// client WZL and WIL files of the corpus) are timed for spritekit alone.
//
//   spritekit_bench [--runs N] [--corpus DIR]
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
  size_t pngs = 0;
  uintmax_t png_bytes = 0, all_bytes = 0;
  int status = 0;
};

Measure Best(const std::string& bin, const std::vector<std::string>& args, const fixture::TempDir& tmp,
             int runs) {
  Measure best;
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(tmp / "out");
    const auto t0 = std::chrono::steady_clock::now();
    const fixture::RunResult res = fixture::Run(bin, args, tmp.path());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s >= best.seconds) continue;
    best = Measure{s, 0, 0, 0, res.status};
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(tmp / "out", ec)) {
      if (!e.is_regular_file()) continue;
      best.all_bytes += e.file_size();
      if (e.path().extension() == ".png") ++best.pngs, best.png_bytes += e.file_size();
    }
  }
  return best;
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

  std::printf("%-18s %6s %11s %11s %6s %11s %11s %6s\n", "library", "frames", "dump us/fr", "kit us/fr",
              "ratio", "dump bytes", "kit bytes", "more");
  double dump_total = 0, kit_total = 0;
  uintmax_t dump_bytes = 0, kit_bytes = 0;
  for (const std::string& lib : libs) {
    const std::string name = fs::path(lib).filename().string();
    const Measure kit = Best(SPRITEKIT_BIN, {"export", "--quiet", "-o", "out", lib}, tmp, runs);
    const bool crystal = fs::path(lib).extension() == ".lib" || fs::path(lib).extension() == ".Lib";
    Measure dump;
    if (crystal) dump = Best(SPRITEDUMP_BIN, {"--format=png", "--output=out", lib}, tmp, runs);
    const double kit_us = kit.pngs ? kit.seconds * 1e6 / kit.pngs : 0;
    if (crystal && dump.pngs > 0) {
      const double dump_us = dump.seconds * 1e6 / dump.pngs;
      dump_total += dump.seconds, kit_total += kit.seconds;
      dump_bytes += dump.png_bytes, kit_bytes += kit.png_bytes;
      std::printf("%-18s %6zu %11.1f %11.1f %6.2f %11ju %11ju %5.2fx%s\n", name.c_str(), kit.pngs, dump_us,
                  kit_us, kit_us / dump_us, dump.png_bytes, kit.png_bytes,
                  double(kit.png_bytes) / double(dump.png_bytes), kit.status == 0 ? "" : "  (exit status != 0)");
    } else {
      std::printf("%-18s %6zu %11s %11.1f %6s %11s %11ju %6s%s\n", name.c_str(), kit.pngs, "-", kit_us, "-", "-",
                  kit.png_bytes, "-", kit.status == 0 ? "" : "  (exit status != 0)");
    }
  }
  if (dump_total > 0)
    std::printf("libraries both read: spritekit %.3f s, spritedump %.3f s (%.2fx); PNG bytes %.2fx\n", kit_total,
                dump_total, kit_total / dump_total, double(kit_bytes) / double(dump_bytes));
  return 0;
}
