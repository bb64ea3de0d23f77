// Damaged and hostile libraries, each run through the real program: what it
// prints and its exit status. Whatever a file holds, the run ends with an
// error, a fatal condition's message or a clean export: never with a
// signal, a run that does not end, or memory far beyond what the file could
// describe (the sanitizer builds run this table too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "dump_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixture::CrystalLib;
using fixture::WzlLibrary;

struct File {
  std::string name;
  Bytes bytes;
};

struct Case {
  std::string name;
  std::vector<File> files;
  std::vector<std::string> args;
  std::string out, err;
  int status;
  std::vector<std::string> exported = {};  // files in output/, sorted
};

Bytes Cut(Bytes b, size_t n) {
  b.resize(std::min(n, b.size()));
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Repeat(const Bytes& b, size_t times) {
  Bytes out;
  out.reserve(b.size() * times);
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// 1 MiB of zeros in each format; 768 gzip members or bzip2 streams one after
// another make 768 MiB. (One zlib stream cannot hold more than 1032 bytes a
// byte; a mebibyte already reaches far past a small frame.)
const Bytes& ZeroMiB(int format) {
  static const Bytes zeros(1 << 20, 0);
  static const Bytes packed[3] = {codec::GzipCompress(zeros.data(), zeros.size(), 12),
                                  codec::ZlibCompress(zeros.data(), zeros.size(), 12),
                                  codec::Bzip2Compress(zeros.data(), zeros.size())};
  return packed[format];
}
const Bytes& ZeroMiBGzip() { return ZeroMiB(0); }
const Bytes& ZeroMiBZlib() { return ZeroMiB(1); }
const Bytes& ZeroMiBBzip2() { return ZeroMiB(2); }

std::string Bounds(long long a, long long b, long long len) {
  return "runtime error: slice bounds out of range [" + std::to_string(a) + ":" + std::to_string(b) +
         "] with length " + std::to_string(len) + "\n";
}

// ---- Crystal ---------------------------------------------------------------

CrystalLib OneFrame(fixture::CrystalFrame f) {
  CrystalLib lib;
  lib.frames = {std::move(f)};
  return lib;
}

fixture::CrystalFrame Stored(uint16_t w, uint16_t h, Bytes stored) {
  fixture::CrystalFrame f;
  f.width = w;
  f.height = h;
  f.stored = std::move(stored);
  return f;
}

std::vector<Case> CrystalCases() {
  std::vector<Case> cases;
  auto lib1 = [](const Bytes& b) { return std::vector<File>{{"a.lib", b}}; };
  const std::string range1 = "文件共包含1帧，导出范围为: 00000-00000\n";
  const std::string export2x2 = range1 + "    0. 导出 00000.png (2 x 2) ......\n";

  cases.push_back({"empty file", lib1({}), {"a.lib"}, Bounds(0, 4, 0), "", 1});
  for (size_t n : {1, 2, 3})
    cases.push_back({"file of " + std::to_string(n) + " bytes", lib1(Bytes(n, 2)), {"a.lib"},
                     Bounds(0, 4, static_cast<long long>(n)), "", 1});

  // Every field of the headers and of a record cut short: the read that
  // needs it fails with the stream's bounds failure.
  fixture::CrystalFrame masked = e2e::Solid(2, 2, e2e::kRed);
  masked.shadow = 0x80;
  masked.mask = fixture::CrystalMask{2, 2, 0, 0, {1, 2, 3, 4}, std::nullopt};
  CrystalLib v2 = OneFrame(masked);
  const Bytes whole2 = fixture::BuildCrystal(v2);
  const size_t data_len = whole2.size() - 12 - 17 - 12 - 4;
  struct Field {
    const char* name;
    size_t at, size;
  };
  const std::vector<Field> v2_fields = {
      {"version", 0, 4},        {"total", 4, 4},        {"index", 8, 4},
      {"width", 12, 2},         {"height", 14, 2},      {"offset x", 16, 2},
      {"offset y", 18, 2},      {"shadow x", 20, 2},    {"shadow y", 22, 2},
      {"shadow", 24, 1},        {"data length", 25, 4}, {"data", 29, data_len},
      {"mask width", 29 + data_len, 2}, {"mask height", 31 + data_len, 2},
      {"mask x", 33 + data_len, 2},     {"mask y", 35 + data_len, 2},
      {"mask length", 37 + data_len, 4}, {"mask data", 41 + data_len, 4},
  };
  for (const Field& f : v2_fields) {
    const size_t cut = f.at + f.size / 2;  // inside the field (at its start for 1 byte)
    cases.push_back({std::string("v2 cut in ") + f.name, lib1(Cut(whole2, cut)), {"a.lib"},
                     Bounds(static_cast<long long>(f.at), static_cast<long long>(f.at + f.size),
                            static_cast<long long>(cut)),
                     "", 1});
  }
  CrystalLib v3 = OneFrame(e2e::Solid(2, 2, e2e::kRed));
  v3.version = 3;
  v3.frame_table = {fixture::FrameEntry{}};
  const Bytes whole3 = fixture::BuildCrystal(v3);
  const size_t section = whole3.size() - 4 - 35;
  const std::vector<Field> v3_fields = {
      {"frame offset", 8, 4}, {"entry count", section, 4}, {"action", section + 4, 1},
      {"start", section + 5, 4}, {"blend", section + 38, 1},
  };
  for (const Field& f : v3_fields) {
    const size_t cut = f.at + f.size / 2;
    cases.push_back({std::string("v3 cut in ") + f.name, lib1(Cut(whole3, cut)), {"a.lib"},
                     Bounds(static_cast<long long>(f.at), static_cast<long long>(f.at + f.size),
                            static_cast<long long>(cut)),
                     "", 1});
  }

  // Counts and positions the file cannot back.
  CrystalLib table = v3;
  table.frame_count_field = 0xFFFFFFFF;
  const Bytes table_b = fixture::BuildCrystal(table);
  cases.push_back({"frame-table count 0xFFFFFFFF", lib1(table_b), {"a.lib"},
                   Bounds(static_cast<long long>(table_b.size()), static_cast<long long>(table_b.size()) + 1,
                          static_cast<long long>(table_b.size())),
                   "", 1});
  CrystalLib huge;
  huge.total_field = 0xFFFFFFFF;
  cases.push_back({"Total 0xFFFFFFFF in 8 bytes", lib1(fixture::BuildCrystal(huge)), {"a.lib"},
                   Bounds(8, 12, 8), "", 1});
  CrystalLib past = OneFrame(e2e::Solid(2, 2, e2e::kRed));
  past.index_override = {1u << 20};
  const Bytes past_b = fixture::BuildCrystal(past);
  cases.push_back({"record past the end", lib1(past_b), {"a.lib"},
                   Bounds(1 << 20, (1 << 20) + 2, static_cast<long long>(past_b.size())), "", 1});
  CrystalLib back = OneFrame(e2e::Solid(2, 2, e2e::kRed));
  back.index_override = {4};
  cases.push_back({"record before the index", lib1(fixture::BuildCrystal(back)), {"a.lib"}, "",
                   "image[0].offset 4 < fs.Offset 12\n", 1});
  fixture::CrystalFrame long_data = e2e::Solid(2, 2, e2e::kRed);
  long_data.length_field = 0xFFFFFFFF;
  const Bytes long_b = fixture::BuildCrystal(OneFrame(long_data));
  cases.push_back({"data length 0xFFFFFFFF", lib1(long_b), {"a.lib"},
                   Bounds(29, 29 + 0xFFFFFFFFll, static_cast<long long>(long_b.size())), "", 1});
  cases.push_back({"data length 0", lib1(fixture::BuildCrystal(OneFrame(Stored(2, 2, {})))), {"a.lib"},
                   export2x2 + "EOF\n", "", 1});

  // Damaged gzip data.
  const Bytes pixels(16, 0x40);
  const Bytes gz = codec::GzipCompress(pixels.data(), pixels.size());
  Bytes bad_crc = gz;
  bad_crc[bad_crc.size() - 8] ^= 1;
  const std::vector<std::pair<std::string, Bytes>> damaged = {
      {"gzip with trailing garbage", Concat({gz, {'j', 'u', 'n', 'k', 0, 1, 2, 3, 4, 5}})},
      {"gzip with a bad CRC", bad_crc},
      {"gzip member cut short", Cut(gz, gz.size() - 3)},
      {"not gzip", Bytes{'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 1, 2, 3}},
  };
  const std::vector<std::string> damaged_msg = {"gzip: invalid header", "gzip: invalid checksum",
                                                "unexpected EOF", "gzip: invalid header"};
  for (size_t i = 0; i < damaged.size(); ++i)
    cases.push_back({damaged[i].first, lib1(fixture::BuildCrystal(OneFrame(Stored(2, 2, damaged[i].second)))),
                     {"a.lib"}, export2x2 + damaged_msg[i] + "\n", "", 1});

  // 768 MiB of zeros for a 2 x 2 frame: decompression stops at the 16
  // bytes the frame uses, so the frame exports (transparent).
  cases.push_back({"gzip bomb", lib1(fixture::BuildCrystal(OneFrame(Stored(2, 2, Repeat(ZeroMiBGzip(), 768))))),
                   {"a.lib"}, export2x2, "", 0, {"00000.png"}});

  // Sizes past the limits, with next to no data.
  cases.push_back({"frame of 65535 x 65535", lib1(fixture::BuildCrystal(OneFrame(Stored(65535, 65535, gz)))),
                   {"a.lib"},
                   range1 + "    0. 导出 00000.png (65535 x 65535) ......\n"
                            "图片尺寸超出上限: 65535 x 65535 = 4294836225像素，单帧上限为268435456像素\n",
                   "", 1});
  cases.push_back({"frame of 16384 x 16384 with 16 bytes of pixels",
                   lib1(fixture::BuildCrystal(OneFrame(Stored(16384, 16384, gz)))), {"a.lib"},
                   range1 + "    0. 导出 00000.png (16384 x 16384) ......\n" + Bounds(16, 20, 16), "", 1});
  CrystalLib far;
  far.frames = {e2e::Solid(2, 2, e2e::kRed, -8192, -8192), e2e::Solid(2, 2, e2e::kBlue, 8192, 8192)};
  cases.push_back({"canvas of frames 16384 apart", lib1(fixture::BuildCrystal(far)),
                   {"--framesize=auto", "a.lib"},
                   "文件共包含2帧，导出范围为: 00000-00001\n    0. 导出 00000.png (2 x 2) ......\n"
                   "统一画布尺寸超出上限: 16386 x 16386 = 268500996像素，画布上限为268435456像素\n",
                   "", 1});
  cases.push_back({"GIF canvas past the limit", lib1(fixture::BuildCrystal(far)), {"--gif=a.gif", "a.lib"},
                   "文件共包含2帧，导出范围为: 00000-00001\n    0. 导出 00000.png (2 x 2) ......\n"
                   "    1. 导出 00001.png (2 x 2) ......\n生成 a.gif ......\n"
                   "统一画布尺寸超出上限: 16386 x 16386 = 268500996像素，画布上限为268435456像素\n",
                   "", 1, {"00000.png", "00001.png"}});
  far.frames = {e2e::Solid(2, 2, e2e::kRed, -32768, -32768), e2e::Solid(2, 2, e2e::kBlue, 32767, 32767)};
  cases.push_back({"canvas too large for JPEG", lib1(fixture::BuildCrystal(far)),
                   {"--framesize=auto", "--format=jpg", "a.lib"},
                   "文件共包含2帧，导出范围为: 00000-00001\n    0. 导出 00000.jpg (2 x 2) ......\n"
                   "jpeg: image is too large to encode\n",
                   "", 1, {"00000.jpg"}});
  cases.push_back({"GIF canvas too large", lib1(fixture::BuildCrystal(far)), {"--gif=a.gif", "a.lib"},
                   "文件共包含2帧，导出范围为: 00000-00001\n    0. 导出 00000.png (2 x 2) ......\n"
                   "    1. 导出 00001.png (2 x 2) ......\n生成 a.gif ......\n",
                   "gif: image block is too large to encode\n", 1, {"00000.png", "00001.png", "a.gif"}});

  // Ranges far below 0: the canvas search jumps over them.
  CrystalLib two;
  two.frames = {e2e::Solid(2, 2, e2e::kRed, 1, 1), e2e::Solid(3, 2, e2e::kBlue)};
  cases.push_back({"range from -3000000000", lib1(fixture::BuildCrystal(two)),
                   {"--framesize=auto", "--offset=-3000000000", "--count=3000000009", "a.lib"},
                   "文件共包含2帧，导出范围为: -3000000000-00008\n跳过空图片 -3000000000 ......\n"
                   "跳过空图片 -2999999999 ......\n",
                   "", 0});
  cases.push_back({"range from the lowest index", lib1(fixture::BuildCrystal(two)),
                   {"--framesize=auto", "--offset=-9223372036854775807", "--count=9223372036854775807", "--gif=g.gif",
                    "a.lib"},
                   "文件共包含2帧，导出范围为: -9223372036854775807--0001\n"
                   "跳过空图片 -9223372036854775807 ......\n跳过空图片 -9223372036854775806 ......\n"
                   "生成 g.gif ......\n",
                   "gif: must provide at least one image\n", 1, {"g.gif"}});
  return cases;
}

// ---- WZL -------------------------------------------------------------------

std::vector<File> Pair(const fixture::WzlFiles& f) { return {{"a.wzx", f.wzx}, {"a.wzl", f.wzl}}; }

WzlLibrary OneWzl(fixture::WzlFrame f) {
  WzlLibrary lib;
  lib.frames = {std::move(f)};
  return lib;
}

std::vector<Case> WzlCases() {
  std::vector<Case> cases;
  const std::string head1 = "索引文件包含1张图片\n文件共包含1帧，导出范围为: 00000-00000\n";
  const fixture::WzlFiles good = fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4})));

  cases.push_back({"empty index", {{"a.wzx", {}}, {"a.wzl", good.wzl}}, {"a.wzl"}, Bounds(0, 44, 0), "", 1});
  cases.push_back({"empty data file", {{"a.wzx", good.wzx}, {"a.wzl", {}}}, {"a.wzl"},
                   "索引文件包含1张图片\n" + Bounds(0, 19, 0), "", 1});
  cases.push_back({"index of 3 bytes", {{"a.wzx", Bytes(3, 1)}, {"a.wzl", good.wzl}}, {"a.wzl"},
                   Bounds(0, 44, 3), "", 1});
  struct Field {
    const char* name;
    size_t at, size;
  };
  for (const Field& f : std::vector<Field>{{"index count", 44, 4}, {"index entry", 48, 4}})
    cases.push_back({std::string("index cut in ") + f.name, {{"a.wzx", Cut(good.wzx, f.at + 2)}, {"a.wzl", good.wzl}},
                     {"a.wzl"}, Bounds(static_cast<long long>(f.at), static_cast<long long>(f.at + f.size),
                                       static_cast<long long>(f.at + 2)),
                     "", 1});
  const std::vector<Field> data_fields = {
      {"signature", 0, 19},   {"header bytes", 19, 25}, {"frame count", 44, 4}, {"reserved bytes", 48, 16},
      {"colour mode", 64, 2}, {"unknown", 66, 2},       {"width", 68, 2},       {"height", 70, 2},
      {"offset x", 72, 2},    {"offset y", 74, 2},      {"data size", 76, 4},   {"data", 80, 4},
  };
  for (const Field& f : data_fields) {
    const size_t cut = f.at + f.size / 2;
    cases.push_back({std::string("data file cut in ") + f.name, {{"a.wzx", good.wzx}, {"a.wzl", Cut(good.wzl, cut)}},
                     {"a.wzl"},
                     "索引文件包含1张图片\n" + Bounds(static_cast<long long>(f.at), static_cast<long long>(f.at + f.size),
                                                   static_cast<long long>(cut)),
                     "", 1});
  }

  // Counts.
  WzlLibrary many_entries = OneWzl(fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4}));
  many_entries.index_count = 1 << 30;
  cases.push_back({"index count larger than the file", Pair(fixture::BuildWzl(many_entries)), {"a.wzl"},
                   Bounds(52, 56, 52), "", 1});
  WzlLibrary counted = OneWzl(fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4}));
  counted.data_count = 0x7FFFFFFF;
  cases.push_back({"data file counting 0x7FFFFFFF frames", Pair(fixture::BuildWzl(counted)), {"a.wzl"},
                   head1 + "    0. 导出 00000.png (2 x 2) ......\n颜色模式:Palette(0x103)，数据长度关系: 4/(2x2) = 1.00...0\n",
                   "WZL数据文件记录了2147483647帧，索引只有1项，按1帧处理\n", 0, {"00000.png"}});

  // Positions past the end and negative.
  for (int32_t at : {1 << 20, -5, static_cast<int32_t>(0x80000000)}) {
    WzlLibrary lib = OneWzl(fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4}));
    lib.index_override = {at};
    const fixture::WzlFiles f = fixture::BuildWzl(lib);
    cases.push_back({"frame at " + std::to_string(at), Pair(f), {"a.wzl"},
                     "索引文件包含1张图片\n" + Bounds(at, static_cast<long long>(at) + 2,
                                                   static_cast<long long>(f.wzl.size())),
                     "", 1});
  }

  // Sizes: nothing exported for the empty ones, the limits for the large.
  for (int16_t side : {0, 1, -1, -32768}) {
    cases.push_back({"frame width " + std::to_string(side),
                     Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, side, 4, Bytes(16, 1))))), {"a.wzl"},
                     head1 + "跳过空图片 0 ......\n", "", 0});
    cases.push_back({"frame height " + std::to_string(side),
                     Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x105, 4, side, Bytes(16, 1))))), {"a.wzl"},
                     head1 + "跳过空图片 0 ......\n", "", 0});
  }
  cases.push_back({"frame of 32767 x 32767 with 4 bytes",
                   Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 32767, 32767, {1, 2, 3, 4})))),
                   {"--format=bmp", "a.wzl"},
                   head1 + "    0. 导出 00000.bmp (32767 x 32767) ......\n"
                           "图片尺寸超出上限: 32767 x 32767 = 1073676289像素，单帧上限为268435456像素\n",
                   "", 1});
  cases.push_back({"frame of 16384 x 16384 with 4 bytes",
                   Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 16384, 16384, {1, 2, 3, 4})))),
                   {"--format=bmp", "a.wzl"},
                   head1 + "    0. 导出 00000.bmp (16384 x 16384) ......\n尝试了所有方法，未能正常解压数据\n"
                           "颜色模式:Palette(0x103)，数据长度关系: 4/(16384x16384) = 0.00...4\n"
                           "数据长度不足: 实际4字节，16384 x 16384的图片需要268435456字节\n",
                   "", 1});
  cases.push_back({"frame of 16384 x 16384 whose data are a bzip2 header",
                   Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x105, 16384, 16384, {'B', 'Z', 'h', '9'})))),
                   {"a.wzl"},
                   head1 + "    0. 导出 00000.png (16384 x 16384) ......\n尝试了所有方法，未能正常解压数据\n"
                           "颜色模式:RGB565(0x105)，数据长度关系: 4/(16384x16384) = 0.00...4\n"
                           "数据长度不足: 实际4字节，16384 x 16384的图片需要536870912字节\n",
                   "", 1});
  cases.push_back({"data shorter than the rectangle (small frame: decoded)",
                   Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 10, 4, Bytes(7, 249))))), {"a.wzl"},
                   head1 + "    0. 导出 00000.png (10 x 4) ......\n尝试了所有方法，未能正常解压数据\n"
                           "颜色模式:Palette(0x103)，数据长度关系: 7/(10x4) = 0.17...7\n",
                   "", 0, {"00000.png"}});

  // Data sizes 0 and 0xFFFFFFFF.
  fixture::WzlFrame zero = fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4});
  zero.size_field = 0;
  cases.push_back({"data size 0 (sized from the frame)", Pair(fixture::BuildWzl(OneWzl(zero))), {"a.wzl"},
                   head1 + "    0. 导出 00000.png (2 x 2) ......\n颜色模式:Palette(0x103)，数据长度关系: 4/(2x2) = 1.00...0\n",
                   "", 0, {"00000.png"}});
  zero.mode = 0x905;
  cases.push_back({"data size 0 in a mode without a size", Pair(fixture::BuildWzl(OneWzl(zero))), {"a.wzl"},
                   "索引文件包含1张图片\n未能正确理解该帧格式 ......\n", "", 1});
  fixture::WzlFrame huge = fixture::RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4});
  huge.size_field = 0xFFFFFFFF;
  const fixture::WzlFiles huge_f = fixture::BuildWzl(OneWzl(huge));
  cases.push_back({"data size 0xFFFFFFFF", Pair(huge_f), {"a.wzl"},
                   "索引文件包含1张图片\n" + Bounds(80, 80 + 0xFFFFFFFFll, static_cast<long long>(huge_f.wzl.size())),
                   "", 1});

  // Damaged and hostile compressed data.
  const Bytes pix(16, 7);
  const Bytes gz = codec::GzipCompress(pix.data(), pix.size());
  Bytes bad_crc = gz;
  bad_crc[bad_crc.size() - 8] ^= 1;
  const std::string failed = head1 + "    0. 导出 00000.png (4 x 4) ......\n尝试了所有方法，未能正常解压数据\n";
  for (const auto& [what, stored] : std::vector<std::pair<std::string, Bytes>>{
           {"gzip with a bad CRC", bad_crc},
           {"gzip member cut short", Cut(gz, gz.size() - 3)},
           {"bzip2 garbage", Bytes{'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 9, 9, 9, 9}}}) {
    const fixture::WzlFiles f = fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 4, 4, stored)));
    const size_t n = stored.size();
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f...%zu", static_cast<double>(static_cast<float>(n) / 16.0f), n % 16);
    cases.push_back({what, Pair(f), {"a.wzl"},
                     failed + "颜色模式:Palette(0x103)，数据长度关系: " + std::to_string(n) + "/(4x4) = " + ratio + "\n", "",
                     0, {"00000.png"}});
  }
  // Bytes after a gzip member that are no member refuse the whole stream:
  // the stored bytes are decoded as they are.
  cases.push_back({"gzip with trailing garbage",
                   Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 4, 4, Concat({gz, {'x', 'y', 'z'}}))))),
                   {"a.wzl"}, failed + "颜色模式:Palette(0x103)，数据长度关系: 42/(4x4) = 2.62...10\n", "", 0, {"00000.png"}});

  // 768 MiB of zeros for a 2 x 2 frame, as zlib, gzip members and bzip2
  // streams: decompression stops just past what the frame can use.
  for (const auto& [what, stored] : std::vector<std::pair<std::string, Bytes>>{
           {"zlib stream of 1 MiB", ZeroMiBZlib()},
           {"gzip bomb", Repeat(ZeroMiBGzip(), 768)},
           {"bzip2 bomb", Repeat(ZeroMiBBzip2(), 768)}})
    cases.push_back({what, Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x103, 2, 2, stored)))),
                     {"--gif=a.gif", "a.wzl"},
                     head1 + "    0. 导出 00000.png (2 x 2) ......\n解压后数据超出上限: 2 x 2的图片，" +
                         std::to_string(stored.size()) + "字节的数据最多解压65544字节\n",
                     "", 1});
  // bzip2 sets no ratio of its own: its output is held to deflate's 1032
  // bytes a byte (plus 64 KiB), also where the frame could use more.
  const Bytes streams = Repeat(ZeroMiBBzip2(), 16);
  const size_t bz_most = streams.size() * 1032 + (64 << 10);
  cases.push_back({"bzip2 filling a large frame from little",
                   Pair(fixture::BuildWzl(OneWzl(fixture::RawWzlFrame(0x105, 4000, 4000, streams)))), {"a.wzl"},
                   head1 + "    0. 导出 00000.png (4000 x 4000) ......\n解压后数据超出上限: 4000 x 4000的图片，" +
                       std::to_string(streams.size()) + "字节的数据最多解压" + std::to_string(bz_most) + "字节\n",
                   "", 1});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileTest : public e2e::ProgramTest, public testing::WithParamInterface<Case> {};
