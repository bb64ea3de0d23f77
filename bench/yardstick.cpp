// The yardsticks of the benchmark: the least work an own-size PNG export of
// a library can do, against which the real programs are measured.
//
//   spritedump_yardstick LIBRARY OUTDIR
//   spritedump_yardstick --rgba LEVEL OUTDIR LIBRARY...
//
// The first is spritedump's: one read of the file (through the project's
// loaders, which only parse headers), per frame one whole-buffer
// decompression, the exact nearest-entry mapping through a shared memo
// (Crystal), the rows written unfiltered and compressed at deflate level 6
// in one call, and one write per file. Frames are shared out over as many
// threads as the process may use. Nothing is printed. For paletted frames
// the files are byte for byte the program's.
//
// The second is spritekit export's, in true colour: each library read once
// (spritekit's reading), per frame of at least 1 x 1 its decoding to
// straight RGBA (for Crystal one bounded inflate and the swap of B and R),
// the rows unfiltered and compressed at deflate level LEVEL in one call,
// and one write of OUTDIR/<library file name>/NNNNN.png. The frames of one
// library are shared out over the threads; of several, each thread takes a
// whole library at a time, so that no two threads make files in one folder.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/crystal/crystal.h"
#include "platform/platform.h"
#include "formats/wzl/wzl.h"
#include "formats/formats.h"
#include "library/decode.h"
#include "library/open.h"
#include "zuncolor/palette.h"

namespace {

struct Entry {
  uint32_t r[256], g[256], b[256], a[256];
  size_t n = 0;
};

Entry g_pal;
std::atomic<uint16_t>* g_memo = nullptr;  // opaque 24-bit colour -> index + 1

inline __attribute__((always_inline)) uint8_t SearchBody(uint32_t cr, uint32_t cg, uint32_t cb, uint32_t ca) {
  uint32_t dist[256];
  uint32_t best = UINT32_MAX;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t dr = g_pal.r[i] > cr ? g_pal.r[i] - cr : cr - g_pal.r[i];
    const uint32_t dg = g_pal.g[i] > cg ? g_pal.g[i] - cg : cg - g_pal.g[i];
    const uint32_t db = g_pal.b[i] > cb ? g_pal.b[i] - cb : cb - g_pal.b[i];
    const uint32_t da = g_pal.a[i] > ca ? g_pal.a[i] - ca : ca - g_pal.a[i];
    dist[i] = ((dr * dr) >> 2) + ((dg * dg) >> 2) + ((db * db) >> 2) + ((da * da) >> 2);
    best = dist[i] < best ? dist[i] : best;
  }
  uint32_t first = 255;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t cand = dist[i] == best ? i : 255;
    first = cand < first ? cand : first;
  }
  return static_cast<uint8_t>(first);
}

__attribute__((target("avx2"))) uint8_t SearchAVX2(uint32_t cr, uint32_t cg, uint32_t cb, uint32_t ca) {
  return SearchBody(cr, cg, cb, ca);
}

__attribute__((target("avx512f,avx512bw,prefer-vector-width=512"))) uint8_t SearchAVX512(uint32_t cr, uint32_t cg,
                                                                                        uint32_t cb, uint32_t ca) {
  return SearchBody(cr, cg, cb, ca);
}

// The widest vectors the processor has (this yardstick needs AVX2 at least).
const auto g_search = platform::HasAVX512() ? &SearchAVX512 : &SearchAVX2;

uint8_t Search8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return g_search(r * 0x101u, g * 0x101u, b * 0x101u, a * 0x101u);
}

void PutU32BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  const size_t at = out.size();
  out.resize(at + 12 + n);
  PutU32BE(&out[at], static_cast<uint32_t>(n));
  std::memcpy(&out[at + 4], type, 4);
  if (n > 0) std::memcpy(&out[at + 8], data, n);
  PutU32BE(&out[at + 8 + n], libdeflate_crc32(0, &out[at + 4], n + 4));
}

