// Console output without buffering of our own: each call is written whole,
// so lines on standard output and standard error keep the order of writing.
// Safe to call from several threads; each call is one atomic write sequence.
#pragma once

#include <string_view>

namespace base {

void Out(std::string_view text);  // standard output
void Err(std::string_view text);  // standard error

}  // namespace base
