// `spritekit view` in a build without cpp-httplib (the Windows build): the
// command is there and says so.
#include "base/console.h"
#include "command.h"
#include "libraries.h"

namespace spritekit {

Command RegisterView(CLI::App& parent, const Global& global) {
  struct Options {
    std::vector<std::string> inputs;
  };
  return MakeCommand<Options>(
      parent, global,
      +[](const Options&, const Global&) {
        base::Err("spritekit: view: this build has no HTTP server (cpp-httplib); the Linux build has it\n");
        return kExitUsage;
      },
      "view", kViewAbout,
      [](CLI::App* cmd, Options* o) { AddLibraryInputs(*cmd, o->inputs); });
}

}  // namespace spritekit
