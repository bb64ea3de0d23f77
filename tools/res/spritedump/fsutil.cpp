#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/oserror.h"

namespace spritedump {

base::Status MkdirAll(const std::string& path, unsigned perm) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return base::Error{base::PathErrorText("mkdir", path, ENOTDIR)};
  }
  // Make the parent first.
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  if (slash != std::string::npos && slash > 0) {
    size_t pend = slash;
    while (pend > 0 && path[pend - 1] == '/') --pend;
    if (pend > 0)
      if (base::Status err = MkdirAll(path.substr(0, pend), perm); !err.ok()) return err;
  }
  if (mkdir(path.c_str(), perm) != 0) {
    int err = errno;
    // Someone else may have made it meanwhile.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return base::Error{base::PathErrorText("mkdir", path, err)};
  }
  return std::nullopt;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view e = path.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
      continue;
    }
    parts.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(joined);
}

base::Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error{base::PathErrorText("open", path, errno)};
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return base::Error{base::PathErrorText("read", path, err)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

base::Result<OutputFile> OutputFile::Create(const std::string& path, int flags, unsigned perm) {
  int fd = open(path.c_str(), flags | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
  if (fd < 0) return base::Error{base::PathErrorText("open", path, errno)};
  OutputFile f;
  f.fd_ = fd;
  f.path_ = path;
  return f;
}

base::Status OutputFile::Write(const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t k = write(fd_, data + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      return base::Error{base::PathErrorText("write", path_, errno)};
    }
    done += static_cast<size_t>(k);
  }
  return std::nullopt;
}

}  // namespace spritedump
