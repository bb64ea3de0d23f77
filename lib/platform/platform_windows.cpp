// The platform layer on Windows (mingw-w64). Names are UTF-8 inside the
// programs and UTF-16 at every system call; the console gets UTF-16 through
// WriteConsoleW, so Chinese texts show in any console code page, while a
// pipe or a file gets the UTF-8 bytes unchanged, with "\n" line ends as on
// every other system.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <bcrypt.h>

#include <cstdio>
#include <string_view>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// Windows handles keep their meaning in 32 bits (so that 32- and 64-bit
// processes can share them), which lets Handle stay an int.
HANDLE Win(Handle h) { return LongToHandle(h); }
Handle Own(HANDLE h) { return HandleToLong(h); }

// Error numbers of the file layer's own, outside the range of system codes
// (bit 29 marks codes an application defines).
constexpr int kOwnBase = 0x20000000;

std::wstring Wide(const char* s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  w.resize(static_cast<size_t>(n - 1));
  return w;
}

std::string Utf8(const wchar_t* w, size_t n) {
  if (n == 0) return std::string();
  const int len = static_cast<int>(n);
  const int m = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(m > 0 ? m : 0), '\0');
  if (m > 0) WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), m, nullptr, nullptr);
  return s;
}

int LastError() {
  const DWORD e = GetLastError();
  return e == 0 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(e);
}

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (w == nullptr) return args;
  for (int i = 1; i < n; ++i) args.push_back(Utf8(w[i], wcslen(w[i])));
  LocalFree(w);
  return args;
}

const PathStyle kPathStyle = PathStyle::kWindows;

