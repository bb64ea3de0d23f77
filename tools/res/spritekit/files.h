// The few file-system operations of spritekit, in one place: paths are
// UTF-8 text everywhere in the program and become platform paths only here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "fs/fs.h"

namespace spritekit {

// The last element of a path ("data/Items.wil" -> "Items.wil").
std::string BaseName(const std::string& path);
// `path` as seen from the folder of the file `from`, both relative to the
// same folder or both absolute: ("out/pages/a.png", "out/a.json") ->
// "pages/a.png", ("a.png", "data/a.json") -> "../a.png". `path` as given
// when they cannot be related (one absolute, or `from`'s folder climbing
// out with "..").
std::string RelativePath(const std::string& path, const std::string& from);
// The folder a file lies in ("." for a bare name).
std::string FolderOf(const std::string& path);
// `dir` and `name` joined with one "/".
std::string Join(const std::string& dir, const std::string& name);

bool IsDirectory(const std::string& path);
// Whether `path` asks for a folder: it ends in a slash or a backslash, or
// is an existing folder.
bool NamesFolder(const std::string& path);
bool Exists(const std::string& path);
// True for a directory that holds at least one entry.
bool IsNonEmptyDirectory(const std::string& path);
// The names of the regular files in `dir` (not in its subdirectories), sorted.
base::Result<std::vector<std::string>> FilesIn(const std::string& dir);
// The names of the directories in `dir`, sorted.
base::Result<std::vector<std::string>> SubfoldersIn(const std::string& dir);
// Whether `path` is a whole PNG file: its signature at the start and the
// IEND chunk at the end, as a file cut short by an interrupted run is not.
bool IsCompletePng(const std::string& path);
// Removes the files of `dir` named by index with `ext`
// (exportdir::IndexOfFrameFile; not in its subdirectories); the first
// failure is returned.
base::Status RemoveFrameFiles(const std::string& dir, const char* ext);
// Creates `dir` and its missing parents; an existing directory is fine.
base::Status MakeDirectories(const std::string& dir);
// Creates the folder a file `path` goes into, when it names one.
base::Status MakeParentDirectories(const std::string& path);
// Creates or replaces the file `path` with `data`: written beside under a
// temporary name and put in its place once complete, so that a failure or
// an interrupt leaves an earlier file of that name exactly as it was (and a
// link of that name is replaced, never written through). `durable`: on disk
// before it takes the name (for libraries, which are costly to lose).
base::Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, bool durable = false);
inline base::Status WriteWholeFile(const std::string& path, const std::string& text) {
  return WriteWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The lock every writer of libraries or export folders takes on the folder
// it writes into (fs::FolderLock), so that two runs never write there at
// once: the second is refused. Its error is the problem to say; `*status`
// the exit status: 2 (kExitUsage) when another run holds the lock or its
// file is not a regular file, 1 when the lock file cannot be made. Once it
// holds the lock, it finishes what a killed run left in the folder: pairs
// put in place halfway (fs::RecoverPairs), then the temporaries of runs no
// longer running (fs::RemoveLeftovers).
base::Result<fs::FolderLock> LockFolder(const std::string& dir, int* status);
// The same removal of the temporaries of runs no longer running
// (fs::RemoveLeftovers) in a folder inside a locked one.
void RemoveLeftovers(const std::string& dir);

// "-o -": the one file a command writes goes to standard output.
bool StdoutIsTerminal();
// Writes `data` to standard output, all of it, or the reason it could not.
base::Status WriteStandardOutput(const uint8_t* data, size_t size);

}  // namespace spritekit