// The rest of a file whose header chunks are in `out`: `raw` compressed
// into one IDAT chunk straight after them, IEND, and one write.
void CompressAndWrite(libdeflate_compressor* c, const std::vector<uint8_t>& raw, std::vector<uint8_t>& out,
                      const std::string& path, mode_t mode) {
  const size_t bound = libdeflate_zlib_compress_bound(c, raw.size());
  const size_t at = out.size();
  out.resize(at + 12 + bound);
  const size_t z = libdeflate_zlib_compress(c, raw.data(), raw.size(), &out[at + 8], bound);
  out.resize(at + 12 + z);
  PutU32BE(&out[at], static_cast<uint32_t>(z));
  std::memcpy(&out[at + 4], "IDAT", 4);
  PutU32BE(&out[at + 8 + z], libdeflate_crc32(0, &out[at + 4], z + 4));
  Chunk(out, "IEND", nullptr, 0);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0 || write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::perror(path.c_str());
  if (fd >= 0) close(fd);
}

struct Worker {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> pixels, raw, out;
  uint32_t cache_key[4096] = {};
  uint8_t cache_index[4096] = {};

  ~Worker() {
    libdeflate_free_compressor(c);
    libdeflate_free_decompressor(d);
  }

  uint8_t Map(uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v), g = static_cast<uint8_t>(v >> 8),
                  r = static_cast<uint8_t>(v >> 16), a = static_cast<uint8_t>(v >> 24);
    if (a == 0xFF) {
      std::atomic<uint16_t>& slot = g_memo[v & 0xFFFFFF];
      const uint16_t known = slot.load(std::memory_order_relaxed);
      if (known != 0) return static_cast<uint8_t>(known - 1);
      const uint8_t idx = Search8(r, g, b, a);
      slot.store(static_cast<uint16_t>(idx + 1), std::memory_order_relaxed);
      return idx;
    }
    const size_t h = (v * 0x9E3779B1u) >> 20;
    if (cache_key[h] == v && v != 0) return cache_index[h];
    const uint8_t idx = Search8(r, g, b, a);
    cache_key[h] = v;
    cache_index[h] = idx;
    return idx;
  }

  void Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.assign(kSig, kSig + 8);
    uint8_t ihdr[13] = {};
    PutU32BE(ihdr, w);
    PutU32BE(ihdr + 4, h);
    ihdr[8] = depth;
    ihdr[9] = type;
    Chunk(out, "IHDR", ihdr, 13);
  }

  void Palette() {
    const image::Palette& p = zuncolor::GamePalette();
    uint8_t plte[768];
    for (size_t i = 0; i < p.size(); ++i) {
      plte[3 * i] = static_cast<uint8_t>(p.rgba(i).r >> 8);
      plte[3 * i + 1] = static_cast<uint8_t>(p.rgba(i).g >> 8);
      plte[3 * i + 2] = static_cast<uint8_t>(p.rgba(i).b >> 8);
    }
    Chunk(out, "PLTE", plte, 3 * p.size());
    const uint8_t trns = 0;  // entry 0, the only one that is not opaque
    Chunk(out, "tRNS", &trns, 1);
  }

  void Finish(const std::string& path) {
    CompressAndWrite(c, raw, out, path, 0777);
  }

  void Crystal(const crystal::MImage& f, const std::string& path) {
    const size_t w = f.Width, h = f.Height, n = w * h;
    pixels.resize(n * 4);
    size_t got = 0;
    if (libdeflate_gzip_decompress(d, f.RawData.data(), f.RawData.size(), pixels.data(), n * 4, &got) !=
            LIBDEFLATE_SUCCESS ||
        got != n * 4)
      return;
    raw.resize(h * (w + 1));
    const uint8_t* p = pixels.data();
    uint32_t last = 0;
    uint8_t last_index = 0;
    for (size_t y = 0; y < h; ++y) {
      uint8_t* row = &raw[y * (w + 1)];
      row[0] = 0;
      for (size_t x = 1; x <= w; ++x, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        if (v != last) {
          last = v;
          last_index = Map(v);
        }
        row[x] = last_index;
      }
    }
    Header(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, 3);
    Palette();
    Finish(path);
  }

  void Wzl(const wzl::WzlImage& f, const std::string& path) {
    const size_t w = static_cast<size_t>(f.Width), h = static_cast<size_t>(f.Height);
    const bool paletted = f.ColorMode == wzl::ColorMode::kPalette;
    const size_t bpp = paletted ? 1 : 2;
    const uint8_t* data = f.RawData.data();
    size_t len = f.RawData.size();
    if (f.RawDataSize != 0 && f.RawDataSize != w * h && f.RawDataSize != w * h * 2) {
      pixels.resize(w * h * bpp);
      if (libdeflate_zlib_decompress(d, data, len, pixels.data(), pixels.size(), &len) != LIBDEFLATE_SUCCESS)
        return;
      data = pixels.data();
    }
    const size_t stride = len / bpp / h * bpp;  // rows may carry padding
    if (paletted) {
      raw.resize(h * (w + 1));
      for (size_t y = 0; y < h; ++y) {
        raw[y * (w + 1)] = 0;
        std::memcpy(&raw[y * (w + 1) + 1], data + (h - 1 - y) * stride, w);
      }
      Header(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, 3);
      Palette();
      Finish(path);
      return;
    }
    // RGB565, bottom row first; pixel 0 is transparent, so RGBA at 16 bits.
    bool opaque = true;
    for (size_t y = 0; y < h && opaque; ++y)
      for (size_t x = 0; x < w; ++x)
        if (data[y * stride + 2 * x] == 0 && data[y * stride + 2 * x + 1] == 0) {
          opaque = false;
          break;
        }
    const size_t px = opaque ? 6 : 8;
    raw.resize(h * (w * px + 1));
    for (size_t y = 0; y < h; ++y) {
      uint8_t* o = &raw[y * (w * px + 1)];
      *o++ = 0;
      const uint8_t* s = data + (h - 1 - y) * stride;
      for (size_t x = 0; x < w; ++x, s += 2, o += px) {
        const uint16_t v = static_cast<uint16_t>(s[0] | s[1] << 8);
        const uint16_t r = v & 0xf800, g = static_cast<uint16_t>((v >> 5 & 0x3f) << 10),
                       b = static_cast<uint16_t>((v & 0x1f) << 11);
        const uint16_t a = v == 0 ? 0 : 0xffff;
        const uint16_t c[4] = {r, g, b, a};
        for (size_t k = 0; k < px / 2; ++k) {
          o[2 * k] = static_cast<uint8_t>(c[k] >> 8);
          o[2 * k + 1] = static_cast<uint8_t>(c[k]);
        }
      }
    }
    Header(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 16, opaque ? 2 : 6);
    Finish(path);
  }
};

