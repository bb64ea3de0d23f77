// `spritekit edit LIB ...`: the command of the edit job (lib/kit/edit.h),
// the everyday changes library editors make, in place.
#include "edit.h"

#include <string>

#include "command.h"
#include "files.h"
#include "libraries.h"
#include "progress.h"
#include "select.h"
#include "summary.h"
#include "write.h"

namespace spritekit {
namespace {

// The command's options: the job's, as the line gives them.
struct EditCmdOptions {
  kit::EditOptions job;
  bool json = false;
};

std::string CheckIndex(const std::string& s) { return ParseIndex(s) ? "" : "a frame is a number of 0 or more"; }
std::string CheckOffsets(const std::string& s) {
  return ParseOffsets(s) ? "" : "offsets are X,Y (whole numbers, as in -12,40)";
}

int RunEdit(const EditCmdOptions& c, const Global& g) {
  return RunJobOnDisk("edit", c.json, g, {{"libraries", Json::array()}},
                      [&](Console& console, kit::Output& disk) { return kit::Edit(c.job, console, disk); });
}

}  // namespace

Command RegisterEdit(CLI::App& parent, const Global& global) {
  return MakeCommand<EditCmdOptions>(
      parent, global, RunEdit, "edit",
      "Change a library in place: replace, append, insert, blank or place frames, or put in another's",
      [](CLI::App* cmd, EditCmdOptions* c) {
        kit::EditOptions* o = &c->job;
        AddLibraryInput(*cmd, o->library);
        const CLI::Validator index(CheckIndex, "", "frame");
        const CLI::Validator offsets(CheckOffsets, "", "offsets");
        cmd->add_option("--replace", o->replace, "Replace frame N with a PNG (its offsets stay unless --offset)")
            ->expected(2)
            ->type_name("N PNG");
        cmd->add_option("--append", o->append, "Add PNG files as new frames at the end")
            ->expected(1, -1)
            ->check(ExistingPathCheck(/*folder=*/false))
            ->type_name("PNG...");
        cmd->add_option("--insert", o->insert, "Insert --count blank frames at N; later frames move up")
            ->check(index)
            ->type_name("N");
        cmd->add_option("--count", o->count, "With --insert: how many blank frames (default 1)")->type_name("K");
        cmd->add_option("--delete", o->remove, "Blank frames A to B (their indexes stay: A-B, A, A-)")
            ->check(RangeCheck())
            ->type_name("A-B");
        cmd->add_option("--set-offset", o->set_offset, "Set frame N's drawing offsets")
            ->expected(2)
            ->type_name("N X,Y");
        cmd->add_option("--from", o->from, "Put frames of another library in (any format)")
            ->check(ExistingPathCheck(/*folder=*/false))
            ->type_name("OTHER");
        cmd->add_option("--range", o->range, "With --from: its frames A to B (default all)")
            ->check(RangeCheck())
            ->type_name("A-B");
        cmd->add_option("--at", o->at, "With --from: where the first goes (default the end); those there are replaced")
            ->check(index)
            ->type_name("N");
        cmd->add_option("--offset", o->offset, "With --replace or --append: the new frames' offsets")
            ->check(offsets)
            ->type_name("X,Y");
        AddWriteOptions(*cmd, o->mode, o->exact);
        AddJsonFlag(*cmd, c->json);
        // The two values of --replace and --set-offset are checked together.
        cmd->callback([o] {
          if (!o->replace.empty() && !ParseIndex(o->replace[0]))
            throw CLI::ValidationError("--replace", "N is a frame, a number of 0 or more: " + o->replace[0]);
          if (!o->replace.empty() && !Exists(o->replace[1]))
            throw CLI::ValidationError("--replace", "no file " + o->replace[1]);
          if (!o->set_offset.empty() && !ParseIndex(o->set_offset[0]))
            throw CLI::ValidationError("--set-offset", "N is a frame, a number of 0 or more: " + o->set_offset[0]);
          if (!o->set_offset.empty() && !ParseOffsets(o->set_offset[1]))
            throw CLI::ValidationError("--set-offset", "offsets are X,Y (whole numbers, as in -12,40): " +
                                                           o->set_offset[1]);
        });
      });
}

}  // namespace spritekit