class DeepPathTest : public e2e::ProgramTest {};

TEST_P(HostileTest, EndsWithItsMessage) {
  const Case& c = GetParam();
  for (const File& f : c.files) dir_.Write(f.name, f.bytes);
  const fixture::RunResult r = Sd(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(fixture::ListFiles(dir_ / "output"), c.exported);
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string n;
  for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Crystal, HostileTest, testing::ValuesIn(CrystalCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Wzl, HostileTest, testing::ValuesIn(WzlCases()), CaseName);

// A path of 30,000 elements, on the command line and on a batch line:
// directories are made in a loop, which ends with the system's error.
TEST_F(DeepPathTest, OutputPathOfThirtyThousandElements) {
  WriteLib("a.lib", OneFrame(e2e::Solid(2, 2, e2e::kRed)));
  std::string deep = "d";
  for (int i = 1; i < 30000; ++i) deep += "/d";
  const fixture::RunResult r = Sd({"--output=" + deep, "a.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("mkdir d/d/")) << r.err.substr(0, 100);
  EXPECT_TRUE(r.err.ends_with(": file name too long\n")) << r.err.substr(r.err.size() - 100);

  dir_.WriteText(".test.txt", "x --output=" + deep + " a.lib\n");
  const fixture::RunResult batch = Sd({});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err, " ........... 测试模式 ........... \n" + r.err);
}

}  // namespace
