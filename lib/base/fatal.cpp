#include "base/fatal.h"

#include <iterator>

#include "base/format.h"
#include "platform/platform.h"

namespace base {

Fatal::Fatal(std::string message) : message_(std::move(message)) {
  depth_ = platform::CaptureStack(frames_, static_cast<int>(std::size(frames_)));
}

// Frame 0 is the constructor itself.
std::string Fatal::StackTrace() const { return platform::DescribeStack(frames_, depth_); }

void Raise(std::string message) { throw Fatal(std::move(message)); }

std::string BoundsText(long long start, long long end, long long length) {
  return Format("runtime error: slice bounds out of range [%lld:%lld] with length %lld", start, end,
                length);
}

void RaiseBounds(long long start, long long end, long long length) {
  throw Fatal(BoundsText(start, end, length));
}

}  // namespace base
