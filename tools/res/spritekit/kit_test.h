// Shared pieces of spritekit's end-to-end tests: the binary, reading back
// what it wrote, the pixels a Crystal frame must come out as, and a test base
// that runs the program in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "testing.h"

namespace kit {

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
  fixture::TempDir dir_;
};

}  // namespace kit
