// The animation job (`spritekit anim`): frames on their common canvas as an
// animated PNG, WebP or GIF; with a layout one per direction into a folder
// (docs/spritekit-anim.md).
#pragma once

#include <string>

#include "kit/animations.h"
#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"

namespace kit {

struct AnimOptions {
  std::string library;
  std::string output;
  std::string format;  // apng, webp, gif; empty: from OUT's extension (apng for -o - and folders)
  // Standard output is the caller's (spritekit's --json), or a terminal:
  // -o - is refused.
  bool stdout_taken = false, stdout_is_terminal = false;
  RateOption rate;
  int alpha_threshold = 128;
  AnimationOptions frames;
};

// Makes the animations; the document holds "animations" (each file's
// format, frames, size, delay and bytes) and "files".
JobResult Animate(const AnimOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
