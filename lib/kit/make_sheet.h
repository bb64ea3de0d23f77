// The sheet job (`spritekit sheet`): frames packed onto RGBA pages and
// described in one of the sheet data formats (lib/sheet) for engines
// (docs/spritekit-sheet.md).
#pragma once

#include <cstdint>
#include <string>

#include "kit/animations.h"
#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"

namespace kit {

struct SheetOptions {
  std::string library;
  std::string output;
  std::string data;  // the document; empty: the page's name with the format's extension
  std::string format = "json-hash";  // a name of sheet::DataFormats()
  // Standard output is the caller's (spritekit's --json): --data - is refused.
  bool stdout_taken = false;
  int64_t max_size = 4096;
  int64_t padding = 0;
  int64_t border = 0;
  int64_t extrude = 0;
  int64_t scale = 1;
  bool no_trim = false;
  bool no_merge = false;
  bool power_of_two = false;
  RateOption rate;
  AnimationOptions frames;
};

// Makes the sheet; the document holds "pages" and "documents" (each file
// and its size), "format", "frames", "distinct", "fill" and "bytes".
JobResult MakeSheet(const SheetOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
