// `spritekit diff A B`: the command of the diff job (lib/kit/diff.h). The
// table of differences and the summary line go to standard output (with
// --json the document instead); the exit status is cmp's and diff's: 0
// equal, 1 different, 2 trouble.
#include <string>

#include "base/console.h"
#include "command.h"
#include "kit/diff.h"
#include "kit/paths.h"
#include "libraries.h"
#include "progress.h"
#include "select.h"
#include "summary.h"

namespace spritekit {
namespace {

struct DiffCmdOptions {
  kit::DiffOptions job;
  bool json = false;
};

int RunDiff(const DiffCmdOptions& c, const Global& g) {
  return RunWithSummary("diff", c.json, g, Json::object(), [&](Console& console, Json& result) {
    kit::DiskOutput disk;
    kit::JobResult r = kit::Diff(c.job, console, disk);
    const bool compared = r.document.contains("equal");
    result.update(r.document);
    if (!c.json && compared) {
      base::Out(kit::DiffTable(r.document) + kit::DiffSummary(r.document));
    }
    return r.status;
  });
}

// A library named on the line: a file, not standard input nor a folder.
void AddSide(CLI::App& cmd, const char* name, std::string& path, const std::string& about) {
  cmd.add_option(name, path, about)
      ->required()
      ->type_name("LIB")
      ->check(CLI::Validator(
          [](std::string& s) -> std::string {
            if (s == "-") return "a library cannot come from standard input (a library is a file, or a pair of them): name it";
            if (kit::IsDirectory(s)) return "diff compares two library files, not folders";
            return {};
          },
          "", "library"));
}

}  // namespace

Command RegisterDiff(CLI::App& parent, const Global& global) {
  return MakeCommand<DiffCmdOptions>(
      parent, global, RunDiff, "diff",
      "Compare two libraries frame by frame (any formats): exit 0 equal, 1 different, 2 trouble",
      [](CLI::App* cmd, DiffCmdOptions* c) {
        kit::DiffOptions* o = &c->job;
        AddSide(*cmd, "A", o->a, "The first library (" + FileNames("/") + ")");
        AddSide(*cmd, "B", o->b, "The second library");
        AddRangeOption(*cmd, o->select);
        cmd->add_option("--images", o->images,
                        "Write DIR/NNNNN.png per differing frame: A, B and their difference side by side")
            ->check(NotStandardOutput("a folder of files"))
            ->type_name("DIR");
        cmd->add_flag("--storage", o->storage,
                      "Frames stored differently (colour mode, compression, stored bytes) differ even with equal pixels");
        cmd->add_flag("--json", c->json, "Print the comparison as JSON on standard output instead of the table");
      });
}

}  // namespace spritekit
