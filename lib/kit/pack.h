// The pack job (`spritekit pack`): the way back into the game. A folder as
// the export job writes it (frame PNGs and frames.json, or frame PNGs with
// placements files) becomes a library in the format the output's extension
// names: every index in its place, frames without a picture as empty
// records (absent ones absent, where the format says so), each frame's
// pixels from its PNG, and of the library exported what the format keeps
// (a Crystal version and frame table, a WZL frame's colour mode and
// compression, the headers, a WIL palette).
#pragma once

#include <string>

#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "kit/write.h"

namespace kit {

struct PackOptions {
  std::string input;   // the folder, read from the disk
  std::string output;  // the library to write (a name CheckLibraryName accepts)
  int mode = 16;       // the colour mode of WZL frames that come without one
  ChoicesGiven choices;  // {"crystal-version": "2"}
  bool exact = false;  // refuse a library whose pixels would change
  bool force = false;  // replace a library already there
};

// Packs; the document holds "libraries": [WrittenJson of the library].
JobResult Pack(const PackOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
