// The info job (`spritekit info`): what each library holds, frame by
// frame, without decoding pixels, as a table or one JSON document written
// to the output's standard output ("-"); with a layout, where each action
// and direction lies (docs/spritekit-info.md).
#pragma once

#include <string>
#include <vector>

#include "describe/describe.h"
#include "kit/animations.h"
#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"

namespace kit {

struct InfoOptions {
  std::vector<std::string> inputs;  // library files and folders of them
  AnimationOptions layout;          // its selection is --range
  bool json = false;                // one JSON document instead of tables
  bool summary = false;             // one line per library
  describe::ActionNamer action_name;  // the frame table's action names
};

// The document is what --json prints: {"libraries": [...]}.
JobResult Info(const InfoOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
