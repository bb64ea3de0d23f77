#include "base/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace base {
namespace {

std::mutex g_mu;

void WriteAll(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mu);
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console is not worth dying for
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void Out(std::string_view text) { WriteAll(1, text); }
void Err(std::string_view text) { WriteAll(2, text); }

}  // namespace base
