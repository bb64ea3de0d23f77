#include "kit/select.h"

#include <algorithm>
#include <charconv>

namespace kit {
namespace {

bool ParseIndex(std::string_view s, int64_t& v) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && v >= 0;
}

}  // namespace

std::optional<IndexRange> ParseRange(const std::string& text, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<IndexRange> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  const size_t dash = text.find('-');
  IndexRange r;
  if (!ParseIndex(std::string_view(text).substr(0, dash), r.first))
    return fail("the first frame must be a number of 0 or more, as in 12-40");
  if (dash == std::string::npos) {
    r.last = r.first;
    return r;
  }
  const std::string_view tail = std::string_view(text).substr(dash + 1);
  if (!tail.empty() && !ParseIndex(tail, r.last))
    return fail("the last frame must be a number of 0 or more, as in 12-40");
  if (r.last < r.first) return fail("the last frame comes before the first");
  return r;
}

std::string FrameSelection::HoldsNone(const std::string& path, const library::LibFile& lib) const {
  if (range.empty() || !Indexes(lib).empty()) return {};
  const int64_t total = lib.GetTotal();
  if (total > 0)
    return path + ": --range " + range + " holds none of its frames (0 to " + std::to_string(total - 1) + ")";
  return path + ": --range " + range + " holds none of its frames (it has none)";
}

std::vector<int64_t> FrameSelection::Indexes(const library::LibFile& lib) const {
  const int64_t total = lib.GetTotal();
  IndexRange r;
  if (!range.empty()) r = ParseRange(range).value_or(IndexRange{0, -1});
  std::vector<int64_t> out;
  const int64_t last = std::min(r.last, total - 1);
  if (last >= r.first) out.reserve(static_cast<size_t>(last - r.first + 1));
  for (int64_t i = r.first; i <= last; ++i) out.push_back(i);
  return out;
}

}  // namespace kit
