// Go-compatible number, truth-word and quoting helpers (strconv semantics),
// shared by the option parser and by anything else that reads user integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace flag {

enum class NumError { kNone, kSyntax, kRange };

// Outcome of a numeric parse. As in Go, a range error still carries the
// clamped value (INT64_MAX or INT64_MIN) and a syntax error carries 0.
struct IntResult {
  int64_t value = 0;
  NumError err = NumError::kNone;
  bool ok() const { return err == NumError::kNone; }
  // "parse error" or "value out of range" (the option parser's wording); "" when ok.
  const char* reason() const;
};

struct BoolResult {
  bool value = false;
  bool valid = false;
  bool ok() const { return valid; }
};

// strconv.ParseInt(s, 0, 64): sign, then 0x/0o/0b/0 prefix or decimal, with
// Go's underscore rule.
IntResult ParseInt(std::string_view s);

// strconv.ParseBool: 1 t T TRUE true True / 0 f F FALSE false False.
BoolResult ParseBool(std::string_view s);

// strconv.Quote: a double-quoted Go string literal of s.
std::string Quote(std::string_view s);

// unicode.IsPrint: categories L, M, N, P, S, plus U+0020.
bool IsPrint(char32_t r);

}  // namespace flag
