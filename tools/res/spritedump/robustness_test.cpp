// No input file, however broken, may crash the process: well-formed fixture
// libraries are mutated at random (bytes flipped, fields overwritten, files
// cut short or extended), loaded, and every frame is decoded and encoded.
// Each run may end in an error value or a fatal condition, nothing else.
// Run under AddressSanitizer this also catches reads out of bounds.
#include <gtest/gtest.h>

#include <random>

#include "base/console.h"
#include "base/fatal.h"
#include "codec/encode.h"
#include "formats/crystal/crystal.h"
#include "fixture.h"
#include "formats/wzl/wzl.h"
#include "frames.h"
#include "testing.h"

namespace {

// Raise for a longer campaign by hand.
constexpr int kIterations = 3000;

std::vector<uint8_t> Mutate(std::vector<uint8_t> b, std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % (n == 0 ? 1 : n)); };
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits && !b.empty(); ++e) {
    switch (rng() % 5) {
      case 0:  // flip a byte
        b[pick(b.size())] ^= static_cast<uint8_t>(1 + rng() % 255);
        break;
      case 1: {  // overwrite a 32-bit field with a telling value
        static const uint32_t kValues[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 17, 64};
        const size_t at = pick(b.size());
        const uint32_t v = kValues[rng() % 8];
        for (size_t k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
        break;
      }
      case 2:  // cut short
        b.resize(pick(b.size()));
        break;
      case 3:  // extend with noise
        for (int k = 0; k < 16; ++k) b.push_back(static_cast<uint8_t>(rng()));
        break;
      default:  // overwrite a 16-bit field (sizes, offsets, modes)
      {
        const size_t at = pick(b.size());
        const uint16_t v = static_cast<uint16_t>(rng() % 4 == 0 ? 0xFFFF : rng() % 64);
        b[at] = static_cast<uint8_t>(v);
        if (at + 1 < b.size()) b[at + 1] = static_cast<uint8_t>(v >> 8);
        break;
      }
    }
  }
  return b;
}

// Decodes and encodes every frame small enough to encode quickly; returns
// how many frames were encoded.
int Exercise(const library::LibFile& lib) {
  int encoded = 0;
  const int64_t total = std::min<int64_t>(lib.GetTotal(), 64);
  for (int64_t i = -1; i <= total; ++i) {
    const library::LibImage* f = lib.GetImage(i);
    if (f == nullptr || f->Empty()) continue;
    if (f->GetWidth() * f->GetHeight() > (1 << 20)) continue;
    std::unique_ptr<image::Image> img = testsupport::StoredImage(*f);
    std::vector<uint8_t> out;
    base::MemorySink sink(out);
    // Either outcome is fine; only a crash or a sanitizer report is not.
    (void)codec::EncodePNG(*img, sink);
    (void)codec::EncodeBMP(*img, sink);
    ++encoded;
  }
  return encoded;
}

struct Outcome {
  int loaded = 0, errors = 0, fatals = 0, encoded = 0;
};

template <class Load>
void Attempt(Outcome& o, Load load) {
  try {
    base::Result<std::unique_ptr<library::LibFile>> lib = load();
    if (!lib.ok()) {
      ++o.errors;
      return;
    }
    ++o.loaded;
    o.encoded += Exercise(*lib.value());
  } catch (const base::Fatal&) {
    ++o.fatals;
  }
}

TEST(Robustness, MutatedCrystalLibraries) {
  fixture::TempDir dir;
  std::vector<std::vector<uint8_t>> seeds;
  for (uint32_t version : {2u, 3u}) {
    fixture::CrystalLib lib;
    lib.version = version;
    lib.frames = {fixture::SolidFrame(3, 2, -1, 2, 1, 2, 3, 255), fixture::CrystalFrame{},
                  fixture::SolidFrame(4, 4, 5, -5, 9, 8, 7, 128)};
    lib.frames[2].shadow = 0x80;
    lib.frames[2].mask = fixture::CrystalMask{2, 2, 0, 0, {1, 2, 3, 4}, std::nullopt};
    lib.frame_table = {fixture::FrameEntry{3, 1, 2, 3, 4, 5, 6, 7, 8, 1, 1}};
    seeds.push_back(fixture::BuildCrystal(lib));
  }
  std::mt19937 rng(20261224);
  Outcome o;
  for (int iter = 0; iter < kIterations; ++iter) {
    dir.Write("m.lib", Mutate(seeds[iter % seeds.size()], rng));
    Attempt(o, [&] { return testsupport::LoadFiles(crystal::Row(), dir / "m.lib"); });
  }
  // The mutations reach every outcome, so the loop tests something.
  EXPECT_GT(o.loaded, 0);
  EXPECT_GT(o.errors, 0);
  EXPECT_GT(o.fatals, 0);
  EXPECT_GT(o.encoded, 0);
}

TEST(Robustness, MutatedWzlLibraries) {
  fixture::TempDir dir;
  fixture::WzlLibrary lib;
  std::vector<uint8_t> pal(6 * 4), rgb(6 * 4 * 2);
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i * 37);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 91 + 3);
  lib.frames = {fixture::RawWzlFrame(0x103, 6, 4, pal), fixture::RawWzlFrame(0x105, 6, 4, rgb),
                fixture::RawWzlFrame(0x905, 6, 4, rgb)};
  for (fixture::WzlStore s : {fixture::WzlStore::kZlib, fixture::WzlStore::kGzip, fixture::WzlStore::kBzip2}) {
    fixture::WzlFrame f = fixture::RawWzlFrame(0x105, 6, 4, rgb);
    f.store = s;
    lib.frames.push_back(f);
  }
  fixture::WzlFrame flate = fixture::RawWzlFrame(0x103, 6, 4, pal);
  flate.store = fixture::WzlStore::kDeflate;
  lib.frames.push_back(flate);
  const fixture::WzlFiles seed = fixture::BuildWzl(lib);

  std::mt19937 rng(1224);
  Outcome o;
  base::ConsoleCapture quiet;  // the reader's progress lines
  for (int iter = 0; iter < kIterations; ++iter) {
    const bool index = iter % 3 == 0;
    dir.Write("m.wzx", index ? Mutate(seed.wzx, rng) : seed.wzx);
    dir.Write("m.wzl", index ? seed.wzl : Mutate(seed.wzl, rng));
    Attempt(o, [&] { return testsupport::LoadFiles(wzl::Row(), dir / "m.wzl", dir / "m.wzx"); });
    quiet.Take();
  }
  EXPECT_GT(o.loaded, 0);
  EXPECT_GT(o.fatals, 0);
  EXPECT_GT(o.encoded, 0);
}

}  // namespace
