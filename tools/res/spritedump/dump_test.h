// Shared pieces of the end-to-end tests: the binary, exact palette colours
// for fixture frames, and a test base that runs the program in a fresh
// temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace e2e {

// The fixture's names the tests use most, for `using namespace e2e`.
using fixture::CrystalFrame;
using fixture::CrystalLib;
using fixture::Run;
using fixture::RunResult;
using fixture::TempDir;

inline const std::string kBin = SPRITEDUMP_BIN;

// Game palette entries used as exact colours: index and B, G, R.
struct Entry {
  uint8_t index, b, g, r;
};
inline constexpr Entry kRed{249, 0x00, 0x00, 0xFF};
inline constexpr Entry kGreen{250, 0x00, 0xFF, 0x00};
inline constexpr Entry kBlue{252, 0xFF, 0x00, 0x00};
inline constexpr Entry kWhite{255, 0xFF, 0xFF, 0xFF};

// An opaque frame of one palette colour.
inline fixture::CrystalFrame Solid(uint16_t w, uint16_t h, Entry e, int16_t ox = 0, int16_t oy = 0) {
  return fixture::SolidFrame(w, h, ox, oy, e.b, e.g, e.r, 0xFF);
}

// The lines, each followed by a line break.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class ProgramTest : public testing::Test {
 protected:
  // Runs the program with `args` in the test's directory.
  fixture::RunResult Sd(const std::vector<std::string>& args) { return fixture::Run(kBin, args, dir_.path()); }
  void WriteLib(const std::string& name, const fixture::CrystalLib& lib) {
    dir_.Write(name, fixture::BuildCrystal(lib));
  }
  fixture::TempDir dir_;
};

}  // namespace e2e
