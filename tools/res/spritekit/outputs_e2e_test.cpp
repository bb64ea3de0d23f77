// The writers of libraries and export folders and what is already there:
// a library under the output's names is replaced only with --force, and
// then by exactly what a write to a free name makes; a folder another run
// is writing into is refused by every writer with one status and one
// wording; and the lock file is never followed, truncated or waited on,
// whatever has been planted under its name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The names whose files differ between two trees (one side missing, or
// other bytes): what a failure shows, rather than the bytes.
std::vector<std::string> Differences(const std::map<std::string, Bytes>& a, const std::map<std::string, Bytes>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}
using Names = std::vector<std::string>;

// The same without the lock files a run leaves.
std::map<std::string, Bytes> TreeWithoutLocks(const std::string& root) {
  std::map<std::string, Bytes> files = FilesUnder(root);
  std::erase_if(files, [](const auto& f) { return f.first.ends_with(".spritekit.lock"); });
  return files;
}

// Four frames of another size and colour each: a library larger than the sample.
CrystalLib Large() {
  CrystalLib lib;
  for (int i = 0; i < 4; ++i)
    lib.frames.push_back(Frame(static_cast<uint16_t>(40 + i), 30, static_cast<int16_t>(i), -3, [i](size_t x, size_t y, uint8_t* p) {
      p[0] = static_cast<uint8_t>(x * 5 + i), p[1] = static_cast<uint8_t>(y * 7), p[2] = 90, p[3] = 255;
    }));
  return lib;
}

class OutputsTest : public KitTestBase {
 protected:
  void SetUp() override {
    WriteLib("s.lib", fixture::SampleLibrary());
    WriteLib("large.lib", Large());
    ASSERT_EQ(Kit({"export", "-q", "-o", "e", "s.lib", "large.lib"}).status, 0);
    // Libraries of every format written from the larger one, to be written over.
    stdfs::create_directories(dir_ / "lib");
    for (const char* out : {"lib/big.wzl", "lib/big.wil", "lib/big.lib"})
      ASSERT_EQ(Kit({"convert", "-q", "large.lib", "-o", out}).status, 0) << out;
    ASSERT_EQ(Kit({"convert", "-q", "s.lib", "-o", "lib/m16.wzl"}).status, 0);
    Write("lib/orphan.wzx", fixture::ReadBytes(dir_ / "lib/big.wzx"));
    stdfs::remove(dir_ / "lib/.spritekit.lock");
  }
};

// A library there already is refused (status 2, nothing changed) unless
// --force, and a forced write is byte for byte the write to a free name:
// nothing of the old files stays, however much larger they were.
TEST_F(OutputsTest, ALibraryThereIsReplacedOnlyWithForceAndThenWrittenAnew) {
  struct Case {
    const char* name;
    std::vector<std::string> args;   // the output as "@", to be lib/NAME or fresh/NAME
    std::string output;              // NAME
    std::vector<std::string> files;  // the files of the library written, in its folder
    std::string there;               // the name the refusal gives
  };
  const std::vector<Case> cases = {
      {"convert over a larger WZL pair", {"convert", "s.lib", "-o", "@"}, "big.wzl", {"big.wzl", "big.wzx"}, "big.wzl"},
      {"convert over a larger WIL pair", {"convert", "s.lib", "-o", "@"}, "big.wil", {"big.wil", "big.wix"}, "big.wil"},
      {"convert over a larger Crystal library", {"convert", "s.lib", "-o", "@"}, "big.lib", {"big.lib"}, "big.lib"},
      {"convert --mode 24 over a 16-bit output", {"convert", "s.lib", "--mode", "24", "-o", "@"}, "m16.wzl",
       {"m16.wzl", "m16.wzx"}, "m16.wzl"},
      {"pack over a larger WZL pair", {"pack", "e/s.lib", "-o", "@"}, "big.wzl", {"big.wzl", "big.wzx"}, "big.wzl"},
      {"pack over its own library", {"pack", "e/large.lib", "-o", "@"}, "big.wil", {"big.wil", "big.wix"}, "big.wil"},
      {"pack beside an index left alone", {"pack", "e/s.lib", "-o", "@"}, "orphan.wzl", {"orphan.wzl", "orphan.wzx"},
       "orphan.wzx"},
  };
  const std::map<std::string, Bytes> original = FilesUnder(dir_ / "lib");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto args = [&c](const std::string& out, bool force) {
      std::vector<std::string> a;
      for (const std::string& s : c.args) a.push_back(s == "@" ? out : s);
      if (force) a.push_back("--force");
      return a;
    };
    RunResult r = Kit(args("lib/" + c.output, false));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "spritekit: lib/" + c.there + " is there already; --force replaces the library there with the new one\n");
    EXPECT_EQ(Differences(TreeWithoutLocks(dir_ / "lib"), original), Names{});

    stdfs::remove_all(dir_ / "fresh");
    r = Kit(args("fresh/" + c.output, false));
    ASSERT_EQ(r.status, 0) << r.err;
    r = Kit(args("lib/" + c.output, true));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& f : c.files)
      EXPECT_TRUE(fixture::ReadBytes(dir_ / ("lib/" + f)) == fixture::ReadBytes(dir_ / ("fresh/" + f))) << f;
    // Nothing else was touched, and no temporary is left.
    std::map<std::string, Bytes> now = TreeWithoutLocks(dir_ / "lib"), expected = original;
    for (const std::string& f : c.files) now.erase(f), expected.erase(f);
    EXPECT_EQ(Differences(now, expected), Names{});
    for (const auto& e : stdfs::directory_iterator(dir_ / "lib")) EXPECT_FALSE(e.path().string().ends_with(".part"));
    // Back as it was for the next case.
    for (const std::string& f : c.files) {
      stdfs::remove(dir_ / ("lib/" + f));
      if (original.count(f)) fixture::WriteFile(dir_ / ("lib/" + f), original.at(f));
    }
  }
}

