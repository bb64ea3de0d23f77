#include "kit/paths.h"

#include "fs/fs.h"

namespace kit {

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) { return fs::JoinPath(dir, name); }

bool IsDirectory(const std::string& path) { return fs::Exists(path) && !fs::IsFile(path); }

namespace {

// The folders of a path, "." and empty ones left out ("./a//b/c.png" -> a, b).
std::vector<std::string> FoldersOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (i == path.size()) break;  // the file's own name
    std::string part = path.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = i + 1;
  }
  return parts;
}

bool IsAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

}  // namespace

std::string RelativePath(const std::string& path, const std::string& from) {
  if (IsAbsolute(path) != IsAbsolute(from)) return path;
  const std::vector<std::string> to = FoldersOf(path), at = FoldersOf(from);
  size_t common = 0;
  while (common < to.size() && common < at.size() && to[common] == at[common]) ++common;
  std::string out;
  for (size_t i = common; i < at.size(); ++i) {
    if (at[i] == "..") return path;
    out += "../";
  }
  for (size_t i = common; i < to.size(); ++i) out += to[i] + "/";
  return out + BaseName(path);
}

base::Result<std::vector<std::string>> FilesIn(const std::string& dir) {
  auto names = fs::ListDirectory(dir);
  if (!names.ok()) return names.error();
  std::vector<std::string> files;
  for (const std::string& n : names.value())
    if (fs::IsFile(fs::JoinPath(dir, n))) files.push_back(n);
  return files;
}

base::Result<std::vector<std::string>> SubfoldersIn(const std::string& dir) {
  auto names = fs::ListDirectory(dir);
  if (!names.ok()) return names.error();
  std::vector<std::string> dirs;
  for (const std::string& n : names.value())
    if (IsDirectory(fs::JoinPath(dir, n))) dirs.push_back(n);
  return dirs;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace kit
