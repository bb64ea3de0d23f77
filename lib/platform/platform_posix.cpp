// The platform layer on Linux (glibc).
#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/platform.h"

namespace platform {

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

const PathStyle kPathStyle = PathStyle::kPosix;

Handle StdOut() { return 1; }
Handle StdErr() { return 2; }
bool IsTerminal(Handle h) { return isatty(h) == 1; }

bool EnableTerminalEscapes(Handle h) { return isatty(h) == 1; }

bool ConsoleIsOwn() { return false; }

void WaitForLine() {
  char c = 0;
  while (true) {
    const ssize_t got = read(0, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') return;
  }
}

std::string Environment(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

const int kErrNotDir = ENOTDIR;
const int kErrIsDir = EISDIR;
const int kErrIO = EIO;
const int kErrExists = EEXIST;
const int kErrNotRegular = 0x10001;  // beyond every errno
const int kErrBusy = 0x10002;

std::string ErrorReason(int err) {
  if (err == kErrNotRegular) return "not a regular file";
  if (err == kErrBusy) return "locked by another process";
  std::string reason = strerror(err);
  // "No such file or directory" -> "no such file or directory"; keep acronyms.
  if (reason.size() >= 2 && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

int OpenRead(const char* path, Handle* out) {
  *out = open(path, O_RDONLY | O_CLOEXEC);
  return *out < 0 ? errno : 0;
}

int OpenRegular(const char* path, Handle* out) {
  *out = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (*out < 0) return errno == ELOOP ? kErrNotRegular : errno;
  struct stat st;
  if (fstat(*out, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(*out);
    *out = kNoHandle;
    return kErrNotRegular;
  }
  return 0;
}

int CreateTruncate(const char* path, bool read_write, unsigned perm, Handle* out) {
  *out = open(path, (read_write ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  return *out < 0 ? errno : 0;
}

int CreateNew(const char* path, unsigned perm, Handle* out) {
  *out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perm);
  return *out < 0 ? errno : 0;
}

int OpenLockFile(const char* path, unsigned perm, Handle* out) {
  *out = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, perm);
  if (*out < 0) {
    // A link (ELOOP), a directory (EISDIR) or a device without a driver
    // (ENXIO) of that name.
    const int err = errno;
    return err == ELOOP || err == EISDIR || err == ENXIO ? kErrNotRegular : err;
  }
  struct stat st;
  if (fstat(*out, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(*out);
    *out = kNoHandle;
    return kErrNotRegular;
  }
  return 0;
}

void Close(Handle h) {
  if (h >= 0) close(h);
}

int Size(Handle h, int64_t* size, bool* is_dir) {
  struct stat st;
  if (fstat(h, &st) != 0) return errno;
  *size = static_cast<int64_t>(st.st_size);
  *is_dir = S_ISDIR(st.st_mode);
  return 0;
}

bool IsRegularFile(Handle h) {
  struct stat st;
  return fstat(h, &st) == 0 && S_ISREG(st.st_mode);
}

int ReadSome(Handle h, void* buf, size_t n, size_t* got) {
  for (;;) {
    const ssize_t k = read(h, buf, n);
    if (k >= 0) {
      *got = static_cast<size_t>(k);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int WriteAll(Handle h, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = write(h, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return errno;
    if (k == 0) return EIO;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

Kind KindOf(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return Kind::kMissing;
  return S_ISDIR(st.st_mode) ? Kind::kDirectory : Kind::kOther;
}

int MakeDir(const char* path, unsigned perm) { return mkdir(path, perm) == 0 ? 0 : errno; }

int Remove(const char* path) { return remove(path) == 0 ? 0 : errno; }

int Rename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }

int Link(const char* from, const char* to) { return link(from, to) == 0 ? 0 : errno; }

bool IsLink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRegularName(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int Sync(Handle h) { return fsync(h) == 0 ? 0 : errno; }

int LockExclusive(Handle h) {
  // A lock of the open file description: threads of this process share it,
  // another process is refused at once.
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(h, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? kErrBusy : errno;
}

uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

bool ProcessAlive(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno != ESRCH;
}

void OnInterrupt(void (*handler)(int status)) {
  // The signals are blocked here, before any other thread exists, so every
  // thread inherits the mask and only the waiting thread below takes them:
  // the handler may then lock, and no thread is stopped halfway through a
  // call that holds a lock the handler needs.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, handler] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) handler(128 + sig);
    }
  }).detach();
}

void ExitNow(int status) { _exit(status); }

void StopSelf(int sig) {
  kill(getpid(), sig);
  for (;;) pause();
}

int SetListenBacklog(int64_t socket, int backlog) {
  // listen() again on a listening socket changes its queue.
  return listen(static_cast<int>(socket), backlog) == 0 ? 0 : errno;
}

int RandomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

int OpenInBrowser(const std::string& url) {
  // xdg-open returns once the browser is asked; its output would mix with
  // the server's, so it goes nowhere. The child is not waited for: it is
  // reaped by init once this process ends.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open", arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

std::tm LocalTime(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) gmtime_r(&tt, &tm);
  return tm;
}

int ListDirectory(const char* path, std::vector<std::string>* names) {
  DIR* d = opendir(path);
  if (d == nullptr) return errno;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  closedir(d);
  return 0;
}

size_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void* AllocateTable(size_t bytes) {
  // One huge page more, to start the table on a huge-page boundary.
  void* m = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(m);
  const uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > base) munmap(m, aligned - base);
  munmap(reinterpret_cast<void*>(aligned + bytes), base + kHugePage - aligned);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void FreeTable(void* table, size_t bytes) {
  if (table != nullptr) munmap(table, bytes);
}

void KeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}

int CaptureStack(void** frames, int max) { return backtrace(frames, max); }

namespace {

// "bin(_ZN4base5RaiseE...+0x6d) [0x..]" -> "bin(base::Raise(...)+0x6d) [0x..]".
std::string Demangled(const char* frame) {
  std::string s = frame;
  const size_t open = s.find('(');
  const size_t plus = s.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return s;
  int status = 0;
  std::unique_ptr<char, decltype(&free)> name(
      abi::__cxa_demangle(s.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status), &free);
  if (status != 0 || !name) return s;
  return s.substr(0, open + 1) + name.get() + s.substr(plus);
}

}  // namespace

std::string DescribeStack(void* const* frames, int n) {
  std::string out;
  if (n <= 0) return out;
  std::unique_ptr<char*, decltype(&free)> symbols(backtrace_symbols(frames, n), &free);
  for (int i = 1; i < n; ++i) {
    out += "\t";
    out += symbols ? Demangled(symbols.get()[i]) : "?";
    out += "\n";
  }
  return out;
}

}  // namespace platform
