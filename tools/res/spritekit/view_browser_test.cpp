// `spritekit view` in headless Chromium: the real page from the real server
// on a fixture folder. The list, the grid scrolled to the end of a library
// of 20,000 frames with only the cells on screen in the page, a range
// selected with the mouse and the keys, and the frame view, whose canvas
// must hold the frame's pixels as `spritekit export` writes them. With
// SPRITEKIT_SCREENSHOTS=DIR each view is also saved there as a PNG (the
// pictures of docs/spritekit-view.md). Skipped without Chromium.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "browser.h"
#include "fixture.h"
#include "server.h"
#include "testing.h"

namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

constexpr int kBig = 20000;

// A figure of `w` x `h`: a ring of colour, transparent outside it.
fixture::CrystalFrame Figure(uint16_t w, uint16_t h, int16_t ox, int16_t oy, int seed) {
  fixture::CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.bgra.assign(size_t{w} * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5, d = dx * dx + dy * dy;
      if (d > 0.25 || d < 0.04) continue;
      uint8_t* p = &f.bgra[(size_t(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(seed * 37 + 4 * y), p[1] = static_cast<uint8_t>(255 - 5 * x),
      p[2] = static_cast<uint8_t>(120 + seed * 11), p[3] = 255;
    }
  return f;
}

class ViewBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fixture::Browser::Find().empty()) GTEST_SKIP() << "chromium is not installed";
    stdfs::create_directories(dir_ / "data");
    fixture::CrystalLib hum;
    for (int i = 0; i < 30; ++i) {
      if (i % 7 == 5) hum.frames.push_back(fixture::SolidFrame(1, 1, 0, 0, 0, 0, 0, 255));  // placeholder
      else if (i == 9) hum.frames.push_back(fixture::SolidFrame(0, 0, 0, 0, 0, 0, 0, 0));  // empty
      else hum.frames.push_back(Figure(static_cast<uint16_t>(24 + (i * 13) % 40), static_cast<uint16_t>(30 + (i * 7) % 30),
                                       static_cast<int16_t>(-12 - i % 5), static_cast<int16_t>(-40 + i % 9), i));
    }
    fixture::CrystalFrame broken = Figure(20, 20, 0, 0, 1);
    broken.stored = std::vector<uint8_t>{0x1f, 0x8b, 8, 0, 1, 2, 3, 4, 5, 6};  // no gzip stream behind
    hum.frames.push_back(broken);
    dir_.Write("data/Hum.lib", fixture::BuildCrystal(hum));
    hum_ = hum;

    fixture::WilLibrary big;
    for (int i = 0; i < kBig; ++i) {
      fixture::WilFrame f;
      f.width = 4, f.height = 4, f.offset_x = static_cast<int16_t>(i % 10), f.offset_y = -3;
      f.indexes.assign(16, static_cast<uint8_t>(i % 251 + 1));
      big.frames.push_back(f);
    }
    fixture::WilFiles files = fixture::BuildWil(big);
    dir_.Write("data/Big.wil", files.wil);
    dir_.Write("data/Big.wix", files.wix);

    server_ = std::make_unique<fixture::ServerProcess>(SPRITEKIT_BIN, std::vector<std::string>{"view", "data", "--port", "0"},
                                                       dir_.path());
    ASSERT_EQ(server_->error(), "");
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
    stdfs::create_directories(dir_ / "profile");
    browser_ = std::make_unique<fixture::Browser>(fixture::Browser::Find(), dir_ / "profile");
    ASSERT_EQ(browser_->error(), "");
    // The printed address: the token traded for the cookie, the list shown.
    auto list = browser_->Await(server_->first_line(), "document.body.dataset.ready === 'list' ? location.href : null", 60);
    ASSERT_TRUE(list.has_value()) << browser_->error();
    EXPECT_EQ(*list, base_ + "/");  // the token is gone from the address
    const fixture::HttpAnswer traded = fixture::Get(server_->port(), "/?token=" + server_->token());
    cookie_ = traded.Header("Set-Cookie").substr(0, traded.Header("Set-Cookie").find(';'));
  }

  void TearDown() override {
    if (browser_) {
      for (const std::string& line : browser_->log()) ADD_FAILURE() << "page: " << line;
    }
    if (server_) server_->Stop(SIGTERM);
  }

  // Opens `hash` and waits for `expression` (a string, or null while not yet).
  std::string Show(const std::string& hash, const std::string& expression, int width = 1100, int height = 720) {
    auto r = browser_->Await(base_ + "/" + hash, expression, 60, width, height);
    EXPECT_TRUE(r.has_value()) << hash << ": " << browser_->error();
    return r.value_or("");
  }

  void Shot(const std::string& name) {
    const char* to = std::getenv("SPRITEKIT_SCREENSHOTS");
    if (to == nullptr || *to == 0) return;
    auto png = browser_->Screenshot();
    ASSERT_TRUE(png.has_value());
    std::ofstream(std::string(to) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }

  fixture::TempDir dir_;
  fixture::CrystalLib hum_;
  std::unique_ptr<fixture::ServerProcess> server_;
  std::unique_ptr<fixture::Browser> browser_;
  std::string base_, cookie_;
};

TEST_F(ViewBrowser, TheListShowsEveryLibraryAndFiltersByName) {
  const std::string rows =
      "JSON.stringify([...document.querySelectorAll('tbody tr')].map(r => [...r.cells].slice(0, 5).map(c => c.textContent)))";
  const std::string all = Show("#/", "document.body.dataset.ready === 'list' ? " + rows + " : null");
  const Json j = Json::parse(all);
  ASSERT_EQ(j.size(), 2u) << all;
  EXPECT_EQ(j[0][0], "Big.wil");
  EXPECT_EQ(j[0][2], "20,000");
  EXPECT_EQ(j[0][3], "20,000");
  EXPECT_EQ(j[1][0], "Hum.lib");
  EXPECT_EQ(j[1][1].get<std::string>().rfind("crystal", 0), 0u);
  EXPECT_EQ(j[1][2], "31");
  EXPECT_EQ(j[1][3], "30");  // the empty frame has no pixels
  Shot("view-list.png");
  const std::string filtered = Show(
      "#/", "document.body.dataset.ready === 'list' ? (f => { f.value = 'HUM'; f.dispatchEvent(new Event('input')); return " +
                rows + "; })(document.getElementById('filter')) : null");
  EXPECT_EQ(Json::parse(filtered).size(), 1u) << filtered;
  EXPECT_NE(filtered.find("Hum.lib"), std::string::npos);
}

TEST_F(ViewBrowser, TheGridHoldsOnlyWhatIsOnScreenToTheEndOfALargeLibrary) {
  // Big.wil is library 0 (the list is sorted by name); the last frame.
  const std::string state =
      "document.body.dataset.ready === 'grid' && document.querySelector('.cell[data-index=\"19999\"]') ? "
      "JSON.stringify({cells: document.querySelectorAll('.cell').length, last: "
      "document.querySelector('.cell[data-index=\"19999\"] .label').textContent, "
      "selection: document.getElementById('selection').textContent, "
      "to: document.getElementById('grid').dataset.to, "
      "img: document.querySelector('.cell[data-index=\"19999\"] img').naturalWidth}) : null";
  const Json j = Json::parse(Show("#/lib/0?at=19999", state));
  EXPECT_EQ(j["last"], "#19999 4×4  (9, -3)");
  EXPECT_EQ(j["selection"], "frame 19999 selected");
  EXPECT_EQ(j["to"], "20000");
  EXPECT_EQ(j["img"], 4);
  // 1100 pixels: 7 columns of 140; 720 - the bar: at most 5 rows on screen and one ahead.
  EXPECT_GT(j["cells"].get<int>(), 0);
  EXPECT_LE(j["cells"].get<int>(), 7 * 6) << j.dump();
  Shot("view-grid-end.png");
}

TEST_F(ViewBrowser, ARangeIsSelectedWithTheMouseAndTheKeys) {
  const std::string select =
      "document.body.dataset.ready === 'grid' ? (() => {"
      " const cell = i => document.querySelector(`.cell[data-index=\"${i}\"]`);"
      " const down = (i, shift) => cell(i).dispatchEvent(new MouseEvent('mousedown', {bubbles: true, shiftKey: shift}));"
      " down(3, false); window.dispatchEvent(new MouseEvent('mouseup')); down(11, true); window.dispatchEvent(new MouseEvent('mouseup'));"
      " const mouse = document.getElementById('selection').textContent;"
      " const grid = document.getElementById('grid');"
      " grid.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', shiftKey: true, bubbles: true}));"
      " grid.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', shiftKey: true, bubbles: true}));"
      " const keys = document.getElementById('selection').textContent;"
      " return JSON.stringify({mouse, keys, selected: document.querySelectorAll('.cell.selected').length,"
      "   grey: [...document.querySelectorAll('.cell.grey')].map(c => Number(c.dataset.index))}); })() : null";
  const Json j = Json::parse(Show("#/lib/1", select));
  EXPECT_EQ(j["mouse"], "frames 3–11 selected (9)");
  EXPECT_EQ(j["keys"], "frames 3–13 selected (11)");
  EXPECT_EQ(j["selected"], 11);
  // Placeholders, the empty frame and the one that cannot be decoded greyed.
  EXPECT_EQ(j["grey"].dump(), "[5,9,12,19,26,30]");
  Shot("view-grid.png");
}

TEST_F(ViewBrowser, TheFrameViewDrawsTheFramesPixelsAsExportWritesThem) {
  const fixture::RunResult exported = fixture::Run(SPRITEKIT_BIN, {"export", "-q", "data/Hum.lib", "-o", "out"}, dir_.path());
  ASSERT_EQ(exported.status, 1) << exported.err;  // the broken frame
  // The canvas sampled at the middle of each frame pixel, with neither
  // background nor guides.
  const std::string sample =
      "document.body.dataset.ready === 'frame' ? (() => {"
      " const c = document.getElementById('canvas'), v = JSON.parse(c.dataset.view);"
      " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, px = [];"
      " for (let y = 0; y < v.height; ++y) for (let x = 0; x < v.width; ++x) {"
      "   const i = ((v.y + y * v.zoom + (v.zoom >> 1)) * c.width + v.x + x * v.zoom + (v.zoom >> 1)) * 4;"
      "   px.push(d[i], d[i + 1], d[i + 2], d[i + 3]); }"
      " return JSON.stringify({v, px}); })() : null";
  for (int index : {0, 3, 8, 12, 29}) {
    const Json j = Json::parse(Show("#/lib/1/frame/" + std::to_string(index) + "?bg=none&guides=0", sample));
    const fixture::Picture png = fixture::DecodePNG(dir_ / ("out/Hum.lib/" + std::string(5 - std::to_string(index).size(), '0') +
                                                            std::to_string(index) + ".png"));
    const std::vector<uint8_t> want = fixture::StraightRGBA(png);
    EXPECT_EQ(j["v"]["width"], png.width) << index;
    EXPECT_EQ(j["v"]["height"], png.height) << index;
    EXPECT_GE(j["v"]["zoom"].get<int>(), 2) << index;  // fitted: these frames are small
    const std::vector<int> got = j["px"].get<std::vector<int>>();
    ASSERT_EQ(got.size(), want.size()) << index;
    int wrong = 0;
    for (size_t k = 0; k < want.size(); k += 4) {
      // A transparent pixel is transparent on the canvas, whatever its colour.
      const bool same = want[k + 3] == 0 ? got[k + 3] == 0
                                         : std::equal(want.begin() + k, want.begin() + k + 4, got.begin() + k);
      wrong += !same;
    }
    EXPECT_EQ(wrong, 0) << "frame " << index;
  }

  // The pixel under the cursor and the frame's details.
  const std::string cursor =
      "document.body.dataset.ready === 'frame' ? (() => {"
      " const c = document.getElementById('canvas'), v = JSON.parse(c.dataset.view), r = c.getBoundingClientRect();"
      " const at = (x, y) => { c.dispatchEvent(new MouseEvent('mousemove', {clientX: r.left + (v.x + x * v.zoom + 1) / devicePixelRatio,"
      "   clientY: r.top + (v.y + y * v.zoom + 1) / devicePixelRatio})); return document.getElementById('cursor').textContent; };"
      " const details = Object.fromEntries([...document.querySelectorAll('#details tr')].map(t => [t.cells[0].textContent, t.cells[1].textContent]));"
      " const outside = at(-3, 0), inside = at(12, 2);"
      " return JSON.stringify({inside, outside, details}); })() : null";
  const Json c = Json::parse(Show("#/lib/1/frame/3", cursor));
  const fixture::Picture p3 = fixture::DecodePNG(dir_ / "out/Hum.lib/00003.png");
  const std::vector<uint8_t> rgba = fixture::StraightRGBA(p3);
  const size_t at = (2 * static_cast<size_t>(p3.width) + 12) * 4;
  EXPECT_EQ(c["inside"], " x 12, y 2RGBA " + std::to_string(rgba[at]) + " " + std::to_string(rgba[at + 1]) + " " +
                             std::to_string(rgba[at + 2]) + " " + std::to_string(rgba[at + 3]));
  EXPECT_EQ(c["outside"], "x -3, y 0: outside the frame");
  EXPECT_EQ(c["details"]["width"], std::to_string(hum_.frames[3].width));
  EXPECT_EQ(c["details"]["offset_x"], std::to_string(hum_.frames[3].offset_x));
  EXPECT_EQ(c["details"]["kind"], "picture");
  Shot("view-frame.png");

  // A frame whose pixels cannot be read says why.
  const std::string problem =
      "document.body.dataset.ready === 'frame' ? (document.getElementById('problem') || {}).textContent || 'none' : null";
  const std::string why = Show("#/lib/1/frame/30", problem);
  EXPECT_NE(why, "none");
  EXPECT_EQ(why.rfind("422 ", 0), 0u) << why;
}

TEST_F(ViewBrowser, ThePlayerDrawsARangeAndAPresetOnTheCommonCanvas) {
  const fixture::RunResult exported = fixture::Run(SPRITEKIT_BIN, {"export", "-q", "data/Hum.lib", "-o", "out"}, dir_.path());
  ASSERT_EQ(exported.status, 1) << exported.err;
  // Paused on its first frame: frame 0 drawn at its offset from the anchor
  // on the canvas of frames 0-8 (placeholders left out, as anim leaves them).
  const std::string view =
      "document.body.dataset.ready === 'player' ? (() => {"
      " const c = document.getElementById('canvas'), v = JSON.parse(c.dataset.view);"
      " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, px = [];"
      " const [w, h, ox, oy] = [%W, %H, %OX, %OY];"
      " for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) {"
      "   const cx = v.x + (ox - v.box.left + x) * v.zoom + (v.zoom >> 1), cy = v.y + (oy - v.box.top + y) * v.zoom + (v.zoom >> 1);"
      "   const i = (cy * c.width + cx) * 4; px.push(d[i], d[i + 1], d[i + 2], d[i + 3]); }"
      " return JSON.stringify({v, px, step: document.getElementById('step').textContent}); })() : null";
  const fixture::CrystalFrame& f0 = hum_.frames[0];
  std::string expr = view;
  for (auto [k, v] : {std::pair<std::string, int>{"%W", f0.width}, {"%H", f0.height}, {"%OX", f0.offset_x}, {"%OY", f0.offset_y}})
    expr.replace(expr.find(k), k.size(), std::to_string(v));
  const Json j = Json::parse(Show("#/lib/1/play?range=0-8&paused=1", expr));
  EXPECT_EQ(j["step"], "frame 0");
  int left = 0, top = 0;
  for (int i = 0; i <= 8; ++i) {
    if (i == 5) continue;
    left = std::min<int>(left, hum_.frames[i].offset_x), top = std::min<int>(top, hum_.frames[i].offset_y);
  }
  EXPECT_EQ(j["v"]["box"]["left"], left);
  EXPECT_EQ(j["v"]["box"]["top"], top);
  const std::vector<uint8_t> want = fixture::StraightRGBA(fixture::DecodePNG(dir_ / "out/Hum.lib/00000.png"));
  const std::vector<int> got = j["px"].get<std::vector<int>>();
  ASSERT_EQ(got.size(), want.size());
  int wrong = 0;
  for (size_t k = 0; k < want.size(); k += 4)
    if (want[k + 3] == 255) wrong += !std::equal(want.begin() + k, want.begin() + k + 4, got.begin() + k);
  EXPECT_EQ(wrong, 0);

  // A preset: its directions side by side, the frames anim groups them into.
  const fixture::HttpAnswer api = fixture::Get(server_->port(), "/api/lib/1/animations?preset=monster&first=0",
                                               {"Cookie: " + cookie_});
  ASSERT_EQ(api.status, 200) << api.body;
  const Json animations = Json::parse(api.body)["animations"];
  ASSERT_GT(animations.size(), 1u);
  const std::string action = animations[0]["name"].get<std::string>().substr(0, animations[0]["name"].get<std::string>().rfind('_'));
  std::vector<int64_t> firsts;
  for (const Json& a : animations)
    if (a["name"].get<std::string>().rfind(action + "_", 0) == 0 && firsts.size() < 8) firsts.push_back(a["frames"][0][0]);
  const std::string shown = Show("#/lib/1/play?preset=monster&first=0&directions=1&paused=1",
                                 "document.body.dataset.ready === 'player' ? JSON.stringify(JSON.parse("
                                 "document.getElementById('canvas').dataset.view).frames) : null");
  EXPECT_EQ(shown, Json(firsts).dump());
  Shot("view-player.png");
  // A query the grouping refuses says why.
  EXPECT_EQ(fixture::Get(server_->port(), "/api/lib/1/animations?preset=nothing", {"Cookie: " + cookie_}).status, 400);
  EXPECT_EQ(fixture::Get(server_->port(), "/api/lib/1/animations?naming=walk:x:4", {"Cookie: " + cookie_}).status, 400);
}

}  // namespace
