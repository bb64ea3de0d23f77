#include "files.h"

#include <cstring>

#include "base/format.h"
#include "exportdir/exportdir.h"

#include "fs/fs.h"
#include "platform/platform.h"

namespace spritekit {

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

bool NamesFolder(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\' || IsDirectory(path));
}

bool Exists(const std::string& path) { return fs::Exists(path); }

bool StdoutIsTerminal() { return platform::IsTerminal(platform::StdOut()); }

base::Status WriteStandardOutput(const uint8_t* data, size_t size) {
  if (const int err = platform::WriteAll(platform::StdOut(), data, size); err != 0)
    return base::Error{"write standard output: " + platform::ErrorReason(err)};
  return std::nullopt;
}

bool IsNonEmptyDirectory(const std::string& path) {
  if (!IsDirectory(path)) return false;
  auto names = fs::ListDirectory(path);
  return names.ok() && !names.value().empty();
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

bool IsCompletePng(const std::string& path) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  auto bytes = fs::ReadFile(path);
  if (!bytes.ok()) return false;
  const base::ByteView& b = bytes.value();
  return b.size() >= sizeof kSignature + sizeof kEnd &&
         std::memcmp(b.data(), kSignature, sizeof kSignature) == 0 &&
         std::memcmp(b.data() + b.size() - sizeof kEnd, kEnd, sizeof kEnd) == 0;
}

base::Status RemoveFrameFiles(const std::string& dir, const char* ext) {
  auto names = FilesIn(dir);
  if (!names.ok()) return names.error();
  for (const std::string& n : names.value()) {
    if (!exportdir::IndexOfFrameFile(n, ext)) continue;
    if (base::Status st = fs::Remove(fs::JoinPath(dir, n)); !st.ok()) return st;
  }
  return {};
}

base::Status MakeDirectories(const std::string& dir) { return fs::MkdirAll(dir); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

base::Result<fs::FolderLock> LockFolder(const std::string& dir, int* status) {
  fs::FolderLock::Failure why = fs::FolderLock::Failure::kSystem;
  auto lock = fs::FolderLock::Take(dir, &why);
  // A refusal, as for an output that would be overwritten unasked.
  if (!lock.ok()) {
    *status = why == fs::FolderLock::Failure::kSystem ? 1 : 2;
    return lock;
  }
  // The folder is this run's alone now: what a killed run left is put right
  // (a pair put in place halfway finished, its temporaries removed).
  fs::RecoverPairs(dir);
  fs::RemoveLeftovers(dir);
  return lock;
}

void RemoveLeftovers(const std::string& dir) { fs::RemoveLeftovers(dir); }

base::Status MakeParentDirectories(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0) return {};
  return fs::MkdirAll(path.substr(0, slash));
}

base::Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, bool durable) {
  // Under a temporary name, put in place once whole: a failure or an
  // interrupt leaves whatever had that name as it was.
  auto f = fs::OutputFile::Create(path, 0666, fs::OutputFile::Mode::kReplace);
  if (!f.ok()) return f.error();
  if (base::Status st = f.value().Write(data, size); !st.ok()) return st;
  return f.value().Commit(durable);
}

}  // namespace spritekit