Handle StdOut() { return Own(GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle StdErr() { return Own(GetStdHandle(STD_ERROR_HANDLE)); }

bool IsTerminal(Handle h) {
  DWORD mode;
  return GetConsoleMode(Win(h), &mode) != 0;
}

bool EnableTerminalEscapes(Handle h) {
  DWORD mode;
  if (!GetConsoleMode(Win(h), &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(Win(h), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool ConsoleIsOwn() {
  // A console started for this process lists it alone; one a prompt lent
  // lists the prompt too.
  DWORD list[2];
  return GetConsoleProcessList(list, 2) == 1;
}

void WaitForLine() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
  }
}

std::string Environment(const char* name) {
  const std::wstring w = Wide(name);
  const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(w.c_str(), v.data(), n);
  return Utf8(v.data(), got);
}

const int kErrNotDir = kOwnBase + 1;
const int kErrIsDir = kOwnBase + 2;
const int kErrIO = kOwnBase + 3;
const int kErrExists = ERROR_FILE_EXISTS;
const int kErrNotRegular = kOwnBase + 4;
const int kErrBusy = kOwnBase + 5;

std::string ErrorReason(int err) {
  if (err == kErrNotDir) return "not a directory";
  if (err == kErrIsDir) return "is a directory";
  if (err == kErrIO) return "input/output error";
  if (err == kErrNotRegular) return "not a regular file";
  if (err == kErrBusy) return "locked by another process";
  // The system's own sentence, in English where it has one (as Go words
  // it: "The system cannot find the file specified.").
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(err),
                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0)
    n = FormatMessageW(flags, nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0,
                       nullptr);
  if (n == 0 || text == nullptr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "winapi error #%d", err);
    return buf;
  }
  while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r')) --n;
  std::string out = Utf8(text, n);
  LocalFree(text);
  return out;
}

int OpenRead(const char* path, Handle* out) {
  // Backup semantics let a directory open as well, as it does on POSIX;
  // reading it then fails with the layer's "is a directory".
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *out = Own(h);
  return 0;
}

namespace {
// Whether an open handle is an ordinary file on disk itself: not a
// directory, a reparse point (a link), a pipe or a device.
bool IsOrdinaryFile(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}
}  // namespace

int OpenRegular(const char* path, Handle* out) {
  // The reparse point itself is opened, not what it leads to, so that a
  // link is seen as one.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  if (!IsOrdinaryFile(h)) {
    CloseHandle(h);
    return kErrNotRegular;
  }
  *out = Own(h);
  return 0;
}

int CreateTruncate(const char* path, bool read_write, unsigned perm, Handle* out) {
  const DWORD access = GENERIC_WRITE | (read_write ? GENERIC_READ : 0);
  // Windows has no permission bits; a mode without write permission makes
  // a read-only file, as Go does.
  const DWORD attributes = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // FILE_SHARE_DELETE: an interrupt removes a file still being written.
  HANDLE h = CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *out = Own(h);
  return 0;
}

int CreateNew(const char* path, unsigned perm, Handle* out) {
  const DWORD attributes = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  *out = Own(h);
  return 0;
}

int OpenLockFile(const char* path, unsigned perm, Handle* out) {
  const DWORD attributes = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // OPEN_ALWAYS never truncates; a reparse point is opened itself, so that
  // a link planted under the name is seen as one and nothing is made
  // through it.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         attributes | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = LastError();
    // A folder (or a link) of that name may refuse to open for writing.
    const DWORD a = GetFileAttributesW(Wide(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      return kErrNotRegular;
    return err;
  }
  if (!IsOrdinaryFile(h)) {
    CloseHandle(h);
    return kErrNotRegular;
  }
  *out = Own(h);
  return 0;
}

void Close(Handle h) {
  if (h != kNoHandle) CloseHandle(Win(h));
}

int Size(Handle h, int64_t* size, bool* is_dir) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(Win(h), &info)) return LastError();
  *size = static_cast<int64_t>((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  *is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return 0;
}

bool IsRegularFile(Handle h) { return GetFileType(Win(h)) == FILE_TYPE_DISK; }

int ReadSome(Handle h, void* buf, size_t n, size_t* got) {
  DWORD k = 0;
  const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  if (!ReadFile(Win(h), buf, want, &k, nullptr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) {
      *got = 0;
      return 0;
    }
    return LastError();
  }
  *got = k;
  return 0;
}

int WriteAll(Handle h, const void* data, size_t n) {
  HANDLE w = Win(h);
  DWORD mode;
  if (n > 0 && GetConsoleMode(w, &mode)) {
    // A console shows UTF-16 correctly whatever its code page.
    const char* p = static_cast<const char*>(data);
    const int len = static_cast<int>(n);
    const int m = MultiByteToWideChar(CP_UTF8, 0, p, len, nullptr, 0);
    if (m > 0) {
      std::wstring text(static_cast<size_t>(m), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, p, len, text.data(), m);
      const wchar_t* q = text.data();
      DWORD left = static_cast<DWORD>(m);
      while (left > 0) {
        DWORD k = 0;
        if (!WriteConsoleW(w, q, left, &k, nullptr)) return LastError();
        if (k == 0) return kErrIO;
        q += k;
        left -= k;
      }
      return 0;
    }
  }
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD k = 0;
    const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (!WriteFile(w, p, want, &k, nullptr)) return LastError();
    if (k == 0) return kErrIO;
    p += k;
    n -= k;
  }
  return 0;
}

Kind KindOf(const char* path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kDirectory : Kind::kOther;
}

int MakeDir(const char* path, unsigned) {
  return CreateDirectoryW(Wide(path).c_str(), nullptr) ? 0 : LastError();
}

int Remove(const char* path) {
  const std::wstring w = Wide(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
    return RemoveDirectoryW(w.c_str()) ? 0 : LastError();
  return DeleteFileW(w.c_str()) ? 0 : LastError();
}

int Rename(const char* from, const char* to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : LastError();
}

int Link(const char* from, const char* to) {
  return CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr) ? 0 : LastError();
}

bool IsLink(const char* path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsRegularName(const char* path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES &&
         (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int Sync(Handle h) { return FlushFileBuffers(Win(h)) ? 0 : LastError(); }

int LockExclusive(Handle h) {
  OVERLAPPED at{};
  if (LockFileEx(Win(h), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 0;
  const DWORD e = GetLastError();
  return e == ERROR_LOCK_VIOLATION || e == ERROR_SHARING_VIOLATION ? kErrBusy : LastError();
}

uint64_t ProcessId() { return GetCurrentProcessId(); }

bool ProcessAlive(uint64_t pid) {
  if (pid == 0 || pid > 0xffffffffu) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process, or not ours to ask
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

namespace {

void (*g_on_interrupt)(int status) = nullptr;

// Windows runs it on a thread of its own while the others go on.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  g_on_interrupt(event == CTRL_C_EVENT ? 130 : 143);
  return TRUE;
}

}  // namespace

void OnInterrupt(void (*handler)(int status)) {
  g_on_interrupt = handler;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ExitNow(int status) { ExitProcess(static_cast<UINT>(status)); }

void StopSelf(int sig) { ExitNow(128 + sig); }

int ListDirectory(const char* path, std::vector<std::string>* names) {
  std::wstring pattern = Wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names->push_back(Utf8(name.data(), name.size()));
  } while (FindNextFileW(h, &data));
  const DWORD e = GetLastError();
  FindClose(h);
  return e == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(e);
}

// The Windows build has no server (spritekit view needs cpp-httplib, which
// it is built without).
int SetListenBacklog(int64_t, int) { return kErrIO; }

int RandomBytes(void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ULONG part = n > 0x10000000 ? 0x10000000 : static_cast<ULONG>(n);
    if (BCryptGenRandom(nullptr, p, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return kErrIO;
    p += part;
    n -= part;
  }
  return 0;
}

int OpenInBrowser(const std::string& url) {
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", Wide(url.c_str()).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32 ? 0 : kErrIO;
}

std::tm LocalTime(int64_t t) {
  const __time64_t tt = static_cast<__time64_t>(t);
  std::tm tm{};
  if (_localtime64_s(&tm, &tt) != 0) _gmtime64_s(&tm, &tt);
  return tm;
}

size_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
  }
  return static_cast<size_t>(__builtin_popcountll(process));
}

// Committed memory is zero and takes physical pages only once touched.
// Large pages would need a privilege that ordinary users lack.
void* AllocateTable(size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeTable(void* table, size_t) {
  if (table != nullptr) VirtualFree(table, 0, MEM_RELEASE);
}

// The C runtime's heap keeps freed blocks for reuse by itself.
void KeepFreedMemory() {}

int CaptureStack(void** frames, int max) {
  return RtlCaptureStackBackTrace(0, static_cast<DWORD>(max), frames, nullptr);
}

namespace {

// The module holding `address` and the offset into it, when the address lies
// inside a loaded image.
bool Locate(const void* address, HMODULE* module, size_t* offset) {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), module))
    return false;
  const auto* base = reinterpret_cast<const unsigned char*>(*module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto* at = static_cast<const unsigned char*>(address);
  if (at < base || at >= base + nt->OptionalHeader.SizeOfImage) return false;
  *offset = static_cast<size_t>(at - base);
  return true;
}

}  // namespace

// Without debugging information at hand, each frame is named by its module
// and the offset into it ("spritedump.exe+0x1a2b"), which a map file or a
// debugger turns into a function. The walk ends at the first address that
// lies in no module (the end of the thread's stack).
std::string DescribeStack(void* const* frames, int n) {
  std::string out;
  for (int i = 1; i < n; ++i) {
    HMODULE module = nullptr;
    size_t offset = 0;
    wchar_t name[MAX_PATH];
    if (!Locate(frames[i], &module, &offset)) break;
    const DWORD len = GetModuleFileNameW(module, name, MAX_PATH);
    const wchar_t* base = name;
    for (DWORD k = 0; k < len; ++k)
      if (name[k] == L'\\' || name[k] == L'/') base = name + k + 1;
    char line[32];
    std::snprintf(line, sizeof line, "+0x%zx\n", offset);
    out += "\t";
    out += Utf8(base, static_cast<size_t>(name + len - base));
    out += line;
  }
  return out;
}

}  // namespace platform
