#include "base/fatal.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "base/format.h"

namespace base {

Fatal::Fatal(std::string message) : message_(std::move(message)) {
  depth_ = backtrace(frames_, static_cast<int>(std::size(frames_)));
}

std::string Fatal::StackTrace() const {
  std::string out;
  if (depth_ <= 0) return out;
  std::unique_ptr<char*, decltype(&free)> symbols(backtrace_symbols(frames_, depth_), &free);
  // Frame 0 is the constructor itself.
  for (int i = 1; i < depth_; ++i) {
    out += "\t";
    out += symbols ? symbols.get()[i] : "?";
    out += "\n";
  }
  return out;
}

void Raise(std::string message) { throw Fatal(std::move(message)); }

void RaiseBounds(long long start, long long end, long long length) {
  throw Fatal(Format("runtime error: slice bounds out of range [%lld:%lld] with length %lld", start,
                     end, length));
}

void RaiseDivideByZero() { throw Fatal("runtime error: integer divide by zero"); }

}  // namespace base
