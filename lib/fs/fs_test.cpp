#include "fs/fs.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace fs {
namespace {

// A fresh directory under the test's temporary directory, removed (with
// what the test left in it, one level deep) afterwards.
class TempDir {
 public:
  TempDir() {
    path_ = ::testing::TempDir() + "fs_test_XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) path_.clear();
  }
  ~TempDir() { (void)Remove(path_); }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
  auto f = File::Create(path, 0644);
  ASSERT_TRUE(f.ok()) << f.error().text;
  ASSERT_TRUE(f.value().Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).ok());
}

TEST(Errors, PathErrorsAreWordedLikeThePlatform) {
  EXPECT_EQ(ErrorText("open", "x.lib", ENOENT), "open x.lib: no such file or directory");
  EXPECT_EQ(ErrorText("read", "d", EISDIR), "read d: is a directory");
  EXPECT_EQ(ErrorText("mkdir", "d/d", ENAMETOOLONG), "mkdir d/d: file name too long");
}

TEST(Paths, CleanAndJoinLikeGo) {
  struct Case {
    std::string dir, name, joined;
  } cases[] = {
      {"output", "00000.png", "output/00000.png"},
      {"output/", "/a.gif", "output/a.gif"},
      {"./out//x/../y", "f", "out/y/f"},
      {"../up", "../f", "../f"},
      {"/", "../f", "/f"},
      {"a", "..", "."},
      {"", "f", "f"},
      {"帧序列", "00032.走动.方向0.00.png", "帧序列/00032.走动.方向0.00.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("//a//b/./"), "/a/b");
}

// The Windows rules are plain string functions, so they are checked on every
// system; the Windows programs meet them end to end under wine.
TEST(Paths, WindowsStyleCleansJoinsAndKeepsVolumesLikeGo) {
  const PathStyle w = PathStyle::kWindows;
  const struct {
    const char *in, *out;
  } clean[] = {
      {R"(c:)", R"(c:.)"},
      {R"(c:\)", R"(c:\)"},
      {R"(c:\abc\def\..\..)", R"(c:\)"},
      {R"(c:\..\abc)", R"(c:\abc)"},
      {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
      {R"(/)", R"(\)"},
      {R"(a/b\\c/./d)", R"(a\b\c\d)"},
      {R"(\\host\share\foo\..\bar)", R"(\\host\share\bar)"},
      {R"(//host/share/foo/../../baz)", R"(\\host\share\baz)"},
      {R"(\\host\share)", R"(\\host\share)"},
      {R"(\\.\C:\a\..\..\b)", R"(\\.\C:\b)"},
      {"帧序列/走动", "帧序列\\走动"},
  };
  for (const auto& c : clean) EXPECT_EQ(CleanPath(c.in, w), c.out) << c.in;

  EXPECT_EQ(JoinPath("C:", "x.png", w), "C:x.png");
  EXPECT_EQ(JoinPath(R"(C:\out\)", "a.gif", w), R"(C:\out\a.gif)");
  EXPECT_EQ(JoinPath("output/帧", "00000.png", w), "output\\帧\\00000.png");
  EXPECT_EQ(JoinPath(R"(..\up)", R"(..\f)", w), R"(..\f)");

  EXPECT_EQ(VolumeNameLength(R"(C:\x)", w), 2u);
  EXPECT_EQ(VolumeNameLength(R"(\\host\share\x)", w), 12u);
  EXPECT_EQ(VolumeNameLength(R"(\\host)", w), 0u);
  EXPECT_EQ(VolumeNameLength(R"(\x)", w), 0u);
  EXPECT_EQ(VolumeNameLength(R"(C:\x)", PathStyle::kPosix), 0u);
  // On POSIX a backslash is an ordinary character of a name.
  EXPECT_EQ(CleanPath(R"(a\b/../c)", PathStyle::kPosix), R"(c)");
  EXPECT_EQ(CleanPath(R"(a\b/c)", PathStyle::kPosix), R"(a\b/c)");
}

TEST(MkdirAll, MakesMissingParentsAndNamesTheElementThatFails) {
  TempDir t;
  ASSERT_FALSE(t.path().empty());
  WriteBytes(t / "file", "x");
  struct Case {
    std::string path;
    std::string error;  // relative to the temporary directory; empty for success
  } cases[] = {
      {"a/b//c/", ""},
      {"a/b", ""},  // exists already
      {"a//b2", ""},
      {"file", "mkdir {}/file: not a directory"},
      {"file/x/y", "mkdir {}/file: not a directory"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const base::Status s = MkdirAll(t / c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s->text;
      EXPECT_TRUE(Exists(t / c.path));
    } else {
      ASSERT_FALSE(s.ok());
      std::string want = c.error;
      want.replace(want.find("{}"), 2, t.path());
      EXPECT_EQ(s->text, want);
    }
  }
  EXPECT_EQ(MkdirAll("").error().text, "mkdir : no such file or directory");
  for (const char* d : {"a/b/c", "a/b2", "a/b", "a", "file"}) EXPECT_TRUE(Remove(t / d).ok()) << d;
}

TEST(MkdirAll, AVeryDeepPathEndsWithThePlatformsErrorNotACrash) {
  TempDir t;
  ASSERT_FALSE(t.path().empty());
  std::string path = t.path();
  for (int i = 0; i < 30000; ++i) path += "/d";
  const base::Status s = MkdirAll(path);
  ASSERT_FALSE(s.ok());
  const std::string& text = s->text;
  const std::string head = "mkdir " + t.path() + "/d/d/";
  const std::string tail = ": file name too long";
  ASSERT_GT(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // The failing element is a prefix of the path; every shorter one was made.
  const std::string failed = text.substr(6, text.size() - 6 - tail.size());
  ASSERT_EQ(path.compare(0, failed.size(), failed), 0);
  size_t made = failed.size() - 2;
  EXPECT_TRUE(Exists(path.substr(0, made)));
  for (; made > t.path().size(); made -= 2) ASSERT_TRUE(Remove(path.substr(0, made)).ok()) << made;
}

TEST(Files, ReadWriteAndTheirErrors) {
  TempDir t;
  ASSERT_FALSE(t.path().empty());
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 300);
  WriteBytes(t / "big", big);
  int64_t size = 0;
  auto whole = ReadFile(t / "big", &size);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().str(), big);
  EXPECT_EQ(size, 200000);
  EXPECT_TRUE(IsFile(t / "big"));
  EXPECT_FALSE(IsFile(t.path()));
  EXPECT_EQ(ListDirectory(t.path()).value(), std::vector<std::string>{"big"});
  EXPECT_EQ(ListDirectory(t / "none").error().text, "open " + t / "none" + ": no such file or directory");

  auto f = File::Open(t / "big");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.value().Size().value(), 200000);
  std::vector<uint8_t> part(10);
  EXPECT_EQ(f.value().Read(part.data(), part.size()).value(), 10u);
  EXPECT_EQ(std::string(part.begin(), part.end()), big.substr(0, 10));
  // A file opened for reading refuses writes, worded with its path.
  EXPECT_EQ(f.value().Write(part.data(), part.size()).error().text,
            "write " + t / "big" + ": bad file descriptor");

  EXPECT_EQ(ReadFile(t / "none").error().text, "open " + t / "none" + ": no such file or directory");
  EXPECT_EQ(ReadFile(t.path()).error().text, "read " + t.path() + ": is a directory");
  auto dir = File::Open(t.path());
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir.value().Size().error().text, "read " + t.path() + ": is a directory");
  EXPECT_EQ(File::Create(t / "none/x", 0644).error().text,
            "open " + t / "none/x" + ": no such file or directory");

  // Create truncates.
  WriteBytes(t / "big", "ab");
  EXPECT_EQ(ReadFile(t / "big").value().str(), "ab");
  EXPECT_TRUE(Remove(t / "big").ok());
  EXPECT_FALSE(Exists(t / "big"));
  EXPECT_EQ(Remove(t / "big").error().text, "remove " + t / "big" + ": no such file or directory");
}

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(FileSink, WritesToTheFileAndPassesItsErrorsOn) {
  TempDir t;
  {
    auto f = File::Create(t / "f", 0644);
    ASSERT_TRUE(f.ok());
    FileSink sink(f.value());
    ASSERT_TRUE(sink.Write(U8("ab"), 2).ok());
    std::vector<uint8_t> more = {'c', 'd'};
    ASSERT_TRUE(sink.Take(std::move(more)).ok());
  }
  EXPECT_EQ(ReadFile(t / "f").value().str(), "abcd");
  auto ro = File::Open(t / "f");
  ASSERT_TRUE(ro.ok());
  FileSink sink(ro.value());
  const base::Status st = sink.Write(U8("x"), 1);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->text, "write " + t / "f" + ": bad file descriptor");
  EXPECT_TRUE(Remove(t / "f").ok());
}

