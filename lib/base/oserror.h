// File-system error texts in the platform's wording: "open x.lib: no such
// file or directory" (operation, path, the system's reason in lower case).
#pragma once

#include <string>

namespace base {

std::string PathErrorText(const char* op, const std::string& path, int err);

}  // namespace base
