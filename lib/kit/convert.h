// The convert job (`spritekit convert`): any library into any format that
// is written, in one step: each frame decoded in true colour and stored as
// the target format stores it, as an export and a pack would, without the
// folder between them. A folder of libraries (or several) goes into a
// folder, one library each, in the format `format` names.
#pragma once

#include <string>
#include <vector>

#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "kit/write.h"
#include "library/open.h"

namespace kit {

struct ConvertOptions {
  std::vector<std::string> inputs;  // library files and folders of them
  std::string output;  // the library to write (its extension names the format), or a folder
  std::string format;  // lib, wzl, wil: the extension of the libraries written into a folder
  int mode = 0;        // 0: chosen frame by frame (WriterOptions::new_mode)
  ChoicesGiven choices;  // {"crystal-version": "2"}
  bool exact = false;  // refuse a library whose pixels would change
  bool force = false;  // replace libraries already there
};

// The write of `src` (opened from `in`, as messages name it) into `dest`:
// every frame decoded in true colour, stored as the destination's format
// stores it (kept as it was stored when the formats are the same), new
// frames in `mode` (0: the 8-bit mode for a frame indexed over a palette
// it holds exactly, else 16 bits, as library::WriterOptions::new_mode
// says), refused when a pixel would change and `exact`. It refers to
// `src`, which must outlive it.
WriteJob ConvertJob(const library::Opened& src, const Destination& dest, int mode, bool exact, const std::string& in);

// Converts; the document holds "libraries" (WrittenJson of each library
// written, with "from": its source). Refusals (names, formats, choices, a
// library there already without `force`) come before anything is written.
JobResult Convert(const ConvertOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
