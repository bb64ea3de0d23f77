// Sprite-sheet benchmark: 1,000 distinct frames of 100 x 100 measured
// (trimmed, hashed), packed, drawn and written as one sheet, in the process
// (each stage timed) and through `spritekit sheet` on a library holding them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/encode.h"
#include "fixture.h"
#include "sheet/sheet.h"
#include "testing.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Frame k: a disc of its own colours on a clear ground, so that trimming
// has margins to take and no two frames are alike.
std::vector<uint8_t> Frame(int k) {
  std::vector<uint8_t> px(100 * 100 * 4, 0);
  const int r = 30 + k % 20;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const int dx = x - 50, dy = y - 50;
      if (dx * dx + dy * dy > r * r) continue;
      uint8_t* p = &px[(size_t(y) * 100 + x) * 4];
      p[0] = static_cast<uint8_t>(k * 7 + x), p[1] = static_cast<uint8_t>(k * 13 + y);
      p[2] = static_cast<uint8_t>(k), p[3] = static_cast<uint8_t>(dx * dx + dy * dy > (r - 3) * (r - 3) ? 128 : 255);
    }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
  std::vector<std::vector<uint8_t>> frames;
  for (int k = 0; k < 1000; ++k) frames.push_back(Frame(k));

  double best_add = 1e9, best_pack = 1e9, best_png = 1e9, fill = 0;
  size_t bytes = 0;
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    sheet::Builder b;
    for (int k = 0; k < 1000; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d.png", k);
      if (!b.Add(name, 100, 100, -50, -90, frames[k].data(), frames[k].size()).ok()) return 1;
    }
    const double add = Since(t0);
    // Packing and drawing the page (from the frames in memory), then the
    // page's PNG, each timed apart.
    t0 = Clock::now();
    double enc = 0;
    std::vector<uint8_t> png;
    auto s = sheet::Make(
        b,
        [&](const std::vector<int64_t>& needs, const sheet::DrawFrame& draw) -> base::Status {
          for (int64_t k : needs)
            if (!draw(k, frames[static_cast<size_t>(k)].data(), 100, 100)) break;
          return std::nullopt;
        },
        [&](int64_t, const sheet::PagePainter& page) -> base::Status {
          const auto e0 = Clock::now();
          base::MemorySink sink(png);
          base::Status st = codec::EncodePNGRGBA(page.Pixels().data(), size_t(page.width()),
                                                 size_t(page.height()), sink);
          enc += Since(e0);
          return st;
        });
    if (!s.ok()) return 1;
    const double pack = Since(t0) - enc;
    best_add = std::min(best_add, add), best_pack = std::min(best_pack, pack), best_png = std::min(best_png, enc);
    fill = sheet::FillRatio(s.value());
    bytes = png.size();
  }
  std::printf("sheet of 1000 frames of 100x100 (in process): measure %.3f s, pack+draw %.3f s, PNG %.3f s, "
              "total %.3f s; fill %.1f %%, %zu bytes\n",
              best_add, best_pack, best_png, best_add + best_pack + best_png, 100 * fill, bytes);

  fixture::TempDir tmp;
  fixture::CrystalLib lib;
  for (int k = 0; k < 1000; ++k) {
    fixture::CrystalFrame f;
    f.width = f.height = 100;
    f.offset_x = -50, f.offset_y = -90;
    f.bgra = frames[k];
    lib.frames.push_back(std::move(f));
  }
  fixture::WriteFile(tmp / "k.lib", fixture::BuildCrystal(lib));
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto t0 = Clock::now();
    const fixture::RunResult r = fixture::Run(SPRITEKIT_BIN, {"sheet", "-q", "k.lib", "-o", "k.png"}, tmp.path());
    const double t = Since(t0);
    if (r.status != 0) {
      std::fprintf(stderr, "spritekit sheet failed: %s", r.err.c_str());
      return 1;
    }
    best = std::min(best, t);
  }
  std::printf("spritekit sheet of the same frames from a library (decode, pack, write): %.3f s\n", best);
  return 0;
}
