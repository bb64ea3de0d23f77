// The few file-system operations of spritekit, in one place: paths are
// UTF-8 text everywhere in the program and become platform paths only here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "fs/fs.h"
#include "jobs.h"
#include "kit/paths.h"

namespace spritekit {

// Whether `path` asks for a folder: it ends in a slash or a backslash, or
// is an existing folder.
bool NamesFolder(const std::string& path);
bool Exists(const std::string& path);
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

// "-o -": the one file a command writes goes to standard output.
bool StdoutIsTerminal();
// Writes `data` to standard output, all of it, or the reason it could not.
base::Status WriteStandardOutput(const uint8_t* data, size_t size);

}  // namespace spritekit
