// Everything the programs ask of the operating system, in one place: files
// and directories, the console, the usable processors, stack traces, the
// allocator and processor features. A port to another system implements
// these functions in its own platform_<system>.cpp (this one has
// platform_posix.cpp); nothing else in the tree calls the system directly.
//
// The functions take and return plain values only, so that every library,
// base included, may build on them. Calls that can fail return 0 on success
// or the system's error number, which ErrorReason turns into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, in UTF-8. On Windows they are
// read from the UTF-16 command line, so that names in any script arrive
// whatever the console's code page.
std::vector<std::string> Arguments(int argc, char** argv);

// How this system writes paths (fs.h has the rules of each).
enum class PathStyle { kPosix, kWindows };
extern const PathStyle kPathStyle;

// An open file. The standard streams are open from the start.
using Handle = int;
constexpr Handle kNoHandle = -1;
Handle StdOut();
Handle StdErr();
// Whether `h` is a terminal (a console window on Windows), not a file or pipe.
bool IsTerminal(Handle h);
// Makes a terminal take escape sequences (on Windows, turns on the
// console's virtual-terminal processing); false where it cannot.
bool EnableTerminalEscapes(Handle h);
// Whether the process was given a console window of its own: on Windows,
// started from Explorer (a file dropped onto it, or a double click) rather
// than from a prompt, so the window closes when it ends. Always false
// elsewhere.
bool ConsoleIsOwn();
// Reads standard input up to the end of a line, or to its end.
void WaitForLine();
// The value of an environment variable, or empty.
std::string Environment(const char* name);

// The system's reason for an error number, worded the way Go words it:
// "no such file or directory", "is a directory", "file name too long".
std::string ErrorReason(int err);
// Error numbers the file layer itself reports.
extern const int kErrNotDir;  // "not a directory"
extern const int kErrIsDir;   // "is a directory"
extern const int kErrIO;      // a write that made no progress
extern const int kErrExists;  // "file exists": CreateNew on a name in use

// Opens an existing file for reading.
int OpenRead(const char* path, Handle* out);
// Opens an existing regular file for reading, not following a symbolic link
// (or reparse point) at its name and never waiting on a pipe: a link, a
// directory, a pipe or a device fails with kErrNotRegular.
int OpenRegular(const char* path, Handle* out);
extern const int kErrNotRegular;  // "not a regular file"
// Creates or truncates a file for writing (and reading, when `read_write`);
// a new file gets the permission bits `perm`, reduced by the process's
// file-creation mask where the system has one.
int CreateTruncate(const char* path, bool read_write, unsigned perm, Handle* out);
// Creates a file for writing that must not exist yet (it fails otherwise).
int CreateNew(const char* path, unsigned perm, Handle* out);
// Opens a lock file for reading and writing, creating it (with `perm`) when
// missing and never truncating it: the name itself, not what a symbolic
// link (or reparse point) there leads to, and never waiting on a pipe. A
// link, a directory, a pipe or a device fails with kErrNotRegular.
int OpenLockFile(const char* path, unsigned perm, Handle* out);
void Close(Handle h);
// Size in bytes of an open file, and whether it is a directory.
int Size(Handle h, int64_t* size, bool* is_dir);
// Whether an open file is an ordinary file (not a device, pipe or console).
bool IsRegularFile(Handle h);
// Reads up to n bytes; *got is 0 at the end of the file.
int ReadSome(Handle h, void* buf, size_t n, size_t* got);
// Writes all n bytes, however the system splits them up.
int WriteAll(Handle h, const void* data, size_t n);

enum class Kind { kMissing, kDirectory, kOther };
// What a name is; anything that cannot be looked at counts as missing.
Kind KindOf(const char* path);
// Creates one directory (its parent must exist) with the permission bits
// `perm`, reduced by the file-creation mask.
int MakeDir(const char* path, unsigned perm);
// Removes a file or an empty directory.
int Remove(const char* path);
// Puts the file `from` in the place of `to` in one step: whatever `to` was
// (a file, or a link, which is replaced itself, not what it points to) is
// gone only once `from` is there.
int Rename(const char* from, const char* to);
// Gives the file `from` a second name `to` (a hard link), which must not
// exist yet; fails where the file system has no such links.
int Link(const char* from, const char* to);
// Whether the name is a symbolic link (or reparse point) itself.
bool IsLink(const char* path);
// Whether the name is a regular file itself: not a link, directory, pipe or device.
bool IsRegularName(const char* path);
// Writes what the system holds of an open file to its disk.
int Sync(Handle h);
// Takes an exclusive lock on an open file for this process, without
// waiting: kErrBusy when another process holds it. Closing the handle (or
// the process ending, however) gives it back.
int LockExclusive(Handle h);
extern const int kErrBusy;  // "locked by another process"
// The number of this process, for names no other process uses.
uint64_t ProcessId();
// Whether a process of the number `pid` is running (true also when it
// cannot be asked: another user's, or the system's).
bool ProcessAlive(uint64_t pid);

// From now on an interrupt (SIGINT, SIGTERM; Ctrl-C, Ctrl-Break or closing
// the console on Windows) calls `handler` with the status the process is to
// end with (128 + the signal's number: 130, 143) on a thread of its own,
// never inside a signal handler, while the other threads go on; `handler`
// ends the process. Call it once, before any other thread is started.
void OnInterrupt(void (*handler)(int status));
// Ends the process at once with `status`: no destructors, no buffers flushed.
[[noreturn]] void ExitNow(int status);
// Sends the process the signal `sig` (a number) as another process would,
// and blocks the calling thread until the signal has ended the process
// (through the OnInterrupt handler, or as the signal ends a process).
// Where the system has no such signals, the process ends with 128 + `sig`.
[[noreturn]] void StopSelf(int sig);
// The names in a directory, "." and ".." left out, in no particular order.
int ListDirectory(const char* path, std::vector<std::string>* names);

// Sets how many connections a listening socket `socket` keeps waiting to
// be accepted (a server library's own choice may be too few for a burst);
// 0 or the error number.
int SetListenBacklog(int64_t socket, int backlog);

// Fills `out` with `n` bytes from the system's cryptographic random source;
// 0 or the error number.
int RandomBytes(void* out, size_t n);

// Opens `url` in the user's web browser (xdg-open; the shell's default on
// Windows) without waiting for it; 0 once started, or the error number.
int OpenInBrowser(const std::string& url);

// The calendar time of `t` (seconds since 1970 UTC) in the machine's local
// time zone, or in UTC where the zone cannot tell.
std::tm LocalTime(int64_t t);

// Processors this process may run on (at least 1).
size_t UsableProcessors();

// Whether the processor runs AVX2 instructions.
bool HasAVX2();
// Whether it runs the AVX-512 foundation and byte/word instructions.
bool HasAVX512();

// Tells the allocator to keep freed memory for reuse instead of handing it
// back to the system at once: the programs free and reallocate buffers of
// a few megabytes per frame on many threads.
void KeepFreedMemory();

// Zero-filled memory for a large table that many threads touch sparsely:
// in huge pages where the system offers them, so that first touches fault
// 2 MiB at a time instead of 4 KiB. Pages cost memory only once touched.
// Null when the memory cannot be had; FreeTable gives it back.
void* AllocateTable(size_t bytes);
void FreeTable(void* table, size_t bytes);

// Fills `frames` with the return addresses of the calling stack, innermost
// first; returns how many (0 where the system cannot tell).
int CaptureStack(void** frames, int max);
// One line per frame ("\t" + description + "\n"), function names readable
// where the system can name them; frame 0 is left out.
std::string DescribeStack(void* const* frames, int n);

}  // namespace platform
