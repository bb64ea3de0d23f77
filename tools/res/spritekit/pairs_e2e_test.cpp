// End-to-end tests of the two-file libraries (WZL, WIL) as one pair: a new
// pair written over an old one (convert, pack with --force) killed at any
// point reads as the old pair or the new one, and the next run in the
// folder leaves the files under their names so; a reader that runs while
// the pair is written again and again reads it whole every time; and the
// temporaries a killed run left are removed by a later run, those of a
// running process and what is not a regular file left alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "formats/formats.h"
#include "kit_test.h"
#include "library/decode.h"
#include "library/open.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Every frame of the library as a reader sees it: offsets and pixels.
using Frames = std::vector<std::tuple<int64_t, int64_t, Bytes>>;

Frames Snapshot(const std::string& path) {
  Frames frames;
  auto opened = library::Open(path, formats::Builtin());
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text);
  if (!opened.ok()) return frames;
  for (int64_t i = 0; i < opened.value().lib->GetTotal(); ++i) {
    const library::LibImage* f = opened.value().lib->GetImage(i);
    Bytes rgba;
    if (f != nullptr && f->HasPixels()) {
      EXPECT_TRUE(library::DecodeRGBA(*f, rgba).ok());
    }
    frames.emplace_back(f ? f->GetOffsetX() : -1, f ? f->GetOffsetY() : -1, std::move(rgba));
  }
  return frames;
}

// A WZL pair of `n` raw 16-bit frames of `side` x `side`.
fixture::WzlFiles OldWzl(int n, int16_t side = 32) {
  fixture::WzlLibrary lib;
  for (int i = 0; i < n; ++i) {
    Bytes px(size_t(side) * side * 2);
    for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>(k * 5 + i);
    lib.frames.push_back(fixture::ClientWzlFrame(5, side, side, px, false, int16_t(i), int16_t(-i)));
  }
  return fixture::BuildWzl(lib);
}

// A Crystal library of `n` frames of `w` x 12 in opaque colours.
CrystalLib Source(int seed, int n = 24, uint16_t w = 16) {
  CrystalLib lib;
  for (int i = 0; i < n; ++i)
    lib.frames.push_back(Frame(w, 12, int16_t(i - seed), int16_t(seed), [&](size_t x, size_t y, uint8_t* p) {
      p[0] = static_cast<uint8_t>(x * 16 + seed), p[1] = static_cast<uint8_t>(y * 20), p[2] = static_cast<uint8_t>(i * 9);
      p[3] = 255;
    }));
  return lib;
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.ends_with(".part") || n.ends_with(".pair")) names.push_back(n);
  }
  return names;
}

struct FreshCase {
  const char* name;
  std::string data, index;         // the pair's names
  std::vector<std::string> args;   // the write over it
};
void PrintTo(const FreshCase& c, std::ostream* os) { *os << c.name; }

const FreshCase kFreshCases[] = {
    {"convert_wzl", "big.wzl", "big.wzx", {"convert", "-q", "--force", "src.lib", "-o", "big.wzl"}},
    {"convert_wil", "big.wil", "big.wix", {"convert", "-q", "--force", "src.lib", "-o", "big.wil"}},
    {"pack_wzl", "big.wzl", "big.wzx", {"pack", "-q", "--force", "packin/src.lib", "-o", "big.wzl"}},
};

class FreshPair : public KitTestBase, public testing::WithParamInterface<FreshCase> {
 protected:
  void SetUp() override {
    WriteLib("src.lib", Source(3));
    ASSERT_EQ(Kit({"export", "-q", "src.lib", "-o", "packin"}).status, 0);
  }
  // The old pair: a WZL one, or the same frames converted to WIL.
  void Reset() {
    const FreshCase& c = GetParam();
    if (c.data.ends_with(".wzl")) {
      if (old_.empty()) {
        const fixture::WzlFiles f = OldWzl(40);
        old_ = {{c.data, f.wzl}, {c.index, f.wzx}};
      }
    } else if (old_.empty()) {
      const fixture::WzlFiles f = OldWzl(40);
      dir_.Write("o.wzl", f.wzl);
      dir_.Write("o.wzx", f.wzx);
      ASSERT_EQ(Kit({"convert", "-q", "o.wzl", "-o", c.data}).status, 0);
      old_ = {{c.data, fixture::ReadBytes(dir_ / c.data)}, {c.index, fixture::ReadBytes(dir_ / c.index)}};
    }
    for (const std::string& n : Leftovers(dir_.path())) stdfs::remove(dir_ / n);
    for (const auto& [name, bytes] : old_) dir_.Write(name, bytes);
  }
  std::map<std::string, Bytes> Pair() {
    const FreshCase& c = GetParam();
    return {{c.data, fixture::ReadBytes(dir_ / c.data)}, {c.index, fixture::ReadBytes(dir_ / c.index)}};
  }
  std::map<std::string, Bytes> old_;
};