// Converting into a folder checks every library it would write before it
// writes any.
TEST_F(OutputsTest, AConversionIntoAFolderWritesNothingWhenOneLibraryIsThere) {
  stdfs::create_directories(dir_ / "in");
  stdfs::copy_file(dir_ / "s.lib", dir_ / "in/a.lib");
  stdfs::copy_file(dir_ / "large.lib", dir_ / "in/big.lib");
  const std::map<std::string, Bytes> original = FilesUnder(dir_ / "lib");
  RunResult r = Kit({"convert", "in", "-o", "lib", "--format", "wzl"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "spritekit: lib/big.wzl is there already; --force")) << r.err;
  EXPECT_FALSE(stdfs::exists(dir_ / "lib/a.wzl"));
  EXPECT_EQ(Differences(TreeWithoutLocks(dir_ / "lib"), original), Names{});
  r = Kit({"convert", "-q", "in", "-o", "lib", "--format", "wzl", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Kit({"convert", "-q", "in", "-o", "fresh", "--format", "wzl"}).status, 0);
  for (const char* f : {"a.wzl", "a.wzx", "big.wzl", "big.wzx"})
    EXPECT_TRUE(fixture::ReadBytes(dir_ / (std::string("lib/") + f)) == fixture::ReadBytes(dir_ / (std::string("fresh/") + f)))
        << f;
}

// The lock of a folder as another run holds it: a lock of an open file
// description on its lock file.
class HeldLock {
 public:
  explicit HeldLock(const std::string& dir) {
    fd_ = open((dir + "/.spritekit.lock").c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_GE(fd_, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_ = -1;
};

// Every writer takes the lock of the folder it writes into before it looks
// at what is there: while another run holds it, each is refused with the
// same status and the same words, and nothing changes. Once the other run
// has ended, the same command goes through.
TEST_F(OutputsTest, EveryWriterIsRefusedAlikeWhileAnotherRunWritesTheFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string folder;  // the one it writes into
  };
  stdfs::create_directories(dir_ / "out");
  const std::vector<Case> cases = {
      {"export", {"export", "-q", "s.lib", "-o", "out"}, "out"},
      {"edit", {"edit", "-q", "lib/big.wzl", "--set-offset", "1", "5,5"}, "lib"},
      {"pack to a free name", {"pack", "-q", "e/s.lib", "-o", "lib/new.wzl"}, "lib"},
      {"pack --force over a pair", {"pack", "-q", "--force", "e/s.lib", "-o", "lib/big.wzl"}, "lib"},
      {"convert to a free name", {"convert", "-q", "s.lib", "-o", "lib/new.wil"}, "lib"},
      {"convert into a folder", {"convert", "-q", "s.lib", "large.lib", "-o", "lib", "--format", "wil"}, "lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, Bytes> before = TreeWithoutLocks(dir_.path());
    {
      HeldLock other(dir_ / c.folder);
      const RunResult r = Kit(c.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "spritekit: " + c.folder + " is being written by another run; wait for it to end\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Differences(TreeWithoutLocks(dir_.path()), before), Names{});
    }
    const RunResult r = Kit(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(Differences(TreeWithoutLocks(dir_.path()), before), Names{});
    // Back as it was for the next case.
    for (const char* f : {"lib/new.wzl", "lib/new.wzx", "lib/new.wil", "lib/new.wix", "lib/s.wil", "lib/s.wix",
                                 "lib/large.wil", "lib/large.wix"})
      stdfs::remove(dir_ / std::string(f));
    stdfs::remove_all(dir_ / "out");
    stdfs::create_directories(dir_ / "out");
    for (const auto& [name, bytes] : before) fixture::WriteFile(dir_ / name, bytes);
  }
}

// What may have been planted under the lock file's name: it is never
// followed (nothing outside is made or cut short through a link), never
// waited on (a pipe), and refused (status 2, nothing written) when it is
// not a regular file. A regular file there, even a second name of another
// file, is locked as it is, never truncated.
TEST_F(OutputsTest, TheLockFileIsNeverFollowedTruncatedOrWaitedOn) {
  struct Command {
    const char* name;
    std::vector<std::string> args;
    std::string folder;
  };
  const std::vector<Command> commands = {
      {"export", {"export", "-q", "s.lib", "-o", "out"}, "out"},
      {"edit", {"edit", "-q", "lib/big.wzl", "--set-offset", "1", "5,5"}, "lib"},
      {"pack", {"pack", "-q", "e/s.lib", "-o", "lib/new.wzl"}, "lib"},
      {"convert", {"convert", "-q", "s.lib", "-o", "lib/new.wil"}, "lib"},
  };
  struct Planted {
    const char* name;
    void (*plant)(const std::string& lock, const std::string& outside);
    int status;
  };
  const std::vector<Planted> planted = {
      {"a link to a file outside",
       [](const std::string& lock, const std::string& outside) { stdfs::create_symlink(outside, lock); }, 2},
      {"a link to a name outside that nothing has",
       [](const std::string& lock, const std::string& outside) { stdfs::create_symlink(outside + ".new", lock); }, 2},
      {"a pipe", [](const std::string& lock, const std::string&) { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }, 2},
      {"a folder", [](const std::string& lock, const std::string&) { stdfs::create_directory(lock); }, 2},
      {"a second name of a file outside",
       [](const std::string& lock, const std::string& outside) { stdfs::create_hard_link(outside, lock); }, 0},
  };
  const std::string outside = dir_ / "outside.txt";
  for (const Command& c : commands) {
    for (const Planted& p : planted) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      stdfs::create_directories(dir_ / c.folder);
      fixture::WriteFile(outside, Bytes{'k', 'e', 'e', 'p'});
      const std::string lock = dir_ / (c.folder + "/.spritekit.lock");
      stdfs::remove_all(lock);
      p.plant(lock, outside);
      const std::map<std::string, Bytes> before = TreeWithoutLocks(dir_.path());
      // A deadlock guard only: a run that waits on the pipe never ends.
      std::vector<std::string> args = {"120", kBin};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = fixture::Run("/usr/bin/timeout", args, dir_.path());
      EXPECT_EQ(r.status, p.status) << r.err;
      EXPECT_TRUE(fixture::ReadBytes(outside) == (Bytes{'k', 'e', 'e', 'p'}));
      EXPECT_FALSE(stdfs::exists(outside + ".new"));
      if (p.status == 2) {
        EXPECT_EQ(r.err, "spritekit: " + c.folder +
                             "/.spritekit.lock is not a regular file, so it cannot be the folder's lock; remove it and "
                             "run again\n");
        EXPECT_EQ(Differences(TreeWithoutLocks(dir_.path()), before), Names{});
      }
      // Back as it was.
      stdfs::remove_all(lock);
      for (const char* f : {"lib/new.wzl", "lib/new.wzx", "lib/new.wil", "lib/new.wix"}) stdfs::remove(dir_ / std::string(f));
      stdfs::remove_all(dir_ / "out");
      for (const auto& [name, bytes] : before)
        if (!name.starts_with("out")) fixture::WriteFile(dir_ / name, bytes);
    }
  }
}

}  // namespace
