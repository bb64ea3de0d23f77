// spritekit export measured three ways, each case on 1, 2 and all CPUs
// (the last ones this process may use, away from CPU 0, which the system
// and other benchmarks favour), the commands taking turns (medians of N
// runs; wall time, CPU time = user + system of the children, peak resident
// memory):
//
//  1. Against spritedump's own-size PNG export of the same libraries, per
//     frame (each program's time over the PNG files it writes: spritekit
//     writes 1 x 1 frames too, which spritedump skips), and against its
//     yardstick (`spritedump_yardstick --rgba 4`: one read of each library,
//     per frame one decoding to RGBA, the rows unfiltered and deflated at
//     level 4 in one call, one write; see yardstick.cpp), which writes the
//     same frames. Libraries: the benchmark's synthetic ones (3,000 sprites
//     as Crystal and as WZL, 600 noisy frames) and the Crystal libraries of
//     the corpus, one by one and all in one run.
//  2. A game folder: copies of every library of the corpus under new names
//     (hard links in a temporary folder), a few hundred libraries in one
//     flat folder, exported in one run; the speed-up of all CPUs over one,
//     beside the yardstick's.
//  3. The compression settings on the whole corpus (all CPUs): time and
//     bytes of fast, default and small, against `optipng -o2` run over the
//     default export (on all CPUs, a share of the files each) when it is
//     installed.
//
//   spritekit_bench [--quick] [--runs N] [--cpus 1,2,all] [--corpus DIR] [--only SUBSTRING]
//                   [--copies N]
//
//  4. anim's APNG and GIF of three animations of the corpus against
//     apngasm and gifsicle -O3, when they are installed
//     (scripts/install-deps.sh bench): bytes, and time per frame.
//
// --quick: 3 runs a command, one CPU and all CPUs only. --only runs the
// cases whose name holds SUBSTRING ("game", "compression", "anim", "noise", ...).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/sink.h"
#include "bench_support.h"
#include "codec/encode.h"
#include "fixture.h"
#include "synthetic.h"
#include "testing.h"

namespace fs = std::filesystem;