// Killed (SIGKILL: no handler runs) right after each change it makes, the
// write over an old pair leaves what reads as the old pair or as the new
// one; the next run that takes the folder's lock leaves the old files or
// the new ones under the two names, byte for byte, and nothing beside them.
TEST_P(FreshPair, KilledAtAnyPointItReadsAsBeforeOrAfterAndTheNextRunFinishesIt) {
  const FreshCase& c = GetParam();
  Reset();
  const Frames before = Snapshot(dir_ / c.data);
  const std::map<std::string, Bytes> old_files = Pair();
  const RunResult whole = Kit(c.args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Frames after = Snapshot(dir_ / c.data);
  const std::map<std::string, Bytes> new_files = Pair();
  ASSERT_NE(before, after);

  int as_before = 0, as_after = 0;
  const auto kill_after = [&](int64_t n) {
    Reset();
    const fixture::StoppedRun r = fixture::RunStoppedAfter(kBin, c.args, dir_.path(), n, SIGKILL);
    SCOPED_TRACE(std::string(c.name) + " killed after change " + std::to_string(n));
    if (!r.stopped) {
      EXPECT_EQ(r.result.status, 0) << r.result.err;
    }
    const Frames now = Snapshot(dir_ / c.data);
    EXPECT_TRUE(now == before || now == after);
    as_before += now == before;
    as_after += now == after;
    // The next writer in the folder (here a pack of another library).
    const RunResult next = Kit({"pack", "-q", "--force", "packin/src.lib", "-o", "other.lib"});
    EXPECT_EQ(next.status, 0) << next.err;
    const std::map<std::string, Bytes> files = Pair();
    EXPECT_TRUE(now == before ? files == old_files : files == new_files) << "the files under the names are a mix";
    EXPECT_EQ(Leftovers(dir_.path()), std::vector<std::string>{});
    return r.stopped;
  };
  const int64_t changes = fixture::VisitStopPoints(kill_after);
  ASSERT_GT(changes, 1);
  // Every change, as the pair's last few are where the two files part.
  for (int64_t n = 1; n <= changes; ++n) kill_after(n);
  EXPECT_GT(as_before, 0);
  EXPECT_GT(as_after, 0);
}

INSTANTIATE_TEST_SUITE_P(Kit, FreshPair, testing::ValuesIn(kFreshCases),
                         [](const testing::TestParamInfo<FreshCase>& i) { return std::string(i.param.name); });

// A note beside a pair that is not one a run wrote for it (a link, one
// naming files that are no temporaries of the pair, words): readers read
// the pair under its names, and a run that takes the lock moves nothing.
class PlantedNote : public KitTestBase {};

TEST_F(PlantedNote, ANoteThatIsNotThePairsOwnIsNotFollowed) {
  const fixture::WzlFiles f = OldWzl(4);
  fixture::TempDir outside;
  const std::string forward = "spritekit pair 1\nforward\n.big.wzl.1-0.part\n.big.wzx.1-1.part\nbig.wzx\n\n";
  struct Planted {
    const char* name;
    std::string text;  // the note's, or the link's target's
    bool link;
  };
  const Planted planted[] = {
      {"a link to a note", forward, true},
      {"a note naming other files", "spritekit pair 1\nforward\nother.wzl\nother.wzx\nbig.wzx\n\n", false},
      {"a note naming another index", "spritekit pair 1\nforward\n.big.wzl.1-0.part\n.notes.txt.1-1.part\nnotes.txt\n\n", false},
      {"words", "anything at all\n", false},
  };
  WriteLib("src.lib", Source(3));
  ASSERT_EQ(Kit({"export", "-q", "src.lib", "-o", "packin"}).status, 0);
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.name);
    dir_.Write("big.wzl", f.wzl);
    dir_.Write("big.wzx", f.wzx);
    const std::string info = Kit({"info", "big.wzl"}).out;
    // Files a note could lead to, none of which is the pair.
    const fixture::WzlFiles other = OldWzl(2);
    for (const char* n : {".big.wzl.1-0.part", "other.wzl"}) dir_.Write(n, other.wzl);
    for (const char* n : {".big.wzx.1-1.part", "other.wzx", ".notes.txt.1-1.part"}) dir_.Write(n, other.wzx);
    dir_.WriteText("notes.txt", "mine");
    std::filesystem::remove(dir_ / ".big.wzl.pair");
    if (p.link) {
      outside.WriteText("note", p.text);
      std::filesystem::create_symlink(outside / "note", dir_ / ".big.wzl.pair");
    } else {
      dir_.WriteText(".big.wzl.pair", p.text);
    }
    const RunResult read = Kit({"info", "big.wzl"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, info);
    ASSERT_EQ(Kit({"pack", "-q", "--force", "packin/src.lib", "-o", "other.lib"}).status, 0);
    EXPECT_TRUE(fixture::ReadBytes(dir_ / "big.wzl") == f.wzl);
    EXPECT_TRUE(fixture::ReadBytes(dir_ / "big.wzx") == f.wzx);
    EXPECT_EQ(ReadText(dir_ / "notes.txt"), "mine");
    EXPECT_TRUE(fixture::ReadBytes(dir_ / "other.wzl") == other.wzl);
    if (p.link) {
      EXPECT_EQ(ReadText(outside / "note"), p.text);
    }
  }
}

