// Minimal UTF-8 decoding with Go's rules: an invalid or truncated sequence
// decodes as U+FFFD with a width of one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  size_t width;  // 0 only for empty input
};

DecodedRune DecodeRune(std::string_view s);
DecodedRune DecodeLastRune(std::string_view s);
void AppendRune(std::string& out, char32_t r);

// Unicode White_Space, as Go's unicode.IsSpace.
inline bool IsSpace(char32_t r) {
  if (r <= 0xFF) return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xA0;
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
         r == 0x202F || r == 0x205F || r == 0x3000;
}

}  // namespace base
