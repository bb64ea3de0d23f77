// `spritekit convert IN... -o OUT`: the command of the convert job
// (lib/kit/convert.h).
#include <string>

#include "choices.h"
#include "command.h"
#include "kit/convert.h"
#include "libraries.h"
#include "progress.h"
#include "summary.h"
#include "write.h"

namespace spritekit {
namespace {

// The command's options: the job's, as the line gives them.
struct ConvertCmdOptions {
  kit::ConvertOptions job;
  bool json = false;
};

int RunConvert(const ConvertCmdOptions& c, const Global& g) {
  return RunJobOnDisk("convert", c.json, g, {{"libraries", Json::array()}},
                      [&](Console& console, kit::Output& disk) { return kit::Convert(c.job, console, disk); });
}

}  // namespace

Command RegisterConvert(CLI::App& parent, const Global& global) {
  return MakeCommand<ConvertCmdOptions>(
      parent, global, RunConvert, "convert",
      "Write libraries in another format (" + FileNames(" + ") + ") in one step",
      [](CLI::App* cmd, ConvertCmdOptions* c) {
        kit::ConvertOptions* o = &c->job;
        AddLibraryInputs(*cmd, o->inputs);
        cmd->add_option("-o,--output", o->output, "The library to write (its extension names the format), or a folder")
            ->required()
            ->check(NotStandardOutput("libraries, each a file or a pair of them"))
            ->type_name("OUT");
        cmd->add_option("--format", o->format, "The format of the libraries written into a folder")
            ->check(OneOf(WrittenExtensions()))
            ->type_name(Bars(WrittenExtensions()));
        AddWriteOptions(*cmd, o->mode, o->exact, /*chosen=*/true);
        AddWriterChoices(*cmd, o->choices);
        AddForceOption(*cmd, o->force);
        AddJsonFlag(*cmd, c->json);
      });
}

}  // namespace spritekit
