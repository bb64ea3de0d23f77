// Shared pieces of spritekit's end-to-end tests: the binary, reading back
// what it wrote, the pixels a Crystal frame must come out as, and a test base
// that runs the program in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace kittest {

using fixture::CrystalFrame;
using fixture::CrystalLib;
using fixture::RunResult;
using Json = nlohmann::json;

inline const std::string kBin = SPRITEKIT_BIN;

inline std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = fixture::ReadBytes(path);
  return std::string(b.begin(), b.end());
}

inline Json ReadJson(const std::string& path) { return Json::parse(ReadText(path)); }

// Every regular file under `root` (links followed), by its path relative
// to it, with its bytes.
inline std::map<std::string, std::vector<uint8_t>> FilesUnder(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), root).string()] = fixture::ReadBytes(e.path().string());
  return files;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Crystal stores B, G, R, A with straight alpha: the PNG holds R, G, B, A.
inline std::vector<uint8_t> FromBGRA(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out(bgra.size());
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    out[i] = bgra[i + 2], out[i + 1] = bgra[i + 1], out[i + 2] = bgra[i], out[i + 3] = bgra[i + 3];
  }
  return out;
}

// The frame's straight RGBA pixels, as the library stores them.
inline std::vector<uint8_t> Rgba(const CrystalFrame& f) { return FromBGRA(f.bgra); }

// A WIL frame of w x h palette indexes (every width a multiple of 4, as
// real frames are), clear (index 0) outside a diamond, coloured from `seed`.
inline fixture::WilFrame WilSprite(int16_t w, int16_t h, int16_t ox, int16_t oy, int seed) {
  fixture::WilFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  std::vector<uint8_t> rows(size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::abs(2 * x - w + 1) * h + std::abs(2 * y - h + 1) * w < w * h)
        rows[size_t(y) * w + x] = static_cast<uint8_t>(1 + (seed * 7 + x / 3 + y / 2) % 250);
  f.indexes = fixture::BottomUp(rows, size_t(w));
  return f;
}

// The placeholders real libraries fill unused entries with: 1x1 or 4x1, of
// an opaque colour (Mon1.wil's hold index 0x29).
inline fixture::WilFrame WilPlaceholder(int16_t w) {
  fixture::WilFrame f;
  f.width = w, f.height = 1;
  f.indexes.assign(size_t(w), 0x29);
  return f;
}

// A monster library laid out as Mon1.wil is: per monster 280 entries, each
// direction a block of 8 (stand: 4 frames + 4 placeholders from 0, walk and
// attack: 6 + 2 from 64 and 128), placeholders after. Frame k of direction d
// of action a has its own size and offsets.
inline fixture::WilLibrary MonsterLibrary(int monsters) {
  fixture::WilLibrary lib;
  for (int m = 0; m < monsters; ++m) {
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 8; ++d)
        for (int k = 0; k < 8; ++k) {
          const int frames = a == 0 ? 4 : 6;
          if (k >= frames) {
            lib.frames.push_back(WilPlaceholder(k % 2 == 0 ? 4 : 1));
            continue;
          }
          const int seed = 100 * m + 40 * a + 5 * d + k;
          lib.frames.push_back(WilSprite(static_cast<int16_t>(8 + 4 * ((seed / 3) % 4)), static_cast<int16_t>(10 + seed % 9),
                                         static_cast<int16_t>(-6 - d + k), static_cast<int16_t>(-14 + (seed % 5)), seed));
        }
    while (lib.frames.size() % 280 != 0) lib.frames.push_back(WilPlaceholder(1));
  }
  return lib;
}

class KitTestBase : public testing::Test {
 protected:
  // Runs spritekit with `args` in the test's directory.
  RunResult Kit(const std::vector<std::string>& args) { return fixture::Run(kBin, args, dir_.path()); }
  // Writes `name`, creating its folders.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
    dir_.Write(name, bytes);
  }
  void WriteLib(const std::string& name, const CrystalLib& lib) { Write(name, fixture::BuildCrystal(lib)); }
  // Writes NAME.wil and NAME.wix.
  void WriteWil(const std::string& stem, const fixture::WilLibrary& lib) {
    const fixture::WilFiles files = fixture::BuildWil(lib);
    Write(stem + ".wil", files.wil);
    Write(stem + ".wix", files.wix);
  }
  fixture::TempDir dir_;
};

// A Crystal frame of w x h B, G, R, A pixels made by `pixel`.
template <class F>
CrystalFrame Frame(uint16_t w, uint16_t h, int16_t ox, int16_t oy, F pixel) {
  CrystalFrame f;
  f.width = w, f.height = h, f.offset_x = ox, f.offset_y = oy;
  f.bgra.resize(size_t{w} * h * 4);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) pixel(x, y, &f.bgra[(y * w + x) * 4]);
  return f;
}

}  // namespace kittest
