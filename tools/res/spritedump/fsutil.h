// The file-system operations of the export, worded in one place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace spritedump {

// Creates `path` and every missing parent with the given permission bits
// (reduced by the umask). An existing directory is fine.
base::Status MkdirAll(const std::string& path, unsigned perm = 0777);

// Lexical clean of a slash-separated path: "." elements dropped, ".."
// resolved against the element before it, doubled separators merged.
std::string CleanPath(std::string_view path);
// Joins the non-empty elements with "/" and cleans the result.
std::string JoinPath(std::string_view dir, std::string_view name);

// The whole content of a file.
base::Result<std::string> ReadWholeFile(const std::string& path);

// An open file that is closed when it goes out of scope.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(OutputFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  OutputFile& operator=(OutputFile&& o) noexcept;
  ~OutputFile();

  // Creates or truncates `path` with `flags` (O_WRONLY or O_RDWR) and the
  // permission bits for a new file.
  static base::Result<OutputFile> Create(const std::string& path, int flags, unsigned perm);
  base::Status Write(const uint8_t* data, size_t n);
  base::Status Write(const std::vector<uint8_t>& data) { return Write(data.data(), data.size()); }
  int fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace spritedump
