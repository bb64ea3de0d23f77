#include "flag/strconv.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"

namespace flag {
namespace {

#include "flag/unicode_print_table.inc"

constexpr uint64_t kMaxUint64 = std::numeric_limits<uint64_t>::max();

// Go's lower(): folds ASCII letters; other bytes cannot land in 'a'..'z'.
constexpr unsigned char Lower(unsigned char c) { return c | ('x' - 'X'); }

// Go's underscoreOK: underscores only between digits, or between a base
// prefix and a digit. s is the text with its sign (if any).
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    unsigned char l = Lower(static_cast<unsigned char>(s[1]));
    if (l == 'b' || l == 'o' || l == 'x') {
      i = 2;
      saw = '0';  // the prefix counts as a digit for the separator rule
      hex = l == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// strconv.ParseUint(s, 0, 64). Like Go it reports overflow as soon as it
// happens, before looking at the remaining characters.
NumError ParseUint(std::string_view s, uint64_t* out) {
  *out = 0;
  if (s.empty()) return NumError::kSyntax;
  const std::string_view s0 = s;
  unsigned base = 10;
  if (s[0] == '0') {
    unsigned char l = s.size() >= 3 ? Lower(static_cast<unsigned char>(s[1])) : 0;
    if (l == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (l == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (l == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const uint64_t cutoff = kMaxUint64 / base + 1;  // smallest n with n*base overflowing
  bool underscores = false;
  uint64_t n = 0;
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return NumError::kSyntax;
    }
    if (d >= base) return NumError::kSyntax;
    if (n >= cutoff) {
      *out = kMaxUint64;
      return NumError::kRange;
    }
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) {
      *out = kMaxUint64;
      return NumError::kRange;
    }
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return NumError::kSyntax;
  *out = n;
  return NumError::kNone;
}

}  // namespace

const char* IntResult::reason() const {
  switch (err) {
    case NumError::kNone:
      return "";
    case NumError::kSyntax:
      return "parse error";
    case NumError::kRange:
      return "value out of range";
  }
  return "";
}

IntResult ParseInt(std::string_view s) {
  if (s.empty()) return {0, NumError::kSyntax};
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un;
  if (ParseUint(s, &un) == NumError::kSyntax) return {0, NumError::kSyntax};
  // A range error of the unsigned parse leaves un at the maximum, which the
  // checks below turn into the signed range error.
  constexpr uint64_t cutoff = uint64_t{1} << 63;
  if (!neg && un >= cutoff) return {std::numeric_limits<int64_t>::max(), NumError::kRange};
  if (neg && un > cutoff) return {std::numeric_limits<int64_t>::min(), NumError::kRange};
  if (neg) {
    // -2^63 has no positive counterpart; negate in unsigned arithmetic.
    return {static_cast<int64_t>(0 - un), NumError::kNone};
  }
  return {static_cast<int64_t>(un), NumError::kNone};
}

BoolResult ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True")
    return {true, true};
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return {false, true};
  return {false, false};
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0x10000) {
    auto it = std::upper_bound(std::begin(kPrint16), std::end(kPrint16), r,
                               [](char32_t v, const uint16_t(&range)[2]) { return v < range[0]; });
    return it != std::begin(kPrint16) && r <= (*(it - 1))[1];
  }
  auto it = std::upper_bound(std::begin(kPrint32), std::end(kPrint32), r,
                             [](char32_t v, const uint32_t(&range)[2]) { return v < range[0]; });
  return it != std::begin(kPrint32) && r <= (*(it - 1))[1];
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    const unsigned char b0 = static_cast<unsigned char>(s[0]);
    char32_t r = b0;
    size_t width = 1;
    if (b0 >= 0x80) {
      base::DecodedRune d = base::DecodeRune(s);
      r = d.rune;
      width = d.width;
    }
    s.remove_prefix(width);
    if (width == 1 && r == base::kRuneError) {  // an invalid byte, shown as itself
      out += "\\x";
      out += kHex[b0 >> 4];
      out += kHex[b0 & 0xF];
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (IsPrint(r)) {
      base::AppendRune(out, r);
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < ' ' || r == 0x7F) {
          out += "\\x";
          out += kHex[(r >> 4) & 0xF];
          out += kHex[r & 0xF];
        } else if (r < 0x10000) {
          // The decoder never yields surrogates or values past U+10FFFF, so
          // Go's invalid-rune branch cannot arise here.
          out += "\\u";
          for (int sh = 12; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 0xF];
        } else {
          out += "\\U";
          for (int sh = 28; sh >= 0; sh -= 4) out += kHex[(r >> sh) & 0xF];
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace flag
