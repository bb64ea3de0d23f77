// `spritekit anim LIB [--range A-B | --action NAME | --naming RULE | --preset
// NAME] [--layer LIB]... [--fps N] [--format apng|webp|gif] -o OUT`: the
// command of the animation job (lib/kit/animate.h).
#include <string>

#include "animation_options.h"
#include "choices.h"
#include "command.h"
#include "files.h"
#include "kit/animate.h"
#include "libraries.h"
#include "summary.h"

namespace spritekit {
namespace {

struct AnimCmdOptions {
  AnimOptions job;
  bool json = false;
};

int RunAnim(const AnimCmdOptions& c, const Global& g) {
  return RunWithSummary("anim", c.json, g, Json::object(), [&](Console& console, Json& result) {
    AnimOptions o = c.job;
    o.stdout_taken = c.json;
    o.stdout_is_terminal = StdoutIsTerminal();
    DiskOutput disk;
    JobResult r = Animate(o, console, disk);
    result.update(r.document);
    return r.status;
  });
}

}  // namespace

Command RegisterAnim(CLI::App& parent, const Global& global) {
  return MakeCommand<AnimCmdOptions>(
      parent, global, RunAnim, "anim",
      "Play frames on their common canvas as an animated PNG, WebP or GIF",
      [](CLI::App* cmd, AnimCmdOptions* c) {
        AnimOptions* o = &c->job;
        AddLibraryInput(*cmd, o->library);
        cmd->add_option("-o,--output", o->output,
                        "The animation, its extension the format (.png or .apng, .webp, .gif), or - for "
                        "standard output; with --action, --naming or --preset a folder DIR/ of one per direction")
            ->required()
            ->type_name("OUT");
        AddRateOption(*cmd, o->rate, "Frames per second (default 10; with --action the frame table's interval)");
        cmd->add_option("--format", o->format,
                        "apng (default), webp or gif, for -o - and folders; a file's name gives its own")
            ->check(OneOf({"apng", "webp", "gif"}))
            ->type_name("FORMAT");
        cmd->add_option("--alpha-threshold", o->alpha_threshold,
                        "GIF only: pixels of at least this alpha are opaque, the others transparent")
            ->capture_default_str()
            ->check(CLI::Range(1, 255).description(""))
            ->type_name("A");
        AddAnimationOptions(*cmd, o->frames);
        AddJsonFlag(*cmd, c->json);
      });
}

}  // namespace spritekit
