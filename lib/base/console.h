// Console output without buffering of our own: each call is written whole,
// so lines on standard output and standard error keep the order of writing.
// Safe to call from several threads; each call is one atomic write sequence.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

void Out(std::string_view text);  // standard output
void Err(std::string_view text);  // standard error

// Console text held back for later: (file descriptor 1 or 2, text), in the
// order written.
using ConsoleLines = std::vector<std::pair<int, std::string>>;

// While a ConsoleCapture lives, Out and Err calls made on the thread that
// created it are appended to it instead of being written, so work done on a
// worker thread can have its console lines written later, in the right
// place, by another thread. Captures nest: the innermost one collects, and
// destroying it makes the enclosing one (or the console) current again.
// Create and destroy it on the same thread; Take may be called from there.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // What has been captured so far, in order (consecutive pieces for the same
  // descriptor merged); the capture is empty afterwards and keeps collecting.
  ConsoleLines Take();

 private:
  friend void Append(int fd, std::string_view text);
  ConsoleCapture* previous_;
  ConsoleLines lines_;
};

// Writes captured text to the console (or to the calling thread's current
// capture), in order.
void Replay(const ConsoleLines& lines);

}  // namespace base
