// The tests of opening by name see a library as the built-in table opens it,
// with its format as an enumeration to compare and its kind as users see it.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "formats/formats.h"

namespace formats {

enum class Format { kCrystal, kWzl, kWil };

struct Library {
  Format format;
  std::string kind, path, index_path;
  std::unique_ptr<library::LibFile> lib;
};

inline base::Result<Library> OpenLibrary(const std::string& path) {
  auto r = library::Open(path, Builtin());
  if (!r.ok()) return base::Error{r.error().text};
  library::Opened& o = r.value();
  const Format f = o.format->name == "crystal" ? Format::kCrystal
                   : o.format->name == "wzl"   ? Format::kWzl
                                               : Format::kWil;
  return Library{f, o.lib->Kind(), o.path, o.index_path, std::move(o.lib)};
}

}  // namespace formats
