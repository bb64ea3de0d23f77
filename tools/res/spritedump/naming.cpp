#include "naming.h"

#include "base/arith.h"
#include "base/console.h"
#include "base/format.h"

namespace spritedump {

base::Result<FrameSet> parseFrameNaming(const std::string& naming, int64_t count) {
  if (naming.empty()) return FrameSet{{}, 1, count};

  const base::Error bad{"参数错误: " + naming};
  const sequence::ParsedNaming parsed = sequence::ParseNaming(naming, count);
  if (!parsed.three_parts) base::Out("参数错误: " + naming + "\n");
  if (parsed.bad_number) return bad;
  const FrameSet& set = parsed.rule;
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
  if (rule == nullptr) return sequence::IndexFileName(index, format);
  // j >= 0 and Count != 0, so neither operation can trap (j is never INT64_MIN).
  const sequence::NamedPosition at = sequence::PositionOf(j, *rule);
  return base::Format("%05lld.%s.方向%lld.%02lld.%s", static_cast<long long>(index),
                      rule->Action.c_str(), static_cast<long long>(at.direction),
                      static_cast<long long>(at.frame), format.c_str());
}

}  // namespace spritedump