// What stays of an output file, by how its writing ends.
TEST(OutputFile, StaysOnlyWhenCommittedOrKept) {
  enum class End { kCommit, kKeep, kNothing, kCloseEarlyThenCommit, kCloseEarlyOnly };
  struct Case {
    const char* name;
    End end;
    bool stays;
  } cases[] = {
      {"committed", End::kCommit, true},
      {"kept on purpose", End::kKeep, true},
      {"out of scope uncommitted", End::kNothing, false},
      {"closed to wait its turn, then committed", End::kCloseEarlyThenCommit, true},
      {"closed to wait its turn, never committed", End::kCloseEarlyOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    {
      auto f = OutputFile::Create(t / "out", 0644);
      ASSERT_TRUE(f.ok()) << f.error().text;
      OutputFile moved = std::move(f).value();  // a move keeps what it is to do
      ASSERT_TRUE(moved.Write(U8("frame"), 5).ok());
      EXPECT_EQ(moved.size(), 5u);
      EXPECT_EQ(moved.path(), t / "out");
      if (c.end == End::kCloseEarlyThenCommit || c.end == End::kCloseEarlyOnly) moved.Close();
      if (c.end == End::kCommit || c.end == End::kCloseEarlyThenCommit) {
        ASSERT_TRUE(moved.Commit().ok());
      }
      if (c.end == End::kKeep) moved.Keep();
    }
    EXPECT_EQ(Exists(t / "out"), c.stays);
    if (c.stays) {
      EXPECT_EQ(ReadFile(t / "out").value().str(), "frame");
    }
    (void)Remove(t / "out");
  }
}

TEST(OutputFile, CreateNewLeavesWhatWasThere) {
  TempDir t;
  WriteBytes(t / "old", "before");
  auto f = OutputFile::Create(t / "old", 0644, OutputFile::Mode::kCreateNew);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text, "open " + t / "old" + ": file exists");
  EXPECT_EQ(ReadFile(t / "old").value().str(), "before");
  // A name that could not be opened is not the object's to remove.
  auto none = OutputFile::Create(t / "no/such/dir", 0644);
  ASSERT_FALSE(none.ok());
  {
    auto made = OutputFile::Create(t / "new", 0644, OutputFile::Mode::kCreateNew);
    ASSERT_TRUE(made.ok());
  }
  EXPECT_FALSE(Exists(t / "new"));
  EXPECT_TRUE(Remove(t / "old").ok());
}

