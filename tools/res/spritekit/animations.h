// The frames `sheet` and `anim` work on, grouped into animations: a range
// of indexes (--range), an action of the version-3 frame table (--action),
// or the naming rule (--naming ACTION:DIRECTIONS:FRAMES, over the range).
// Only frames with pixels (present, width and height at least 1) take part.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "library/open.h"
#include "progress.h"
#include "select.h"

namespace spritekit {

struct AnimFrame {
  int64_t index = 0;
  std::string name;  // "00012.png", or by the naming rule "walk_0_05.png"
};

struct Animation {
  std::string name;          // empty for a plain range; "ActionWalking_0"; "walk_0"
  std::vector<AnimFrame> frames;
  int64_t interval_ms = 0;   // from the frame table; 0 when it gives none
};

struct AnimationOptions {
  FrameSelection select;
  std::string action;
  std::string naming;

  // --range, --action NAME and --naming ACTION:DIRECTIONS:FRAMES; --action
  // excludes the other two.
  void AddOptions(CLI::App& cmd);

  // The animations of `lib`, in order; frames without pixels are left out
  // (an animation left with none is dropped). An unknown action is an
  // error listing the actions the library has, or saying it has none.
  base::Result<std::vector<Animation>> Resolve(const library::Opened& lib) const;
};

// A library opened and its animations resolved, for `sheet` and `anim`.
struct OpenedAnimations {
  library::Opened lib;
  std::vector<Animation> animations;
};
// Opens `path` and resolves `options` in it. Fails, after reporting why on
// the console, with the exit status to end with: a library that cannot be
// read, an unknown action, or no frame with pixels (`what` says for what:
// "to put on a sheet").
base::Result<OpenedAnimations> OpenAnimations(const std::string& path,
                                              const AnimationOptions& options, const char* what,
                                              Console& console, int& status);

// The frame table's animations for one action: for each direction d from 0
// to 7, the frames Start + d * (Count + Skip) + k, k < Count, as the game
// steps through them, those from 0 to total - 1 only. Exposed for tests.
std::vector<Animation> ActionAnimations(const std::string& name, int64_t start, int64_t count,
                                        int64_t skip, int64_t interval, int64_t total);

}  // namespace spritekit
