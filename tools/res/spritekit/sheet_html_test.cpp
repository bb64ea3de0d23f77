// examples/sheet.html in a real browser: headless Chromium plays a sheet that
// spritekit wrote, frozen on one frame, and its screenshot must show that
// frame at its drawing offset on the canvas. Skipped without Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace {

using fixture::CrystalFrame;

std::string FindChromium() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
    if (access(name, X_OK) == 0) return name;
  return {};
}

CrystalFrame Frame(uint16_t w, uint16_t h, int16_t ox, int16_t oy, uint8_t seed) {
  CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.bgra.assign(size_t{w} * h * 4, 0);
  for (int y = 1; y < h - 1; ++y)  // a clear margin to trim
    for (int x = 1; x < w - 1; ++x) {
      uint8_t* p = &f.bgra[(size_t(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(seed + 20 * x), p[1] = static_cast<uint8_t>(40 * y), p[2] = seed;
      p[3] = (x + y) % 4 == 0 ? 128 : 255;
    }
  return f;
}

TEST(SheetHtml, ChromiumDrawsTheFrameAtItsOffset) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";
  fixture::TempDir dir;
  fixture::CrystalLib lib;
  lib.frames = {Frame(12, 10, -6, -10, 30), Frame(9, 14, 3, -20, 90), Frame(5, 5, -12, 2, 150)};
  dir.Write("a.lib", fixture::BuildCrystal(lib));
  fixture::RunResult r = fixture::Run(SPRITEKIT_BIN, {"sheet", "-q", "a.lib", "-o", "out/s.png"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  // The canvas spans every frame and the anchor: x from -12 to 12, y from -20 to 7.
  const int left = -12, top = -20, cw = 24, ch = 27;
  const CrystalFrame& shown = lib.frames[1];
  const std::string url = "file://" + std::string(SPRITEDUMP_SOURCE_DIR) +
                          "/examples/sheet.html?noinfo&frame=1&json=" + dir.path() + "/out/s.json";
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + dir.path() + "/profile",
                                   "--allow-file-access-from-files", "--force-device-scale-factor=1",
                                   "--hide-scrollbars", "--window-size=120,100",
                                   "--virtual-time-budget=10000",
                                   "--screenshot=" + dir.path() + "/shot.png", url};
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  r = fixture::Run(chromium, args, dir.path());
  ASSERT_TRUE(fixture::Exists(dir / "shot.png")) << "status " << r.status << "\n" << r.err;
  const fixture::Picture shot = fixture::DecodePNG(dir / "shot.png");
  ASSERT_GE(shot.width, cw);
  ASSERT_GE(shot.height, ch);
  ASSERT_GE(shot.channels, 3);

  // What the page should show: the frame over the white page at
  // (offset - canvas origin); white everywhere else on the canvas.
  int worst = 0;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      int want[3] = {255, 255, 255};
      const int fx = x + left - shown.offset_x, fy = y + top - shown.offset_y;
      if (fx >= 0 && fx < shown.width && fy >= 0 && fy < shown.height) {
        const uint8_t* p = &shown.bgra[(size_t(fy) * shown.width + fx) * 4];
        const int a = p[3];
        for (int c = 0; c < 3; ++c) want[c] = (p[2 - c] * a + 255 * (255 - a) + 127) / 255;
      }
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(static_cast<int>(shot.at(x, y, c)) - want[c]);
        worst = std::max(worst, d);
        ASSERT_LE(d, 3) << "pixel " << x << "," << y << " channel " << c;
      }
    }
  RecordProperty("largest_difference", worst);
}

}  // namespace