// A write that fails part-way (the file-size limit here, a full disk in
// life) leaves no cut file behind once the object goes.
TEST(OutputFile, AFailedWriteLeavesNoCutFile) {
  TempDir t;
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  base::Status st;
  {
    auto f = OutputFile::Create(t / "cut", 0644);
    ASSERT_TRUE(f.ok());
    const std::string big(5000, 'x');
    st = f.value().Write(U8(big), big.size());
    EXPECT_TRUE(Exists(t / "cut"));
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st->text, "write " + t / "cut" + ": file too large");
  EXPECT_FALSE(Exists(t / "cut"));
}

// Written under a temporary name and put in place by Commit: until then,
// and after any failure, the file of that name is exactly as it was, and
// no temporary is left beside it.
TEST(OutputFile, ReplaceLeavesTheEarlierFileUntilCommitted) {
  TempDir t;
  WriteBytes(t / "page.png", "earlier");
  const auto names = [&] { return ListDirectory(t.path()).value(); };
  {
    auto f = OutputFile::Create(t / "page.png", 0644, OutputFile::Mode::kReplace);
    ASSERT_TRUE(f.ok()) << f.error().text;
    ASSERT_TRUE(f.value().Write(U8("later"), 5).ok());
    EXPECT_EQ(ReadFile(t / "page.png").value().str(), "earlier");
    EXPECT_EQ(names().size(), 2u);  // the temporary beside it
  }
  EXPECT_EQ(ReadFile(t / "page.png").value().str(), "earlier");
  EXPECT_EQ(names(), std::vector<std::string>{"page.png"});
  {
    auto f = OutputFile::Create(t / "page.png", 0644, OutputFile::Mode::kReplace);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.value().Write(U8("later"), 5).ok());
    ASSERT_TRUE(f.value().Commit(/*durable=*/true).ok());
  }
  EXPECT_EQ(ReadFile(t / "page.png").value().str(), "later");
  EXPECT_EQ(names(), std::vector<std::string>{"page.png"});

  // A link of that name is replaced itself; what it points to is not written.
  WriteBytes(t / "target", "kept");
  ASSERT_EQ(symlink((t / "target").c_str(), (t / "link.png").c_str()), 0);
  {
    auto f = OutputFile::Create(t / "link.png", 0644, OutputFile::Mode::kReplace);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.value().Write(U8("new"), 3).ok());
    ASSERT_TRUE(f.value().Commit().ok());
  }
  EXPECT_EQ(ReadFile(t / "target").value().str(), "kept");
  EXPECT_FALSE(IsLink(t / "link.png"));
  EXPECT_EQ(ReadFile(t / "link.png").value().str(), "new");

  // Errors name the file asked for, never the temporary.
  ASSERT_TRUE(MkdirAll(t / "dir.png").ok());
  auto dir = OutputFile::Create(t / "dir.png", 0644, OutputFile::Mode::kReplace);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text, "open " + t / "dir.png" + ": is a directory");
  auto missing = OutputFile::Create(t / "no/page.png", 0644, OutputFile::Mode::kReplace);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "open " + t / "no/page.png" + ": no such file or directory");
  for (const char* n : {"page.png", "target", "link.png", "dir.png"}) (void)Remove(t / n);
}