// spritekit export's least work: straight RGBA rows, one compression, one write.
struct RGBAWorker {
  libdeflate_compressor* c;
  std::vector<uint8_t> rgba, raw, out;

  explicit RGBAWorker(int level) : c(libdeflate_alloc_compressor(level)) {}
  ~RGBAWorker() { libdeflate_free_compressor(c); }

  void Frame(const library::LibImage& f, const std::string& path) {
    const size_t w = static_cast<size_t>(f.GetWidth()), h = static_cast<size_t>(f.GetHeight());
    if (!library::DecodeRGBA(f, rgba).ok() || rgba.size() != w * h * 4) return;
    raw.resize(h * (w * 4 + 1));
    for (size_t y = 0; y < h; ++y) {
      raw[y * (w * 4 + 1)] = 0;
      std::memcpy(&raw[y * (w * 4 + 1) + 1], &rgba[y * w * 4], w * 4);
    }
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.assign(kSig, kSig + 8);
    uint8_t ihdr[13] = {};
    PutU32BE(ihdr, static_cast<uint32_t>(w));
    PutU32BE(ihdr + 4, static_cast<uint32_t>(h));
    ihdr[8] = 8;
    ihdr[9] = 6;
    Chunk(out, "IHDR", ihdr, 13);
    CompressAndWrite(c, raw, out, path, 0666);
  }
};

