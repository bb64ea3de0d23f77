// The export job (`spritekit export`): every frame of every library as a
// true-colour PNG in OUT/<library file name>/ with frames.json, and on
// request a placements file per frame (docs/spritekit.md, "export").
#pragma once

#include <string>
#include <vector>

#include "codec/encode.h"
#include "describe/describe.h"
#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "kit/select.h"

namespace kit {

struct ExportOptions {
  std::vector<std::string> inputs;  // library files and folders of them
  std::string output = "out";
  bool force = false;          // write into library folders that are not empty
  bool skip_existing = false;  // keep whole frame files there, write the missing ones
  bool placements = false;     // Placements/NNNNN.txt per frame
  codec::Compression compression = codec::Compression::kDefault;
  // `output` is the one library's own folder, not the folder of library
  // folders (a library dropped onto the program).
  bool output_is_library = false;
  FrameSelection select;
  describe::ActionNamer action_name;  // the frame table's action names in frames.json
};

// The folder an input's export goes into, by its name: an index named
// names the folder after its data file ("98k.wzx" -> "98k.wzl").
std::string FolderName(const std::string& input);

// Exports; the document holds "libraries" (one entry per library: its
// folder, frames.json, whether complete, its counts) and "all" (the counts
// of the whole run).
JobResult Export(const ExportOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
