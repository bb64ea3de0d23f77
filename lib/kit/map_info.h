// The job of `spritekit map info`: what each map holds, without drawing it:
// its layout and size, per layer the libraries it draws on (the cells that
// use each and the largest number they give it), its doors, animated
// objects and lights (docs/spritekit-map.md).
#pragma once

#include <string>
#include <vector>

#include "kit/job.h"
#include "kit/report.h"
#include "maps/map.h"

namespace kit {

struct MapInfoOptions {
  std::vector<std::string> inputs;  // map files
  maps::Limits limits;
};

// A map file read whole, refused unread when it is larger than a map at
// the limit can be; the error's text begins with the path.
base::Result<maps::Map> ReadMapFile(const std::string& path, const maps::Limits& limits);

// The entry of the document's "maps" for a map read from `path`.
Json DescribeMap(const std::string& path, const maps::Map& map);

// The text `map info` prints for one entry of the document's "maps".
std::string MapInfoText(const Json& map);

// Describes each map; the document holds "maps", one entry per input in
// order (an unreadable one: its path and "error"). It writes nothing. A map
// that cannot be read, or whose header is damaged (read as far as it fits),
// is a problem and makes the status kDamaged.
JobResult MapInfo(const MapInfoOptions& o, Reporter& reporter);

}  // namespace kit