int MainRGBA(int level, const std::string& out, const std::vector<std::string>& paths) {
  struct Lib {
    std::unique_ptr<library::LibFile> lib;
    std::string dir;
  };
  std::vector<Lib> libs;
  for (const std::string& p : paths) {
    auto opened = library::Open(p, formats::Builtin());
    if (!opened.ok()) continue;
    Lib l;
    l.dir = out + "/" + std::filesystem::path(opened.value().path).filename().string();
    l.lib = std::move(opened.value().lib);
    std::error_code ec;
    std::filesystem::create_directories(l.dir, ec);
    libs.push_back(std::move(l));
  }
  const size_t threads = platform::UsableProcessors();
  std::atomic<size_t> next{0};
  auto frames = [&](RGBAWorker& wk, const Lib& l, int64_t i) {
    const library::LibImage* f = l.lib->GetImage(i);
    if (f == nullptr || f->GetWidth() < 1 || f->GetHeight() < 1) return;
    char name[32];
    std::snprintf(name, sizeof name, "/%05lld.png", static_cast<long long>(i));
    wk.Frame(*f, l.dir + name);
  };
  auto run = [&] {
    RGBAWorker wk(level);
    if (libs.size() == 1) {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < static_cast<size_t>(libs[0].lib->GetTotal());)
        frames(wk, libs[0], static_cast<int64_t>(i));
      return;
    }
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < libs.size();)
      for (int64_t i = 0; i < libs[k].lib->GetTotal(); ++i) frames(wk, libs[k], i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  return libs.size() == paths.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--rgba") == 0)
    return MainRGBA(std::atoi(argv[2]), argv[3], std::vector<std::string>(argv + 4, argv + argc));
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY OUTDIR\n       %s --rgba LEVEL OUTDIR LIBRARY...\n", argv[0], argv[0]);
    return 2;
  }
  const std::string lib_path = argv[1], out = argv[2];
  const bool wzl = lib_path.size() > 4 && lib_path.substr(lib_path.size() - 4) == ".wzl";
  auto loaded = library::OpenSpritedump(lib_path, formats::Builtin(), library::Silent());
  if (!loaded.ok()) return 1;
  const library::LibFile& lib = *loaded.value().lib;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);

  const image::Palette& p = zuncolor::GamePalette();
  for (size_t i = 0; i < 256; ++i) {
    const image::RGBA16 c = i < p.size() ? p.rgba(i) : image::RGBA16{0xFFFF, 0xFFFF, 0xFFFF, 0};
    g_pal.r[i] = c.r, g_pal.g[i] = c.g, g_pal.b[i] = c.b, g_pal.a[i] = c.a;
  }
  if (!wzl) {
    g_memo = static_cast<std::atomic<uint16_t>*>(platform::AllocateTable((size_t{1} << 24) * 2));
    if (g_memo == nullptr) return 1;
  }

  const size_t threads = platform::UsableProcessors();
  const int64_t total = lib.GetTotal();
  std::atomic<int64_t> next{0};
  auto run = [&] {
    Worker wk;
    char name[32];
    for (int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;) {
      const library::LibImage* f = lib.GetImage(i);
      if (f == nullptr || f->Empty()) continue;
      std::snprintf(name, sizeof name, "/%05lld.png", static_cast<long long>(i));
      if (wzl)
        wk.Wzl(static_cast<const wzl::WzlImage&>(*f), out + name);
      else
        wk.Crystal(static_cast<const crystal::MImage&>(*f), out + name);
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  return 0;
}
