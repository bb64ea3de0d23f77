// The job of `spritekit map render`: a map drawn as the game draws it, from
// the tile libraries found in a folder, as one PNG (docs/spritekit-map.md).
#pragma once

#include <string>

#include "codec/encode.h"
#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "library/limits.h"
#include "maps/map.h"

namespace kit {

struct MapRenderOptions {
  std::string map;     // the map file
  std::string libs;    // the folder of its libraries (Tiles, SmTiles, Objects...)
  std::string output;  // the PNG
  bool layers[3] = {true, true, true};  // back, middle, front
  // The cells drawn: from (x, y), w x h of them; w = 0: the whole map.
  struct Region {
    int64_t x = 0, y = 0, w = 0, h = 0;
  } region;
  maps::Limits limits;
  // Its canvas_pixels bound the picture (it is made whole before it is
  // written).
  library::Limits picture;
  codec::Compression compression = codec::Compression::kDefault;
};

// Draws: every back tile (on the cells whose x and y are both even, over
// 2 x 2 cells), every middle tile, then the front objects row by row from
// the top, each with its bottom on its cell's bottom; what lies past the
// picture's edges is cut. The libraries are found in `libs` by the stem of
// their names in any case, in any format of the table. A missing library,
// a number past a library's end and a frame that does not decode are
// skipped, counted and said (status kDamaged), never the end of the run.
// With a region, the picture is that part of the map's, pixel for pixel
// (pictures of cells outside it that reach into it included). The document
// holds the map, the picture's path and size, and the counts.
JobResult MapRender(const MapRenderOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