namespace {

using bench::Command;
using bench::CpuLabel;
using bench::Measure;
using bench::Medians;

const std::string kKit = SPRITEKIT_BIN, kDump = SPRITEDUMP_BIN, kYard = YARDSTICK_BIN;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The library data files of a folder (.lib, .wzl, .wil in any case), sorted.
std::vector<std::string> LibrariesIn(const fs::path& dir, bool crystal_only = false) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string ext = Lower(e.path().extension().string());
    if (ext == ".lib" || (!crystal_only && (ext == ".wzl" || ext == ".wil")))
      found.push_back(fs::absolute(e.path()).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The three programs on the same libraries.
struct Case {
  std::string name;
  std::vector<std::string> libs;
  bool spritedump = true;  // spritedump reads them (Crystal, its own WZL)
};

Command Kit(const std::vector<std::string>& libs, const std::vector<std::string>& extra = {}) {
  Command c{kKit, {"export", "--quiet"}};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  c.args.push_back("-o");
  c.args.push_back("out");
  c.args.insert(c.args.end(), libs.begin(), libs.end());
  return c;
}

// spritedump reads one library a run, into a folder of its own.
std::vector<Command> Dump(const std::vector<std::string>& libs) {
  std::vector<Command> seq;
  for (const std::string& l : libs)
    seq.push_back({kDump, {"--format=png", "--output=out/" + fs::path(l).filename().string(), l}});
  return seq;
}

Command Yard(const std::vector<std::string>& libs) {
  Command c{kYard, {"--rgba", "4", "out"}};
  c.args.insert(c.args.end(), libs.begin(), libs.end());
  return c;
}

// Runs the sequences in turn, `runs` times, each round starting with the
// next one, so that none always meets a warm or a cold machine.
std::vector<Measure> Alternate(const std::vector<std::vector<Command>>& seqs, const fs::path& tmp, int cpus,
                               int runs) {
  std::vector<std::vector<Measure>> all(seqs.size());
  for (int r = 0; r < runs; ++r)
    for (size_t k = 0; k < seqs.size(); ++k) {
      const size_t s = (k + static_cast<size_t>(r)) % seqs.size();
      all[s].push_back(bench::Run(seqs[s], tmp / ("run" + std::to_string(s)), cpus, bench::Cpus::kLast));
    }
  std::vector<Measure> medians;
  for (const auto& ms : all) medians.push_back(Medians(ms));
  return medians;
}

double PerFrame(const Measure& m, double Measure::*what) {
  return m.pngs > 0 ? m.*what / static_cast<double>(m.pngs) : 0;
}

const char* Bad(const std::vector<Measure>& ms) {
  for (const Measure& m : ms)
    if (m.status != 0) return "  (exit status != 0)";
  return "";
}

void AgainstSpritedump(const std::vector<Case>& cases, const std::vector<int>& cpu_counts, int runs,
                       const fs::path& tmp, const std::string& only) {
  std::printf("\n1. spritekit export per frame against spritedump's own-size PNG export, and against its yardstick\n");
  std::printf("%-24s %4s | %7s %7s %6s %6s | %7s %7s %6s | %13s %13s | %7s %7s | %13s\n", "case", "CPUs",
              "wall s", "cpu s", "MiB", "PNGs", "wall s", "cpu s", "PNGs", "/frame wall", "(cpu)", "wall s",
              "cpu s", "wall (cpu)");
  std::printf("%-24s %4s | %-28s | %-22s | %-27s | %-15s | %s\n", "", "", "spritekit export", "spritedump png",
              "spritekit / spritedump", "yardstick", "kit / yardstick");
  for (int cpus : cpu_counts)
    for (const Case& c : cases) {
      if (!only.empty() && c.name.find(only) == std::string::npos) continue;
      std::vector<std::vector<Command>> seqs = {{Kit(c.libs)}, {Yard(c.libs)}};
      if (c.spritedump) seqs.push_back(Dump(c.libs));
      const std::vector<Measure> m = Alternate(seqs, tmp, cpus, runs);
      const Measure& kit = m[0];
      const Measure& yard = m[1];
      std::printf("%-24s %4s | %7.3f %7.3f %6.1f %6zu | ", c.name.c_str(), CpuLabel(cpus).c_str(), kit.wall, kit.cpu,
                  kit.rss_mib, kit.pngs);
      if (c.spritedump) {
        const Measure& dump = m[2];
        std::printf("%7.3f %7.3f %6zu | %5.2fx (%4.2fx) %5.2fx (%4.2fx) | ", dump.wall, dump.cpu, dump.pngs,
                    PerFrame(kit, &Measure::wall) / PerFrame(dump, &Measure::wall), kit.wall / dump.wall,
                    PerFrame(kit, &Measure::cpu) / PerFrame(dump, &Measure::cpu), kit.cpu / dump.cpu);
      } else {
        std::printf("%7s %7s %6s | %13s %13s | ", "-", "-", "-", "-", "-");
      }
      std::printf("%7.3f %7.3f | %5.2fx (%4.2fx)%s\n", yard.wall, yard.cpu, kit.wall / yard.wall, kit.cpu / yard.cpu,
                  Bad(m));
    }
  std::printf("/frame: each program's time over the PNG files it writes; in brackets the ratio of whole runs.\n");
}

// A flat folder of `copies` copies of every library of the corpus, as
// hard links (copies where links cannot be made) under new names.
std::vector<std::string> MakeGameFolder(const fs::path& dir, const std::string& corpus, int copies) {
  fs::create_directories(dir);
  for (const char* sub : {"crystal", "wzl", "wil"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(corpus) / sub, ec)) {
      if (!e.is_regular_file()) continue;
      for (int k = 0; k < copies; ++k) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "g%03d_", k);
        const fs::path to = dir / (prefix + e.path().filename().string());
        std::error_code link;
        fs::create_hard_link(e.path(), to, link);
        if (link) fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing);
      }
    }
  }
  return LibrariesIn(dir);
}

