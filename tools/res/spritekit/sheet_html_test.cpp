// examples/sheet.html in a real browser: headless Chromium plays a sheet that
// spritekit wrote, frozen on one frame, and its screenshot must show that
// frame at its drawing offset on the canvas; on one page, and on a sheet of
// several pages opened from its first document. Skipped without Chromium.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser.h"
#include "fixture.h"
#include "testing.h"

namespace {

using fixture::CrystalFrame;

std::string FindChromium() { return fixture::Browser::Find(); }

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

// Plays out/s.json (written from `lib` with `extra` options) frozen on frame
// `shown_index` (chosen by its name) and compares the screenshot with that
// frame on the canvas.
void ExpectShown(const fixture::CrystalLib& lib, const std::vector<std::string>& extra, size_t shown_index,
                 const std::string& chromium) {
  fixture::TempDir dir;
  dir.Write("a.lib", fixture::BuildCrystal(lib));
  std::vector<std::string> args = {"sheet", "-q", "a.lib", "-o", "out/s.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  const fixture::RunResult r = fixture::Run(SPRITEKIT_BIN, args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  // The canvas spans every frame and the anchor: x from -12 to 12, y from -20 to 7.
  const int left = -12, top = -20, cw = 24, ch = 27;
  const CrystalFrame& shown = lib.frames[shown_index];
  const std::string url = "file://" + std::string(SPRITEDUMP_SOURCE_DIR) +
                          "/examples/sheet.html?noinfo&name=0000" + std::to_string(shown_index) + ".png&json=" +
                          dir.path() + "/out/s.json";
  // Over the DevTools pipe, so that the screenshot waits for the page to
  // say it is ready (its title) in real time, as long as loading takes.
  std::filesystem::create_directories(dir / "profile");
  fixture::Browser browser(chromium, dir / "profile");
  ASSERT_TRUE(browser.error().empty()) << browser.error();
  const auto ready = browser.Await(url, "document.title === 'ready' || document.title === 'error' ? document.title : null",
                                   60, 120, 100);
  ASSERT_EQ(ready.value_or(browser.error()), "ready");
  const auto png = browser.Screenshot();
  ASSERT_TRUE(png.has_value()) << browser.error();
  dir.Write("shot.png", *png);
  const fixture::Picture shot = fixture::DecodePNG(dir / "shot.png");
  ASSERT_GE(shot.width, cw);
  ASSERT_GE(shot.height, ch);
  ASSERT_GE(shot.channels, 3);

  // What the page should show: the frame over the white page at
  // (offset - canvas origin); white everywhere else on the canvas.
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
        ASSERT_LE(d, 3) << "pixel " << x << "," << y << " channel " << c;
      }
    }
}

fixture::CrystalLib Library() {
  fixture::CrystalLib lib;
  lib.frames = {Frame(12, 10, -6, -10, 30), Frame(9, 14, 3, -20, 90), Frame(5, 5, -12, 2, 150)};
  return lib;
}

TEST(SheetHtml, ChromiumDrawsTheFrameAtItsOffset) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";
  ExpectShown(Library(), {}, 1, chromium);
}

// Pages of 12 x 12 hold one or two frames each: the first is found on a page
// after the first, from the first page's document.
TEST(SheetHtml, ChromiumFindsAFrameOnAnotherPage) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";
  ExpectShown(Library(), {"--max-size", "12"}, 0, chromium);
}

}  // namespace
