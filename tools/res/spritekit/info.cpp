// `spritekit info LIB...`: the command of the info job (lib/kit/info.h).
#include <string>
#include <vector>

#include "animation_options.h"
#include "command.h"
#include "kit/info.h"
#include "libraries.h"
#include "progress.h"

namespace spritekit {
namespace {

int RunInfo(const InfoOptions& given, const Global&) {
  InfoOptions o = given;
  o.action_name = ActionName;
  Console console(false);
  DiskOutput disk;
  return Info(o, console, disk).status;
}

}  // namespace

Command RegisterInfo(CLI::App& parent, const Global& global) {
  return MakeCommand<InfoOptions>(
      parent, global, RunInfo, "info",
      "Describe libraries frame by frame: sizes, offsets, colour modes, stored bytes",
      [](CLI::App* cmd, InfoOptions* o) {
        AddLibraryInputs(*cmd, o->inputs);
        CLI::Option* json = cmd->add_flag("--json", o->json, "Print one JSON document instead of tables");
        cmd->add_flag("--summary", o->summary,
                      "One line per library: format, frames (pictures, placeholders, empty, absent), largest frame, bytes")
            ->excludes(json);
        AddAnimationOptions(*cmd, o->layout, /*layers=*/false);
      });
}

}  // namespace spritekit
