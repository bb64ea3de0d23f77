#include "files.h"

#include <cstring>

#include "fs/fs.h"

namespace spritekit {

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Join(const std::string& dir, const std::string& name) { return fs::JoinPath(dir, name); }

bool IsDirectory(const std::string& path) { return fs::Exists(path) && !fs::IsFile(path); }

bool Exists(const std::string& path) { return fs::Exists(path); }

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

base::Status MakeDirectories(const std::string& dir) { return fs::MkdirAll(dir); }

base::Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  auto f = fs::File::Create(path, 0666);
  if (!f.ok()) return f.error();
  return f.value().Write(data, size);
}

}  // namespace spritekit