// ---- readers while the pair is written -------------------------------------------

struct ReadCase {
  const char* name;
  // The writes made in turn, over and over, while the reader reads.
  std::vector<std::vector<std::string>> writes;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kReadCases[] = {
    {"edit",
     {{"edit", "-q", "big.wzl", "--set-offset", "3", "1,1"}, {"edit", "-q", "big.wzl", "--set-offset", "3", "2,2"}}},
    {"convert_force",
     {{"convert", "-q", "--force", "src1.lib", "-o", "big.wzl"}, {"convert", "-q", "--force", "src2.lib", "-o", "big.wzl"}}},
};

class ReadDuringWrites : public KitTestBase, public testing::WithParamInterface<ReadCase> {};

// A fixed number of readings, each while writes run one after another:
// every one reads the library as it was before a write or after it (what
// info says of it is what it says of one of them), however the reading and
// the writes fall.
TEST_P(ReadDuringWrites, EveryReadingSeesAWholePair) {
  const ReadCase& c = GetParam();
  // 16 MB of data file to read, and to copy (edit) or write anew (convert,
  // records of other sizes in turn).
  const fixture::WzlFiles f = OldWzl(2000, 64);
  dir_.Write("big.wzl", f.wzl);
  dir_.Write("big.wzx", f.wzx);
  WriteLib("src1.lib", Source(1, 2000, 256));
  WriteLib("src2.lib", Source(2, 2000, 200));
  const std::vector<std::string> info = {"info", "big.wzl"};
  std::set<std::string> states = {Kit(info).out};
  for (int k = 0; k < 2; ++k)
    for (const auto& w : c.writes) {
      ASSERT_EQ(Kit(w).status, 0);
      states.insert(Kit(info).out);
    }
  ASSERT_EQ(states.size(), 1 + c.writes.size());
  std::atomic<bool> done{false};
  std::atomic<int> writes{0}, failed_writes{0};
  std::thread writer([&] {
    for (size_t k = 0; !done.load(); ++k) {
      const RunResult r = fixture::Run(kBin, c.writes[k % c.writes.size()], dir_.path());
      failed_writes += r.status != 0;
      ++writes;
    }
  });
  int bad = 0;
  std::string first_bad;
  for (int round = 0; round < 300; ++round) {
    const RunResult r = Kit(info);
    if (r.status != 0 || !r.err.empty() || !states.count(r.out)) {
      if (bad++ == 0) first_bad = "round " + std::to_string(round) + ": status " + std::to_string(r.status) + ": " + r.err;
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(bad, 0) << first_bad;
  EXPECT_EQ(failed_writes.load(), 0);
  EXPECT_GT(writes.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kit, ReadDuringWrites, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

// ---- temporaries left by a killed run ----------------------------------------------

struct KilledCase {
  const char* name;
  std::vector<std::string> killed;  // the run killed after each of its changes
  std::vector<std::string> next;    // the run after it, in the same folder
  const char* folder;               // where the temporaries are left
};
void PrintTo(const KilledCase& c, std::ostream* os) { *os << c.name; }

const KilledCase kKilledCases[] = {
    {"edit", {"edit", "-q", "big.wzl", "--set-offset", "3", "1,1"},
     {"pack", "-q", "--force", "packin/src.lib", "-o", "other.lib"}, "."},
    {"export", {"export", "-q", "--placements", "--skip-existing", "big.wzl", "-o", "ex"},
     {"export", "-q", "--skip-existing", "src.lib", "-o", "ex"}, "ex/big.wzl"},
};

class Leftover : public KitTestBase, public testing::WithParamInterface<KilledCase> {};

// Runs killed after each change leave temporaries now and then; the next
// run that writes in the folder removes every one of them.
TEST_P(Leftover, ARunRemovesWhatAKilledRunLeft) {
  const KilledCase& c = GetParam();
  const fixture::WzlFiles f = OldWzl(200);
  WriteLib("src.lib", Source(3));
  ASSERT_EQ(Kit({"export", "-q", "src.lib", "-o", "packin"}).status, 0);
  dir_.Write("big.wzl", f.wzl);
  dir_.Write("big.wzx", f.wzx);
  ASSERT_EQ(Kit(c.killed).status, 0);
  int left_some = 0;
  const auto kill_after = [&](int64_t n) {
    dir_.Write("big.wzl", f.wzl);
    dir_.Write("big.wzx", f.wzx);
    const fixture::StoppedRun r = fixture::RunStoppedAfter(kBin, c.killed, dir_.path(), n, SIGKILL);
    SCOPED_TRACE("killed after change " + std::to_string(n));
    left_some += !Leftovers(dir_ / c.folder).empty();
    const RunResult next = Kit(c.next);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Leftovers(dir_ / c.folder), std::vector<std::string>{});
    return r.stopped;
  };
  ASSERT_GT(fixture::VisitStopPoints(kill_after), 1);
  EXPECT_GT(left_some, 0) << "no kill left a temporary: the test shows nothing";
}

INSTANTIATE_TEST_SUITE_P(Kit, Leftover, testing::ValuesIn(kKilledCases),
                         [](const testing::TestParamInfo<KilledCase>& i) { return std::string(i.param.name); });

class LeftoverPlanted : public KitTestBase {};

// What looks like a temporary but is another's: a running process's own,
// a link (left, and what it leads to untouched), a folder; only the file of
// a process that has ended goes.
TEST_F(LeftoverPlanted, OnlyTheFilesOfEndedProcessesAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string ended = std::to_string(gone), running = std::to_string(getpid());
  fixture::TempDir outside;
  outside.WriteText("precious", "keep me");
  WriteLib("src.lib", Source(3));
  ASSERT_EQ(Kit({"export", "-q", "src.lib", "-o", "packin"}).status, 0);
  stdfs::create_directories(dir_ / "out");
  struct Planted {
    std::string name;
    enum { kFile, kLink, kFolder } what;
    bool removed;
  };
  const std::vector<Planted> planted = {
      {".a.wzl." + ended + "-0.part", Planted::kFile, true},
      {".a.wzx." + ended + "-17.part", Planted::kFile, true},
      {".a.wzl." + running + "-0.part", Planted::kFile, false},
      {".b.wzl." + ended + "-1.part", Planted::kLink, false},
      {".c.wzl." + ended + "-2.part", Planted::kFolder, false},
      {".d.wzl.x" + ended + "-2.part", Planted::kFile, false},  // not a process number
      {"e.wzl." + ended + "-3.part", Planted::kFile, false},    // not a hidden name
  };
  for (const Planted& p : planted) {
    const std::string path = dir_ / ("out/" + p.name);
    if (p.what == Planted::kFile) dir_.WriteText("out/" + p.name, "half a library");
    if (p.what == Planted::kLink) stdfs::create_symlink(outside / "precious", path);
    if (p.what == Planted::kFolder) stdfs::create_directory(path);
  }
  const RunResult r = Kit({"pack", "-q", "packin/src.lib", "-o", "out/new.lib"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Planted& p : planted) {
    const bool there = stdfs::symlink_status(dir_ / ("out/" + p.name)).type() != stdfs::file_type::not_found;
    EXPECT_EQ(there, !p.removed) << p.name;
  }
  EXPECT_EQ(ReadText(outside / "precious"), "keep me");
}

}  // namespace
