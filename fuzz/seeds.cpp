// Writes the seed inputs of the fuzz targets: small libraries from the
// fixture writer, covering both readers, every colour mode, each way of
// storing WZL data and the version-3 frame table, and, when the real-file
// corpus is given, its libraries in the targets' input layouts.
//
//   fuzz_seeds OUT_DIR [CORPUS_DIR]   writes OUT_DIR/<target>/*
#include <cctype>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "codec/encode.h"
#include "fixture.h"
#include "map_fixture.h"
#include "image/image.h"
#include "zuncolor/palette.h"
#include "fs/fs.h"
#include "targets.h"

namespace {

using Bytes = std::vector<uint8_t>;

int g_count = 0;

void Put(const std::string& dir, const Bytes& b) {
  fixture::WriteFile(dir + "/seed-" + std::to_string(++g_count), b);
}

std::vector<Bytes> CrystalSeeds() {
  std::vector<Bytes> out;
  out.push_back(fixture::BuildCrystal(fixture::SampleLibrary()));
  fixture::CrystalLib v3 = fixture::SampleLibrary();
  v3.version = 3;
  v3.frame_table = {{1, 0, 8, 0, 100, 0, 0, 0, 0, 0, 1}, {200, 3, 2, 1, 50, 1, 1, 1, 1, 2, 0}};
  out.push_back(fixture::BuildCrystal(v3));
  fixture::CrystalLib small;
  small.frames = {fixture::SolidFrame(3, 2, -1, 2, 0x10, 0x20, 0x30, 0xff), fixture::CrystalFrame{},
                  fixture::SolidFrame(2, 2, 5, -5, 0, 0, 0, 0)};
  small.frames[1].length_field = 9;
  small.frames.push_back(fixture::SolidFrame(4, 4, 0, 0, 1, 2, 3, 4));
  small.frames.back().shadow = 0x80;
  small.frames.back().mask = fixture::CrystalMask{2, 2, 0, 0, {1, 2, 3, 4}, std::nullopt};
  out.push_back(fixture::BuildCrystal(small));
  return out;
}

std::vector<Bytes> WzlSeeds() {
  std::vector<Bytes> out;
  Bytes pix8(12 * 4), pix16(10 * 4 * 2);
  for (size_t i = 0; i < pix8.size(); ++i) pix8[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < pix16.size(); ++i) pix16[i] = static_cast<uint8_t>(i * 13);
  for (fixture::WzlStore store : {fixture::WzlStore::kRaw, fixture::WzlStore::kZlib, fixture::WzlStore::kGzip,
                                  fixture::WzlStore::kBzip2, fixture::WzlStore::kDeflate}) {
    fixture::WzlLibrary lib;
    fixture::WzlFrame a = fixture::RawWzlFrame(0x103, 12, 4, fixture::WzlStored(pix8, store), -3, 4);
    a.store = fixture::WzlStore::kRaw;
    fixture::WzlFrame b = fixture::RawWzlFrame(0x105, 10, 4, fixture::WzlStored(pix16, store), 2, -2);
    fixture::WzlFrame c = fixture::RawWzlFrame(0x905, 10, 4, fixture::WzlStored(pix16, store));
    lib.frames = {a, b, c, fixture::RawWzlFrame(0x103, 0, 0, {})};
    lib.index_override = {std::nullopt, std::nullopt, std::nullopt, 0};
    const fixture::WzlFiles f = fixture::BuildWzl(lib);
    out.push_back(fuzz::WzlInput(f.wzx, f.wzl));
  }
  // Raw frames sized by the zero-size rule, and a mode that is refused.
  fixture::WzlLibrary zero;
  zero.frames = {fixture::RawWzlFrame(0x103, 4, 2, Bytes(8, 5)), fixture::RawWzlFrame(0x105, 2, 2, Bytes(8, 9)),
                 fixture::RawWzlFrame(0x8888, 2, 2, Bytes(16, 1))};
  zero.frames[0].size_field = 0;
  zero.frames[1].size_field = 0;
  const fixture::WzlFiles z = fixture::BuildWzl(zero);
  out.push_back(fuzz::WzlInput(z.wzx, z.wzl));
  return out;
}

std::vector<Bytes> ClientSeeds() {
  std::vector<Bytes> out;
  fixture::WzlLibrary lib;
  const int16_t w = 5, h = 3;
  for (uint16_t mode : {0x3, 0x5, 0x105, 0x6, 0x7})
    for (bool zlib : {false, true}) {
      const int bpp = (mode & 0xff) == 3 ? 1 : (mode & 0xff) == 5 ? 2 : (mode & 0xff) == 6 ? 3 : 4;
      Bytes tight(static_cast<size_t>(w * h * bpp));
      for (size_t i = 0; i < tight.size(); ++i) tight[i] = static_cast<uint8_t>(i * 11 + mode);
      lib.frames.push_back(fixture::ClientWzlFrame(mode, w, h, tight, zlib, 1, -1));
    }
  lib.frames.push_back(fixture::RawWzlFrame(0, 0, 0, {}));
  const fixture::WzlFiles f = fixture::BuildWzl(lib);
  out.push_back(fuzz::WzlInput(f.wzx, f.wzl));
  return out;
}

std::vector<Bytes> WilSeeds() {
  std::vector<Bytes> out;
  fixture::WilLibrary lib;
  Bytes rows(8 * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 5);
  lib.frames = {{8, 3, -2, 1, fixture::BottomUp(rows, 8), std::nullopt}, {1, 1, 0, 0, {0}, std::nullopt},
                {4, 2, 0, 0, Bytes(8, 200), std::nullopt}};
  const fixture::WilFiles f = fixture::BuildWil(lib);
  out.push_back(fuzz::WzlInput(f.wix, f.wil));
  return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

Bytes Read(const std::string& path) {
  auto r = fs::ReadFile(path);
  if (!r.ok()) return {};
  return Bytes(r.value().data(), r.value().data() + r.value().size());
}

constexpr size_t kMaxSeed = 1 << 20;  // larger files slow every run down

// The pairs of a corpus folder (data files ending in `data_ext`, their
// index with `index_ext` in either case) as single inputs.
void CorpusPairs(const std::string& dir, const std::string& data_ext, const std::string& index_ext,
                 std::vector<Bytes>& out) {
  auto names = fs::ListDirectory(dir);
  if (!names.ok()) return;
  for (const std::string& n : names.value()) {
    if (!EndsWith(n, data_ext)) continue;
    const std::string stem = dir + "/" + n.substr(0, n.size() - data_ext.size());
    Bytes data = Read(dir + "/" + n), index = Read(stem + index_ext);
    if (index.empty()) {
      std::string upper = index_ext;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      index = Read(stem + upper);
    }
    if (index.empty() || index.size() > 0xffff || data.size() > kMaxSeed) continue;
    out.push_back(fuzz::WzlInput(index, data));
  }
}

void CorpusSeeds(const std::string& corpus, std::vector<Bytes>& crystal, std::vector<Bytes>& wzl,
                 std::vector<Bytes>& wil) {
  auto names = fs::ListDirectory(corpus + "/crystal");
  if (names.ok())
    for (const std::string& n : names.value()) {
      Bytes b = Read(corpus + "/crystal/" + n);
      if (!b.empty() && b.size() <= kMaxSeed) crystal.push_back(std::move(b));
    }
  CorpusPairs(corpus + "/wzl", ".wzl", ".wzx", wzl);
  CorpusPairs(corpus + "/wil", ".wil", ".wix", wil);
}

}  // namespace

// PNG files of every colour type the writers make: 8-bit RGBA with and
// without filtered rows, and the paletted and 16-bit files of spritedump.
std::vector<Bytes> PngSeeds() {
  std::vector<Bytes> out;
  for (const auto& [w, h] : {std::pair<int, int>{1, 1}, {3, 2}, {17, 9}}) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4));
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + (i >> 2));
    Bytes png;
    base::MemorySink sink(png);
    if (codec::EncodePNGRGBA(rgba.data(), static_cast<size_t>(w), static_cast<size_t>(h), sink).ok())
      out.push_back(std::move(png));
  }
  image::Paletted p({0, 0, 5, 4}, &zuncolor::GamePalette());
  for (int64_t y = 0; y < 4; ++y)
    for (int64_t x = 0; x < 5; ++x) p.SetIndex(x, y, static_cast<uint8_t>(x * 50 + y));
  Bytes png;
  base::MemorySink sink(png);
  if (codec::EncodePNG(p, sink).ok()) out.push_back(std::move(png));
  return out;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR [CORPUS_DIR]\n");
    return 2;
  }
  const std::string out = argv[1];
  for (const char* t : {"crystal", "wzl", "wzl_client", "wil", "formats", "export", "sheet", "png_read",
                        "export_folder", "actions", "convert", "edit", "map"})
    if (!fs::MkdirAll(out + "/" + t).ok()) return 1;
  std::vector<Bytes> crystal = CrystalSeeds(), wzl = WzlSeeds(), client = ClientSeeds(), wil = WilSeeds();
  if (argc > 2) CorpusSeeds(argv[2], crystal, client, wil);
  // Maps of both layouts, whole, cut short and longer than their headers,
  // and those of the corpus.
  for (const fixture::MapLayout layout : {fixture::MapLayout::kClassic, fixture::MapLayout::kMap2010}) {
    fixture::MapFile m = fixture::SampleMap(9, 6, 1, layout);
    Put(out + "/map", fixture::BuildMap(m));
    m.cells_written = 20;
    Put(out + "/map", fixture::BuildMap(m));
    m.cells_written = 70;
    Put(out + "/map", fixture::BuildMap(m));
  }
  for (const char* dir : {"/map/classic", "/map/map2010"}) {
    if (argc <= 2) break;
    auto names = fs::ListDirectory(argv[2] + std::string(dir));
    if (!names.ok()) continue;
    for (const std::string& n : names.value()) {
      Bytes b = Read(argv[2] + std::string(dir) + "/" + n);
      if (!b.empty() && b.size() <= kMaxSeed) Put(out + "/map", b);
    }
  }
  // The table-driven target: each seed behind the byte of its row, in
  // both readings.
  for (const auto& [row, seeds] : {std::pair{0, &crystal}, std::pair{1, &client}, std::pair{2, &wil}})
    for (const Bytes& b : *seeds)
      for (uint8_t reading : {0x00, 0x80}) Put(out + "/formats", fuzz::SheetInput(static_cast<uint8_t>(row | reading), b));
  for (const Bytes& b : wil) {
    Put(out + "/wil", b);
    Put(out + "/sheet", fuzz::SheetInput(2, b));
  }
  for (const Bytes& b : client) {
    Put(out + "/wzl_client", b);
    Put(out + "/wzl", b);
    Put(out + "/sheet", fuzz::SheetInput(1, b));
  }
  for (const Bytes& b : wzl) Put(out + "/wzl_client", b);
  for (const Bytes& b : crystal) {
    Put(out + "/crystal", b);
    Put(out + "/sheet", fuzz::SheetInput(0, b));
    for (uint8_t o : {0, 2, 4, 6 | 8, 16 | 8}) Put(out + "/export", fuzz::ExportInput(o, 0, 0, b));
    Put(out + "/export", fuzz::ExportInput(8, -5, 9, b));
  }
  for (const Bytes& b : wzl) {
    Put(out + "/wzl", b);
    for (uint8_t o : {1, 3, 5, 7 | 8, 17 | 8}) Put(out + "/export", fuzz::ExportInput(o, 0, 0, b));
    Put(out + "/export", fuzz::ExportInput(9, -3, 6, b));
  }
  for (const Bytes& b : PngSeeds()) Put(out + "/png_read", b);
  // frames.json as export writes it, with placements after NUL bytes.
  const std::string folder =
      std::string(R"({"frame_count": 2, "frames": [{"index": 0, "file": "00000.png", "width": 2, "height": 2,)"
                  R"( "offset_x": 1, "offset_y": -3}, {"index": 1, "file": null}]})") +
      std::string(1, '\0') + "4\n-5\n";
  Put(out + "/export_folder", Bytes(folder.begin(), folder.end()));
  for (const Bytes& b : crystal) Put(out + "/actions", b);
  // Every library into every format, in each --mode and with --exact; and
  // each edit of each fixture library, with a picture or another library.
  const std::vector<Bytes> pngs = PngSeeds();
  for (const auto& [row, seeds] : {std::pair{0, &crystal}, std::pair{1, &client}, std::pair{1, &wzl}, std::pair{2, &wil}})
    for (size_t s = 0; s < seeds->size(); ++s) {
      const Bytes& b = (*seeds)[s];
      if (s < 6 || b.size() < (64 << 10))
        for (uint8_t o : {0, 4, 8, 12, 16}) Put(out + "/convert", fuzz::SheetInput(static_cast<uint8_t>(row | o), b));
      if (s >= 2 && b.size() >= (64 << 10)) continue;  // the fixtures and a few small real ones
      for (uint8_t edit = 0; edit < 6; ++edit) {
        const bool picture = edit <= 1;
        const uint8_t flags = static_cast<uint8_t>(row | (edit % 2 ? 32 : 0) | (((row + 1) % 3) << 6));
        const Bytes& rest = picture ? pngs[edit % pngs.size()] : edit == 5 ? crystal[0] : Bytes{};
        const uint8_t from_flags = static_cast<uint8_t>((flags & 0x3f) | (edit == 5 ? 0 : flags & 0xc0));
        Put(out + "/edit", fuzz::EditInput(edit, from_flags, 1, edit == 5 ? 1 : 2, -12, 40, b, rest));
      }
      // Offsets past what a record's fields hold.
      Put(out + "/edit", fuzz::EditInput(4, static_cast<uint8_t>(row), 0, 0, 70000, -40000, b, {}));
      Put(out + "/edit", fuzz::EditInput(0, static_cast<uint8_t>(row | 32), 0, 0, -32769, 32768, b, pngs[1]));
    }
  return 0;
}
