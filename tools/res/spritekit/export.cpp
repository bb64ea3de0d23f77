// `spritekit export LIB|DIR... [-o OUT]`: the command of the export job
// (lib/kit/export.h), and the export of what is dropped onto the program.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "choices.h"
#include "command.h"
#include "files.h"
#include "fs/fs.h"
#include "kit/export.h"
#include "libraries.h"
#include "progress.h"
#include "select.h"
#include "summary.h"

namespace spritekit {
namespace {

// The command's options: the job's, as the line gives them.
struct ExportCmdOptions {
  kit::ExportOptions job;
  std::string compression = "default";
  bool json = false;
};

codec::Compression CompressionOf(const std::string& name) {
  if (name == "fast") return codec::Compression::kFast;
  if (name == "small") return codec::Compression::kSmall;
  return codec::Compression::kDefault;
}

int RunExport(const ExportCmdOptions& c, const Global& g) {
  kit::ExportOptions o = c.job;
  o.compression = CompressionOf(c.compression);
  o.action_name = ActionName;
  return RunWithSummary("export", c.json, g, Json::object(), [&](Console& console, Json& result) {
    kit::DiskOutput disk;
    kit::JobResult r = kit::Export(o, console, disk);
    result.update(r.document);
    return r.status;
  });
}
}  // namespace

int ExportDropped(const std::vector<std::string>& paths, const Global& g) {
  int status = kExitOk;
  std::set<std::string> done;
  for (const std::string& path : paths) {
    // Beside what was dropped: a library into <name>_export, a folder of
    // them into <folder>_export with a folder per library.
    ExportCmdOptions c;
    kit::ExportOptions& o = c.job;
    o.inputs = {path};
    o.output_is_library = !IsDirectory(path);
    std::string name = o.output_is_library ? FolderName(path) : BaseName(path);
    if (o.output_is_library) name = name.substr(0, name.rfind('.'));
    std::string at = path;  // the folder it is in, with its separator
    while (!at.empty() && fs::IsSeparator(at.back())) at.pop_back();
    while (!at.empty() && !fs::IsSeparator(at.back()) && at.size() > fs::VolumeNameLength(at)) at.pop_back();
    o.output = at + name + "_export";
    // Both files of a pair dropped together are one library.
    if (!done.insert(o.output).second) continue;
    // Dropped again, it is exported anew.
    o.force = true;
    base::Err("spritekit: exporting " + path + " into " + o.output + "\n");
    status = std::max(status, RunExport(c, g));
  }
  return status;
}

Command RegisterExport(CLI::App& parent, const Global& global) {
  return MakeCommand<ExportCmdOptions>(
      parent, global, RunExport, "export",
      "Write every frame as a true-colour PNG, with frames.json, into OUT/<library>/",
      [](CLI::App* cmd, ExportCmdOptions* c) {
        kit::ExportOptions* o = &c->job;
        AddLibraryInputs(*cmd, o->inputs);
        cmd->add_option("-o,--output", o->output, "Folder that receives one folder per library")
            ->capture_default_str()
            ->check(NotStandardOutput("a folder of files"))
            ->type_name("OUT");
        CLI::Option* force = cmd->add_flag("--force", o->force, "Write into library folders that are not empty");
        cmd->add_flag("--skip-existing", o->skip_existing,
                      "Keep frame files that are already there and write only the missing ones")
            ->excludes(force);
        cmd->add_flag("--placements", o->placements,
                      "Also write Placements/NNNNN.txt per frame: offset X on line 1, Y on line 2");
        cmd->add_option("--compression", c->compression,
                        "fast, default or small (the smallest files, about 10 times the CPU time)")
            ->check(OneOf({"fast", "default", "small"}))
            ->capture_default_str()
            ->type_name("LEVEL");
        AddRangeOption(*cmd, o->select);
        AddJsonFlag(*cmd, c->json);
      });
}

}  // namespace spritekit
