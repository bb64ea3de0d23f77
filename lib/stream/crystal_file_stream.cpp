#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "base/oserror.h"
#include "stream/stream.h"

namespace stream {
namespace {

// Prints the error on its own line of standard output and returns it marked
// as already reported.
base::Error PathError(const char* op, const std::string& path, int err) {
  base::Error e{base::PathErrorText(op, path, err), true};
  base::Out(e.text + "\n");
  return e;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

base::Result<std::unique_ptr<CrystalFileStream>> NewCrystalFileStream(const std::string& filepath,
                                                                      StreamMode mode) {
  Fd f{open(filepath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return PathError("open", filepath, errno);
  struct stat st;
  if (fstat(f.fd, &st) != 0) return PathError("stat", filepath, errno);
  // A directory opens but cannot be read.
  if (S_ISDIR(st.st_mode)) return PathError("read", filepath, EISDIR);
  const int64_t size = static_cast<int64_t>(st.st_size);
  uint8_t* buf = nullptr;
  base::ByteView view = base::ByteView::Allocate(static_cast<size_t>(size), &buf);
  int64_t got = 0;
  // One request for the whole buffer; the kernel may hand large files over in
  // pieces, so keep asking until the end of the file.
  for (;;) {
    ssize_t n = read(f.fd, buf + got, static_cast<size_t>(size - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", filepath, errno);
    }
    if (n == 0) break;
    got += n;
    if (got == size) break;  // a file that grows meanwhile is not read further
  }
  if (got != size)
    base::Raise(base::Format("读取长度异常，预期%lld, 实际%lld", static_cast<long long>(size),
                             static_cast<long long>(got)));
  return std::make_unique<CrystalFileStream>(std::move(view), mode, filepath);
}

}  // namespace stream
