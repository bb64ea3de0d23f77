// The frames `sheet` and `anim` work on, grouped into animations: a range
// of indexes (--range), an action of the version-3 frame table (--action),
// the naming rule (--naming ACTION:DIRECTIONS:FRAMES[:BLOCK], over the
// range), or a preset of a real library's layout (--preset NAME[:FIRST]);
// each drawn alone or with layers of other libraries over it (--layer).
// Only frames with pixels (present, width and height at least 1) take part,
// and placeholders (1x1 and 4x1 frames, whatever their pixel) only where
// asked for (--placeholders) or where a sheet holds a plain range frame by
// frame, as `export` writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "compose/compose.h"
#include "describe/describe.h"
#include "kit/counts.h"
#include "kit/report.h"
#include "kit/select.h"
#include "library/open.h"
#include "sheet/sheet.h"

namespace kit {

struct AnimFrame {
  int64_t index = 0;
  std::string name;  // "00012.png", or by the naming rule "walk_0_05.png"
};

struct Animation {
  std::string name;          // empty for a plain range; "ActionWalking_0"; "walk_0"
  std::vector<AnimFrame> frames;
  int64_t interval_ms = 0;   // from the frame table; 0 when it gives none
  // The action and direction it is of ("walk", 3), where the frames are
  // grouped (empty and -1 for a plain range).
  std::string action;
  int64_t direction = -1;
};

// The naming rule with a block size: DIRECTIONS directions of FRAMES
// frames, each direction a block of BLOCK entries (BLOCK >= FRAMES; the
// entries past FRAMES are left out; BLOCK is FRAMES when not given).
struct BlockNaming {
  std::string action;
  int64_t directions = 0, frames = 0, block = 0;
};
// Reads ACTION:DIRECTIONS:FRAMES[:BLOCK] (numbers as spritedump reads
// them); the reason it is not one, or empty.
std::string ParseBlockNaming(const std::string& text, BlockNaming& out);

// A layout found in real libraries: actions, each a block naming rule
// starting at an entry counted from the preset's first index.
struct PresetAction {
  const char* name;
  int64_t start, directions, frames, block;
};
struct Preset {
  const char* name;
  const char* about;
  int64_t span;  // entries one character or monster takes
  std::vector<PresetAction> actions;
};
const std::vector<Preset>& Presets();
// Reads NAME[:FIRST] of a preset; the reason it is not one, or empty.
std::string ParsePreset(const std::string& text, const Preset*& preset, int64_t& first);

// A library drawn over the frames (--layer LIB[:SHIFT]): its frame
// index + SHIFT goes with frame index of the main library.
struct LayerOption {
  std::string path;
  int64_t shift = 0;
};
// Reads LIB or LIB:SHIFT (SHIFT a whole number, signed); the reason it is
// not one, or empty.
std::string ParseLayer(const std::string& text, LayerOption& out);

struct AnimationOptions {
  FrameSelection select;
  std::string action;
  std::string naming;
  std::string preset;
  std::vector<std::string> layers;
  bool placeholders = false;
  // The names --action is matched against, as info lists them.
  describe::ActionNamer action_name;

  // Whether the frames are grouped into named animations.
  bool Grouped() const { return !action.empty() || !naming.empty() || !preset.empty(); }

  // The animations of `lib`, in order; frames without pixels are left out
  // (an animation left with none is dropped), and so are placeholders
  // unless `keep_placeholders`. `has_pixels`, when given, says instead
  // whether a frame index takes part (layers decide that together). An
  // unknown action, or a naming rule whose directions the range overruns,
  // is an error saying so.
  base::Result<std::vector<Animation>> Resolve(const library::Opened& lib, bool keep_placeholders,
                                               const std::function<bool(int64_t)>& has_pixels = {}) const;
};

// A frame as `sheet` and `anim` draw it, and the pieces it is drawn from.
using compose::DrawnFrame;
using compose::Piece;

// The frames compose::DecodeInOrder leaves out, each reported with its
// library's name, its index and the reason.
class FrameProblems final : public compose::Reporter {
 public:
  explicit FrameProblems(kit::Reporter& reporter) : reporter_(reporter) {}
  void LeftOut(size_t k, const Piece& piece, const std::string& reason) override;

 private:
  kit::Reporter& reporter_;
};

// A library opened, its layers opened, and its animations resolved, for
// `sheet` and `anim`.
struct OpenedAnimations {
  library::Opened lib;
  std::vector<library::Opened> layers;
  std::vector<int64_t> shifts;  // per layer
  std::vector<Animation> animations;
  bool keep_placeholders = false;

  // Frame `index` of the main library with what its layers add: the pieces
  // with pixels, the frame spanning them all. No pieces when none has pixels.
  DrawnFrame Drawn(int64_t index) const;
};
// Opens `path` and its layers and resolves `options` in them (placeholders
// kept when the options ask or `keep_placeholders`). Fails, after reporting
// why, with the exit status to end with: a library that
// cannot be read, an unknown action, a rule the range overruns, or no frame
// with pixels (`what` says for what: "to put on a sheet").
base::Result<OpenedAnimations> OpenAnimations(const std::string& path, const AnimationOptions& options,
                                              bool keep_placeholders, const char* what, Reporter& reporter,
                                              int& status);

// The frame table's animations for one action: for each direction d from 0
// to 7, the frames Start + d * (Count + Skip) + k, k < Count, as the game
// steps through them, those from 0 to total - 1 only. Exposed for tests.
std::vector<Animation> ActionAnimations(const std::string& name, int64_t start, int64_t count,
                                        int64_t skip, int64_t interval, int64_t total);

// How long each frame of an animation shows: the frame table's interval
// (with --action, unless --fps is given), else one over the rate, exactly
// (6.5 frames a second: 2/13 s).
sheet::Delay DelayOf(const Animation& a, const std::string& fps_text, bool fps_given);
// --fps (frames a second, 0.01 to 1000, default 10), for `sheet` and `anim`.
struct RateOption {
  std::string text = "10";
  bool given = false;
};

}  // namespace kit