void GameFolder(const std::string& corpus, const std::vector<int>& cpu_counts, int runs, int copies,
                const fs::path& tmp) {
  const size_t corpus_libs = LibrariesIn(fs::path(corpus) / "crystal").size() + LibrariesIn(fs::path(corpus) / "wzl").size() +
                             LibrariesIn(fs::path(corpus) / "wil").size();
  if (corpus_libs == 0) return;
  if (copies <= 0) copies = static_cast<int>((240 + corpus_libs - 1) / corpus_libs);
  const fs::path folder = tmp / "game";
  const std::vector<std::string> libs = MakeGameFolder(folder, corpus, copies);
  uint64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(folder)) bytes += e.file_size();
  std::printf("\n2. a game folder: %zu libraries (%d copies of the corpus's %zu), %.0f MB, in one run\n", libs.size(),
              copies, corpus_libs, static_cast<double>(bytes) / 1e6);
  std::printf("%-24s %4s | %7s %7s %6s %7s | %7s %7s %6s | %8s %8s\n", "case", "CPUs", "wall s", "cpu s", "MiB",
              "PNGs", "wall s", "cpu s", "MiB", "kit", "yard");
  std::printf("%-24s %4s | %-29s | %-22s | %-17s\n", "", "", "spritekit export", "yardstick", "speed-up over 1 CPU");
  double kit1 = 0, yard1 = 0;
  std::vector<int> counts = cpu_counts;
  if (std::find(counts.begin(), counts.end(), 1) == counts.end()) counts.insert(counts.begin(), 1);
  for (int cpus : counts) {
    const std::vector<Measure> m =
        Alternate({{Command{kKit, {"export", "--quiet", "-o", "out", folder.string()}}}, {Yard(libs)}}, tmp, cpus, runs);
    if (cpus == 1) kit1 = m[0].wall, yard1 = m[1].wall;
    std::printf("%-24s %4s | %7.3f %7.3f %6.1f %7zu | %7.3f %7.3f %6.1f | %7.2fx %7.2fx%s\n", "game folder",
                CpuLabel(cpus).c_str(), m[0].wall, m[0].cpu, m[0].rss_mib, m[0].pngs, m[1].wall, m[1].cpu,
                m[1].rss_mib, kit1 / m[0].wall, yard1 / m[1].wall, Bad(m));
  }
  fs::remove_all(folder);
}

// optipng -o2 over every PNG under `dir`, in place, one process a CPU.
Measure Optipng(const fs::path& dir, int procs) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".png") files.push_back(e.path().string());
  Measure m;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < procs; ++p) {
    std::vector<std::string> args = {"optipng", "-quiet", "-o2"};
    for (size_t i = static_cast<size_t>(p); i < files.size(); i += static_cast<size_t>(procs)) args.push_back(files[i]);
    if (args.size() == 3) continue;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("optipng", argv.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    m.cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.status = 1;
  }
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const std::string& f : files) m.bytes += fs::file_size(f), ++m.pngs;
  return m;
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

uint64_t PngBytes(const fs::path& dir) {
  uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".png") n += e.file_size();
  return n;
}

void Compression(const std::string& corpus, int runs, const fs::path& tmp) {
  std::vector<std::string> libs;
  for (const char* sub : {"crystal", "wzl", "wil"}) {
    const std::vector<std::string> l = LibrariesIn(fs::path(corpus) / sub);
    libs.insert(libs.end(), l.begin(), l.end());
  }
  if (libs.empty()) return;
  std::printf("\n3. compression settings, the %zu libraries of the corpus in one run on all CPUs\n", libs.size());
  std::printf("%-24s | %7s %7s %6s | %10s %8s | %10s\n", "setting", "wall s", "cpu s", "MiB", "PNG bytes",
              "cpu/def", "/optipng");
  const char* settings[] = {"fast", "default", "small"};
  std::vector<std::vector<Command>> seqs;
  for (const char* s : settings) seqs.push_back({Kit(libs, {"--compression", s})});
  std::vector<Measure> m = Alternate(seqs, tmp, 0, runs);
  std::vector<uint64_t> png(3);
  for (size_t k = 0; k < 3; ++k) png[k] = PngBytes(tmp / ("run" + std::to_string(k)));
  Measure opt;
  const bool optipng = Installed("optipng");
  if (optipng) {
    const fs::path copy = tmp / "optipng";
    fs::remove_all(copy);
    fs::copy(tmp / "run1", copy, fs::copy_options::recursive);
    opt = Optipng(copy, bench::CpuCount());
    fs::remove_all(copy);
  }
  for (size_t k = 0; k < 3; ++k) {
    std::printf("%-24s | %7.3f %7.3f %6.1f | %10llu %7.2fx | ", settings[k], m[k].wall, m[k].cpu, m[k].rss_mib,
                static_cast<unsigned long long>(png[k]), m[k].cpu / m[1].cpu);
    if (optipng)
      std::printf("%9.3fx%s\n", static_cast<double>(png[k]) / static_cast<double>(opt.bytes),
                  m[k].status ? "  (exit status != 0)" : "");
    else
      std::printf("%10s\n", "-");
  }
  if (optipng)
    std::printf("%-24s | %7.3f %7.3f %6s | %10llu %7.2fx | %9.3fx\n", "optipng -o2 of default", opt.wall, opt.cpu, "-",
                static_cast<unsigned long long>(opt.bytes), opt.cpu / m[1].cpu, 1.0);
  else
    std::printf("optipng is not installed: no comparison (apt-get install optipng)\n");
}

