// The libraries a viewer shows: found under the paths given at its start
// (kit::FindLibraries), opened once, and reached by their number in this
// list only, never by a name taken from a request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/counts.h"
#include "kit/report.h"
#include "library/open.h"

namespace view {

struct LibraryEntry {
  int64_t id = 0;            // its place in the list
  std::string name;          // the data file's name
  std::string path;          // as found under the paths given (shown, never taken back)
  std::string format;        // the format's name: "crystal", "wzl", "wil"
  kit::FrameCounts counts;
  int64_t bytes = 0;         // the data file and its index on disk
  library::Opened opened;
};

class Catalogue {
 public:
  Catalogue() = default;
  // The libraries under `inputs`; one that cannot be found or opened is
  // reported and left out, and sets `failed`.
  static Catalogue Build(const std::vector<std::string>& inputs, kit::Reporter& reporter, bool& failed);

  const std::vector<std::unique_ptr<LibraryEntry>>& entries() const { return entries_; }
  // The library numbered `id`; nullptr for no such number.
  const LibraryEntry* Find(int64_t id) const;

 private:
  std::vector<std::unique_ptr<LibraryEntry>> entries_;
};

}  // namespace view
