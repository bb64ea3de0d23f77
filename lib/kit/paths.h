// Paths as the jobs write them: UTF-8 text, joined and split here; and the
// few questions a job asks of its inputs on disk.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace kit {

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

// Whether `path` is a folder on disk.
bool IsDirectory(const std::string& path);

// The names of the regular files in `dir` (not in its subdirectories), sorted.
base::Result<std::vector<std::string>> FilesIn(const std::string& dir);

// The names of the directories in `dir`, sorted.
base::Result<std::vector<std::string>> SubfoldersIn(const std::string& dir);

}  // namespace kit
