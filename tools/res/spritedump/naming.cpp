#include "naming.h"

#include <vector>

#include "base/arith.h"
#include "base/console.h"
#include "base/format.h"
#include "flag/strconv.h"

namespace spritedump {
namespace {

std::vector<std::string> SplitColons(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(':', start);
    if (p == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace

base::Result<FrameSet> parseFrameNaming(const std::string& naming, int64_t count) {
  FrameSet set;
  set.Count = count;
  if (naming.empty()) return set;

  const base::Error bad{"参数错误: " + naming};
  std::vector<std::string> parts = SplitColons(naming);
  if (parts.size() != 3) base::Out("参数错误: " + naming + "\n");
  set.Action = std::string(base::TrimSpace(parts[0]));
  if (parts.size() > 1) {
    auto v = flag::ParseInt(base::TrimSpace(parts[1]));
    if (!v.ok()) return bad;
    set.Directions = v.value;
  }
  if (parts.size() > 2) {
    auto v = flag::ParseInt(base::TrimSpace(parts[2]));
    if (!v.ok()) return bad;
    set.Count = v.value;
  }
  // Go-style wrapping multiplication: the product only feeds a warning.
  const int64_t product = base::WrapMul(set.Directions, set.Count);
  if (product != count)
    base::Out(base::Format("warning: %lld x %lld != %lld\n", static_cast<long long>(set.Directions),
                           static_cast<long long>(set.Count), static_cast<long long>(count)));
  // Every name divides by Count.
  if (set.Count == 0) return bad;
  return set;
}

std::string FrameFileName(int64_t index, int64_t j, const std::string& format,
                          const FrameSet* rule) {
  if (rule == nullptr) return base::Format("%05lld.%s", static_cast<long long>(index), format.c_str());
  // j >= 0 and Count != 0, so neither operation can trap (j is never INT64_MIN).
  const int64_t direction = j / rule->Count;
  const int64_t frame = j % rule->Count;
  return base::Format("%05lld.%s.方向%lld.%02lld.%s", static_cast<long long>(index),
                      rule->Action.c_str(), static_cast<long long>(direction),
                      static_cast<long long>(frame), format.c_str());
}

}  // namespace spritedump
