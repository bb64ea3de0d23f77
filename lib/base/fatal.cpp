#include "base/fatal.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "base/format.h"

namespace base {
namespace {

// "bin(_ZN4base5RaiseE...+0x6d) [0x..]" -> "bin(base::Raise(...)+0x6d) [0x..]".
std::string Demangled(const char* frame) {
  std::string s = frame;
  const size_t open = s.find('(');
  const size_t plus = s.find('+', open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return s;
  int status = 0;
  std::unique_ptr<char, decltype(&free)> name(
      abi::__cxa_demangle(s.substr(open + 1, plus - open - 1).c_str(), nullptr, nullptr, &status), &free);
  if (status != 0 || !name) return s;
  return s.substr(0, open + 1) + name.get() + s.substr(plus);
}

}  // namespace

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
    out += symbols ? Demangled(symbols.get()[i]) : "?";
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
