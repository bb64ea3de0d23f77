#include "sequence/naming.h"

#include <vector>

#include "base/format.h"
#include "flag/strconv.h"

namespace sequence {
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

ParsedNaming ParseNaming(const std::string& naming, int64_t count) {
  ParsedNaming p;
  p.rule.Count = count;
  const std::vector<std::string> parts = SplitColons(naming);
  p.three_parts = parts.size() == 3;
  p.rule.Action = std::string(base::TrimSpace(parts[0]));
  for (size_t k = 1; k < 3 && k < parts.size(); ++k) {
    auto v = flag::ParseInt(base::TrimSpace(parts[k]));
    if (!v.ok()) {
      p.bad_number = true;
      return p;
    }
    (k == 1 ? p.rule.Directions : p.rule.Count) = v.value;
  }
  return p;
}

std::string IndexFileName(int64_t index, const std::string& ext) {
  return base::Format("%05lld.%s", static_cast<long long>(index), ext.c_str());
}

}  // namespace sequence
