#include "animation_options.h"

#include <cstdlib>

#include "select.h"

namespace spritekit {

void AddAnimationOptions(CLI::App& cmd, AnimationOptions& o, bool with_layers) {
  AddRangeOption(cmd, o.select);
  CLI::Option* range = cmd.get_option("--range");
  CLI::Option* act = cmd.add_option("--action", o.action,
                                    "The frames of one action of the library's frame table, one "
                                    "animation per direction (names as 'info' lists them, any case)")
                         ->type_name("NAME")
                         ->check(CLI::Validator(
                             [](std::string& s) { return s.empty() ? std::string("an action has a name") : std::string(); },
                             "", "action name"));
  CLI::Option* nam =
      cmd.add_option("--naming", o.naming,
                     "Name frames ACTION_DIRECTION_FRAME, one animation per direction, the directions "
                     "one after another over the range, each a block of BLOCK entries of which the "
                     "first FRAMES are frames (BLOCK: FRAMES when not given)")
          ->type_name("ACTION:DIRS:FRAMES[:BLOCK]")
          ->check(CLI::Validator(
              [](std::string& s) {
                BlockNaming n;
                return ParseBlockNaming(s, n);
              },
              "", "naming rule"));
  std::string presets, names;
  for (const Preset& p : Presets()) {
    presets += std::string("; ") + p.name + ": " + p.about;
    names += (names.empty() ? "" : ",") + std::string(p.name);
  }
  CLI::Option* pre =
      cmd.add_option("--preset", o.preset,
                     "The actions of a layout found in real libraries, from frame FIRST (default 0), one "
                     "animation per action and direction" + presets)
          ->type_name("NAME[:FIRST]")
          ->check(CLI::Validator(
              [](std::string& s) {
                const Preset* p = nullptr;
                int64_t first = 0;
                return ParsePreset(s, p, first);
              },
              // The names, as for the options of a few words (choices.h): completion offers them.
              "{" + names + "}", "preset"));
  if (with_layers)
    cmd.add_option("--layer", o.layers,
                 "A library drawn over the frames, in the order given, each frame at its own offsets; "
                 "its frame index+SHIFT goes with frame index (repeat for more layers)")
      ->type_name("LIB[:SHIFT]")
      // One library each time, so that it never takes the positional one.
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(
          [](std::string& s) {
            LayerOption l;
            return ParseLayer(s, l);
          },
          "", "layer"));
  cmd.add_flag("--placeholders", o.placeholders,
               "Keep placeholder frames (1x1 and 4x1) in animations and layers");
  o.action_name = ActionName;
  act->excludes(range)->excludes(nam)->excludes(pre);
  pre->excludes(range)->excludes(nam);
}

void AddRateOption(CLI::App& cmd, RateOption& rate, const char* about) {
  cmd.add_option("--fps", rate.text, about)
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            // Not a number (nan) passes a range test; it is no rate.
            char* end = nullptr;
            const double v = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || *end != '\0' || !(v >= 0.01 && v <= 1000.0))
              return "frames per second are a number from 0.01 to 1000";
            return {};
          },
          "", "frame rate"))
      ->type_name("N")
      ->each([&rate](const std::string&) { rate.given = true; });
}

}  // namespace spritekit
