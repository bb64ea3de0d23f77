// examples/sheet.html in a real browser: headless Chromium plays a sheet that
// spritekit wrote, frozen on one frame, and its screenshot must show that
// frame at its drawing offset on the canvas; on one page, and on a sheet of
// several pages opened from its first document; and an animation chosen by
// its name in every JSON format. Skipped without Chromium.
#include <gtest/gtest.h>

#include <algorithm>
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

// Plays out/s.json (written from `lib` with `extra` options; `data` names
// the document when the format names it otherwise) with `query`, which
// freezes it on frame `shown_index` of the library, and compares the
// screenshot with that frame on the canvas of the frames `on_canvas` (the
// frames the page plays).
void ExpectShown(const fixture::CrystalLib& lib, const std::vector<std::string>& extra, const std::string& query,
                 size_t shown_index, const std::vector<size_t>& on_canvas, const std::string& chromium) {
  fixture::TempDir dir;
  dir.Write("a.lib", fixture::BuildCrystal(lib));
  std::vector<std::string> args = {"sheet", "-q", "a.lib", "-o", "out/s.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  const fixture::RunResult r = fixture::Run(SPRITEKIT_BIN, args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;

  // The canvas spans the frames played and the anchor.
  int left = 0, top = 0, right = 0, bottom = 0;
  for (size_t k : on_canvas) {
    const CrystalFrame& f = lib.frames[k];
    left = std::min<int>(left, f.offset_x), top = std::min<int>(top, f.offset_y);
    right = std::max<int>(right, f.offset_x + f.width), bottom = std::max<int>(bottom, f.offset_y + f.height);
  }
  const int cw = right - left, ch = bottom - top;
  const CrystalFrame& shown = lib.frames[shown_index];
  const std::string url = "file://" + std::string(SPRITEDUMP_SOURCE_DIR) + "/examples/sheet.html?noinfo&" + query +
                          "&json=" + dir.path() + "/out/s.json";
  // Over the DevTools pipe, so that the screenshot waits for the page to
  // say it is ready (its title) in real time, as long as loading takes.
  std::filesystem::create_directories(dir / "profile");
  fixture::Browser browser(chromium, dir / "profile");
  ASSERT_TRUE(browser.error().empty()) << browser.error();
  const auto ready = browser.Await(url, "document.title === 'ready' || document.title === 'error' ? document.title : null",
                                   60, 120, 100);
  ASSERT_EQ(ready.value_or(browser.error()), "ready") << query;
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

const std::vector<size_t> kAll = {0, 1, 2};

TEST(SheetHtml, ChromiumDrawsTheFrameAtItsOffset) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";
  ExpectShown(Library(), {}, "name=00001.png", 1, kAll, chromium);
}

// Pages of 12 x 12 hold one or two frames each: the first is found on a page
// after the first, from the first page's document.
TEST(SheetHtml, ChromiumFindsAFrameOnAnotherPage) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";
  ExpectShown(Library(), {"--max-size", "12"}, "name=00000.png", 0, kAll, chromium);
}

// Every JSON format plays one animation by its name: three directions of one
// frame each, the second one's alone on the canvas. Each format keeps its
// animations its own way (frameTags by position, PixiJS's names, Phaser's
// anims over the textures), on one page and on pages of 12 x 12.
TEST(SheetHtml, ChromiumPlaysAnAnimationOfEveryJsonFormat) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed";
  for (const char* format : {"json-hash", "json-array", "aseprite", "pixi", "phaser"})
    for (const char* max : {"4096", "12"}) {
      SCOPED_TRACE(std::string(format) + " --max-size " + max);
      ExpectShown(Library(), {"--naming", "walk:3:1", "--format", format, "--max-size", max}, "tag=walk_1&frame=0", 1,
                  {1}, chromium);
      ExpectShown(Library(), {"--naming", "walk:3:1", "--format", format, "--max-size", max},
                  "tag=walk_2&name=walk_2_00.png", 2, {2}, chromium);
    }
}

}  // namespace
