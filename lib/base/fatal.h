// Fatal conditions: the one exception type of the program. Raised where a run
// cannot sensibly go on (a read past the end of a stream, undecodable pixels,
// an unsupported mode or format) and caught only at the top of main.
#pragma once

#include <exception>
#include <string>

namespace base {

class Fatal : public std::exception {
 public:
  // Captures the call stack of the raising point, printed in debug mode.
  explicit Fatal(std::string message);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  // The stack of the point where the condition was raised, one frame a line.
  std::string StackTrace() const;

 private:
  std::string message_;
  void* frames_[48];
  int depth_ = 0;
};

[[noreturn]] void Raise(std::string message);

// Runtime-error texts worded the way the platform words them, and their
// fatal conditions.
std::string BoundsText(long long start, long long end, long long length);
inline constexpr const char kDivideByZero[] = "runtime error: integer divide by zero";
[[noreturn]] void RaiseBounds(long long start, long long end, long long length);

}  // namespace base
