#include "base/oserror.h"

#include <cstring>

namespace base {

std::string PathErrorText(const char* op, const std::string& path, int err) {
  std::string reason = strerror(err);
  // "No such file or directory" -> "no such file or directory"; keep acronyms.
  if (reason.size() >= 2 && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return std::string(op) + " " + path + ": " + reason;
}

}  // namespace base
