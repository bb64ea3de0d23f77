// Names stored back to back in one constant text with a table of offsets, so
// that a name table costs one allocation-free blob plus a few bytes per name
// instead of one pointer and one literal per name. Built at compile time from
// a list of names, which keeps the offsets from drifting out of step with the
// text when a name is edited.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace game::enums::detail {

template <size_t N>
constexpr size_t PackedSize(const std::array<std::string_view, N>& names) {
  size_t n = 0;
  for (std::string_view s : names) n += s.size();
  return n;
}

template <typename Offset, size_t Size, size_t N>
struct PackedNames {
  static_assert(Size <= std::numeric_limits<Offset>::max(), "offset type too narrow for the text");

  std::array<char, Size> text{};
  // Entry i is where name i starts, entry i + 1 where it ends.
  std::array<Offset, N + 1> offsets{};

  static constexpr size_t count = N;

  // Name i; i must be below count.
  constexpr std::string_view operator[](size_t i) const {
    return std::string_view(text.data() + offsets[i], offsets[i + 1] - offsets[i]);
  }
};

// Packs names; Size must be PackedSize(names).
template <typename Offset, size_t Size, size_t N>
constexpr PackedNames<Offset, Size, N> Pack(const std::array<std::string_view, N>& names) {
  PackedNames<Offset, Size, N> p;
  size_t at = 0;
  for (size_t i = 0; i < N; ++i) {
    p.offsets[i] = static_cast<Offset>(at);
    for (char c : names[i]) p.text[at++] = c;  // overruns Size: not a constant expression
  }
  p.offsets[N] = static_cast<Offset>(at);
  if (at != Size) throw "Size is not the packed size of the names";  // compile-time error
  return p;
}

}  // namespace game::enums::detail