// Regular files only, under their own names, without waiting on a pipe.
TEST(Files, ReadRegularFileRefusesLinksPipesDevicesAndTheOversized) {
  TempDir t;
  WriteBytes(t / "a.png", "12345");
  ASSERT_EQ(symlink((t / "a.png").c_str(), (t / "l.png").c_str()), 0);
  ASSERT_EQ(mkfifo((t / "p.png").c_str(), 0644), 0);
  EXPECT_EQ(ReadRegularFile(t / "a.png", 5).value().str(), "12345");
  const struct {
    std::string path;
    uint64_t max;
    std::string error;
  } cases[] = {
      {t / "l.png", 100, "open " + t / "l.png" + ": not a regular file"},
      {t / "p.png", 100, "open " + t / "p.png" + ": not a regular file"},
      {"/dev/zero", 100, "open /dev/zero: not a regular file"},
      {t.path(), 100, "open " + t.path() + ": not a regular file"},
      {t / "a.png", 4, "read " + t / "a.png" + ": more than 4 bytes"},
      {t / "none", 100, "open " + t / "none" + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = ReadRegularFile(c.path, c.max);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().text, c.error);
  }
  EXPECT_TRUE(IsLink(t / "l.png"));
  EXPECT_FALSE(IsLink(t / "a.png"));
  for (const char* n : {"a.png", "l.png", "p.png"}) (void)Remove(t / n);
}

// One run at a time in a folder: a second lock is refused while the first lives.
TEST(FolderLock, ASecondRunIsRefused) {
  TempDir t;
  {
    auto first = FolderLock::Take(t.path());
    ASSERT_TRUE(first.ok()) << first.error().text;
    auto second = FolderLock::Take(t.path());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().text, t.path() + " is being written by another run; wait for it to end");
  }
  EXPECT_TRUE(FolderLock::Take(t.path()).ok());
  (void)Remove(t / ".spritekit.lock");
}

// Whatever is planted under the lock file's name: a link is never followed
// (nothing is made or cut short through it), a pipe never waited on, and
// anything but a regular file refused as such; a regular file is locked as
// it is, its bytes kept.
TEST(FolderLock, TheLockFileIsOpenedAsItselfAndNeverTruncated) {
  TempDir t;
  const std::string lock = t / ".spritekit.lock", outside = t / "outside";
  struct Case {
    const char* name;
    int (*plant)(const std::string& lock, const std::string& outside);
    bool taken;
  };
  const Case cases[] = {
      {"a link to a file", [](const std::string& l, const std::string& o) { return symlink(o.c_str(), l.c_str()); }, false},
      {"a link to nothing",
       [](const std::string& l, const std::string& o) { return symlink((o + ".new").c_str(), l.c_str()); }, false},
      {"a pipe", [](const std::string& l, const std::string&) { return mkfifo(l.c_str(), 0644); }, false},
      {"a folder", [](const std::string& l, const std::string&) { return mkdir(l.c_str(), 0755); }, false},
      {"a second name of a file", [](const std::string& l, const std::string& o) { return link(o.c_str(), l.c_str()); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(outside, "keep");
    ASSERT_EQ(c.plant(lock, outside), 0);
    FolderLock::Failure why = FolderLock::Failure::kHeld;
    {
      auto taken = FolderLock::Take(t.path(), &why);
      EXPECT_EQ(taken.ok(), c.taken);
      if (!taken.ok()) {
        EXPECT_EQ(why, FolderLock::Failure::kNotRegular);
        EXPECT_EQ(taken.error().text,
                  lock + " is not a regular file, so it cannot be the folder's lock; remove it and run again");
      }
    }
    auto kept = ReadFile(outside);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.value().data()), kept.value().size()), "keep");
    EXPECT_FALSE(Exists(outside + ".new"));
    (void)Remove(lock);
    (void)Remove(outside);
  }
}

// A device is written to but never removed, whatever happens.
TEST(OutputFile, ADeviceIsNeverRemoved) {
  {
    auto f = OutputFile::Create("/dev/null", 0666);
    ASSERT_TRUE(f.ok()) << f.error().text;
    ASSERT_TRUE(f.value().Write(U8("x"), 1).ok());
  }
  EXPECT_TRUE(Exists("/dev/null"));
}

TEST(Platform, UsableProcessorsFollowTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(platform::UsableProcessors(), static_cast<size_t>(CPU_COUNT(&set)));
  // A thread bound to one processor sees one, whatever the machine has.
  size_t seen = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) {
        CPU_SET(c, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) == 0) seen = platform::UsableProcessors();
  }).join();
  EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace fs