// The full path of a program on PATH, empty when it is not there.
std::string Which(const char* program) {
  std::string path;
  if (FILE* p = popen((std::string("command -v ") + program + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    if (std::fgets(buf, sizeof buf, p) != nullptr) path = buf;
    pclose(p);
  }
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

// 4. anim's APNG and GIF of three animations of the corpus, on one CPU:
// bytes and CPU time per frame, beside apngasm's APNG of the same frames
// (the canvases each frame shows, as PNG files, at apngasm's defaults) and
// `gifsicle -O3` of anim's GIF (it decodes the frames and stores them
// again its own way), each on one CPU too.
void Animations(const std::string& corpus, int runs, const fs::path& tmp) {
  struct Anim {
    const char* name;
    std::string lib;
    const char* range;
  };
  const fs::path c(corpus);
  const Anim anims[] = {{"Mon1.wil walk 64-127", (c / "wil/Mon1.wil").string(), "64-127"},
                        {"Hair.wil walk 1264-1327", (c / "wil/Hair.wil").string(), "1264-1327"},
                        {"DnItems.wzl 0-199", (c / "wzl/DnItems.wzl").string(), "0-199"}};
  const std::string apngasm = Which("apngasm"), gifsicle = Which("gifsicle");
  std::printf("\n4. anim on one CPU against apngasm and gifsicle -O3 (also on one CPU)\n");
  std::printf("%-24s %6s | %9s %9s %6s %8s | %9s %9s %6s %8s\n", "animation", "frames", "APNG", "apngasm",
              "ratio", "ms/frame", "GIF", "gifsicle", "ratio", "ms/frame");
  for (const Anim& a : anims) {
    if (!fs::exists(a.lib)) {
      std::printf("%-24s: %s is absent\n", a.name, a.lib.c_str());
      continue;
    }
    const fs::path dir = tmp / "anim";
    std::vector<Measure> m = Alternate({{{kKit, {"anim", "-q", a.lib, "--range", a.range, "-o", "a.png"}}},
                                        {{kKit, {"anim", "-q", a.lib, "--range", a.range, "-o", "a.gif"}}}},
                                       dir, 1, runs);
    const fs::path png = dir / "run0" / "a.png", gif = dir / "run1" / "a.gif";
    if (m[0].status != 0 || m[1].status != 0 || !fs::exists(png) || !fs::exists(gif)) {
      std::printf("%-24s: anim failed\n", a.name);
      continue;
    }
    const fixture::Apng decoded = fixture::DecodeAPNG(png.string());
    const size_t frames = decoded.frames.size();
    uint64_t ref_png = 0, ref_gif = 0;
    if (!apngasm.empty()) {
      const fs::path fdir = dir / "frames";
      fs::remove_all(fdir);
      fs::create_directories(fdir);
      for (size_t k = 0; k < frames; ++k) {
        std::vector<uint8_t> bytes;
        base::MemorySink sink(bytes);
        if (!codec::EncodePNGRGBA(decoded.frames[k].rgba.data(), size_t(decoded.width), size_t(decoded.height), sink)
                 .ok())
          continue;
        char name[32];
        std::snprintf(name, sizeof name, "f%05zu.png", k);
        std::ofstream(fdir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
      }
      const Measure r = bench::Run({{apngasm, {(fs::absolute(dir) / "ref.png").string(), (fdir / "f00000.png").string(),
                                               "1", "10"}}},
                                   dir / "apngasm", 1, bench::Cpus::kLast);
      if (r.status == 0 && fs::exists(dir / "ref.png")) ref_png = fs::file_size(dir / "ref.png");
    }
    if (!gifsicle.empty()) {
      const Measure r = bench::Run({{gifsicle, {"-O3", gif.string(), "-o", (dir / "ref.gif").string()}}},
                                   dir / "gifsicle", 1, bench::Cpus::kLast);
      if (r.status == 0 && fs::exists(dir / "ref.gif")) ref_gif = fs::file_size(dir / "ref.gif");
    }
    auto ratio = [](uint64_t ours, uint64_t ref) {
      return ref == 0 ? std::string("-") : base::Format("%.3fx", double(ours) / double(ref));
    };
    const uint64_t png_bytes = fs::file_size(png), gif_bytes = fs::file_size(gif);
    std::printf("%-24s %6zu | %9llu %9s %6s %8.3f | %9llu %9s %6s %8.3f\n", a.name, frames,
                static_cast<unsigned long long>(png_bytes), ref_png ? std::to_string(ref_png).c_str() : "-",
                ratio(png_bytes, ref_png).c_str(), frames ? 1e3 * m[0].cpu / double(frames) : 0.0,
                static_cast<unsigned long long>(gif_bytes), ref_gif ? std::to_string(ref_gif).c_str() : "-",
                ratio(gif_bytes, ref_gif).c_str(), frames ? 1e3 * m[1].cpu / double(frames) : 0.0);
  }
  if (apngasm.empty() || gifsicle.empty())
    std::printf("apngasm or gifsicle is not installed: no comparison (scripts/install-deps.sh bench)\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, copies = 0;
  bool quick = false;
  std::string corpus = std::string(SPRITEDUMP_SOURCE_DIR) + "/../shared/corpus";
  std::string only, cpu_list;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--quick") quick = true;
    else if (a == "--runs" && has_value) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--corpus" && has_value) corpus = argv[++i];
    else if (a == "--only" && has_value) only = argv[++i];
    else if (a == "--cpus" && has_value) cpu_list = argv[++i];
    else if (a == "--copies" && has_value) copies = std::atoi(argv[++i]);
  }
  if (quick && runs == 5) runs = 3;
  std::vector<int> cpu_counts = quick ? std::vector<int>{1, 0} : std::vector<int>{1, 2, 0};
  if (!cpu_list.empty()) {
    cpu_counts.clear();
    std::stringstream ss(cpu_list);
    for (std::string t; std::getline(ss, t, ',');) cpu_counts.push_back(t == "all" ? 0 : std::atoi(t.c_str()));
  }
  const int ncpu = bench::CpuCount();
  cpu_counts.erase(std::remove_if(cpu_counts.begin(), cpu_counts.end(), [ncpu](int c) { return c > ncpu; }),
                   cpu_counts.end());

  fixture::TempDir tmp;
  const std::string sprites = tmp / "sprites.lib", sprites_wzl = tmp / "sprites.wzl", noise = tmp / "noise.lib";
  {
    // Written by a child, so that the memory it takes does not count in the
    // peak of the measured children (a fork inherits the high-water mark).
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      double mpx, clear;
      bench::WriteSprites(sprites, sprites_wzl, &mpx, &clear);
      bench::WriteNoise(noise);
      _exit(0);
    }
    waitpid(pid, nullptr, 0);
  }
  std::printf("machine: %d CPUs (nproc), %s; medians of %d alternating runs\n", ncpu, bench::CpuModel().c_str(), runs);

  std::vector<Case> cases = {{"sprites Crystal", {sprites}}, {"sprites WZL", {sprites_wzl}}, {"noise", {noise}}};
  const std::vector<std::string> crystal = LibrariesIn(fs::path(corpus) / "crystal", true);
  for (const std::string& l : crystal) cases.push_back({fs::path(l).filename().string(), {l}});
  if (!crystal.empty()) cases.push_back({"corpus Crystal (" + std::to_string(crystal.size()) + " libs)", crystal});

  const bool all = only.empty();
  if (all || (only != "game" && only != "compression" && only != "anim")) AgainstSpritedump(cases, cpu_counts, runs, tmp.path(), all ? "" : only);
  if (all || only == "game") GameFolder(corpus, cpu_counts, runs, copies, tmp.path());
  if (all || only == "compression") Compression(corpus, std::min(runs, 3), tmp.path());
  if (all || only == "anim") Animations(corpus, runs, tmp.path());
  return 0;
}
