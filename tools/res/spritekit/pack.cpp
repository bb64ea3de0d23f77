// `spritekit pack DIR -o OUT`: the command of the pack job (lib/kit/pack.h),
// the way back into the game: a folder that `export` wrote becomes a library.
#include <string>

#include "command.h"
#include "kit/pack.h"
#include "libraries.h"
#include "progress.h"
#include "summary.h"
#include "write.h"

namespace spritekit {
namespace {

// The command's options: the job's, as the line gives them.
struct PackCmdOptions {
  kit::PackOptions job;
  bool json = false;
};

int RunPack(const PackCmdOptions& c, const Global& g) {
  return RunJobOnDisk("pack", c.json, g, {{"libraries", Json::array()}},
                      [&](Console& console, kit::Output& disk) { return kit::Pack(c.job, console, disk); });
}

}  // namespace

Command RegisterPack(CLI::App& parent, const Global& global) {
  return MakeCommand<PackCmdOptions>(
      parent, global, RunPack, "pack",
      "Make a library (" + FileNames(" + ") + ") from a folder that 'export' wrote",
      [](CLI::App* cmd, PackCmdOptions* c) {
        kit::PackOptions* o = &c->job;
        cmd->add_option("folder", o->input, "The folder: frame PNGs with frames.json or placements files")
            ->required()
            ->check(ExistingPathCheck(/*folder=*/true))
            ->type_name("DIR");
        cmd->add_option("-o,--output", o->output, "The library to write; its extension names the format")
            ->required()
            ->check(LibraryNameCheck())
            ->type_name("OUT.lib|OUT.wzl|OUT.wil");
        AddWriteOptions(*cmd, o->mode, o->exact);
        AddWriterChoices(*cmd, o->choices);
        AddForceOption(*cmd, o->force);
        AddJsonFlag(*cmd, c->json);
      });
}

}  // namespace spritekit
