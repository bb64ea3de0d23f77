// printf-style formatting into std::string, and Go-compatible text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::string Format(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));

// Go's %v of a truth value.
inline const char* BoolText(bool b) { return b ? "true" : "false"; }

// Lower-case hexadecimal of every byte of the text, two digits each, no separators.
std::string HexBytes(std::string_view s);

// Trims Unicode white space (Go's unicode.IsSpace) at both ends, as strings.TrimSpace.
std::string_view TrimSpace(std::string_view s);
// Splits at runs of Unicode white space, as strings.Fields.
std::vector<std::string> Fields(std::string_view s);
// ASCII lower-casing (A-Z only), other bytes unchanged.
std::string AsciiLower(std::string_view s);

}  // namespace base
