#include "base/format.h"

#include <cstdarg>
#include <cstdio>

#include "base/utf8.h"

namespace base {

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(ap2);
    return out;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n));
    vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return out;
}

std::string HexBytes(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    DecodedRune r = DecodeRune(s.substr(start));
    if (!IsSpace(r.rune)) break;
    start += r.width;
  }
  size_t end = s.size();
  while (end > start) {
    DecodedRune r = DecodeLastRune(s.substr(start, end - start));
    if (!IsSpace(r.rune)) break;
    end -= r.width;
  }
  return s.substr(start, end - start);
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0, field_start = 0;
  bool in_field = false;
  while (i < s.size()) {
    DecodedRune r = DecodeRune(s.substr(i));
    if (IsSpace(r.rune)) {
      if (in_field) out.emplace_back(s.substr(field_start, i - field_start));
      in_field = false;
    } else if (!in_field) {
      in_field = true;
      field_start = i;
    }
    i += r.width;
  }
  if (in_field) out.emplace_back(s.substr(field_start));
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace base
