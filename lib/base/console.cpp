#include "base/console.h"

#include <mutex>

#include "platform/platform.h"

namespace base {
namespace {

std::mutex g_mu;
thread_local ConsoleCapture* t_capture = nullptr;

void WriteAll(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mu);
  // A closed console is not worth dying for: errors are dropped.
  (void)platform::WriteAll(fd == 2 ? platform::StdErr() : platform::StdOut(), text.data(),
                               text.size());
}

}  // namespace

void Append(int fd, std::string_view text) {
  ConsoleCapture* c = t_capture;
  if (c == nullptr) {
    WriteAll(fd, text);
    return;
  }
  if (!c->lines_.empty() && c->lines_.back().first == fd) {
    c->lines_.back().second.append(text);
  } else {
    c->lines_.emplace_back(fd, std::string(text));
  }
}

ConsoleCapture::ConsoleCapture() : previous_(t_capture) { t_capture = this; }

ConsoleCapture::~ConsoleCapture() { t_capture = previous_; }

ConsoleLines ConsoleCapture::Take() {
  ConsoleLines out;
  out.swap(lines_);
  return out;
}

void Out(std::string_view text) { Append(1, text); }
void Err(std::string_view text) { Append(2, text); }

void Replay(const ConsoleLines& lines) {
  for (const auto& [fd, text] : lines) Append(fd == 2 ? 2 : 1, text);
}

}  // namespace base
