// `spritekit sheet LIB [--range A-B | --action NAME | --naming RULE |
// --preset NAME] [--layer LIB]... [--format FORMAT] -o OUT.png`: the
// command of the sheet job (lib/kit/make_sheet.h).
#include <string>
#include <vector>

#include "animation_options.h"
#include "base/format.h"
#include "choices.h"
#include "command.h"
#include "files.h"
#include "kit/make_sheet.h"
#include "libraries.h"
#include "sheet/data_formats.h"
#include "summary.h"

namespace spritekit {
namespace {

struct SheetCmdOptions {
  SheetOptions job;
  bool json = false;
};

int RunSheet(const SheetCmdOptions& c, const Global& g) {
  return RunWithSummary("sheet", c.json, g, Json::object(), [&](Console& console, Json& result) {
    DiskOutput disk;
    SheetOptions o = c.job;
    o.stdout_taken = c.json;
    JobResult r = MakeSheet(o, console, disk);
    result.update(r.document);
    return r.status;
  });
}

}  // namespace

Command RegisterSheet(CLI::App& parent, const Global& global) {
  return MakeCommand<SheetCmdOptions>(
      parent, global, RunSheet, "sheet",
      "Pack frames onto an RGBA sprite sheet described for engines (OUT.json, or the --format's document)",
      [](CLI::App* cmd, SheetCmdOptions* c) {
        SheetOptions* o = &c->job;
        AddLibraryInput(*cmd, o->library);
        cmd->add_option("-o,--output", o->output,
                        "The sheet's first page, ending in .png; further pages are OUT-1.png, OUT-2.png ..., or "
                        "with {n} in the name numbered there from 0 (walk-{n}.png)")
            ->required()
            ->check(CLI::Validator(
                [](std::string& s) -> std::string {
                  // The pages and their documents are named after a file name.
                  if (s.empty() || s.back() == '/' || s.back() == '\\' || IsDirectory(s))
                    return "-o names the sheet's file (OUT.png), not a folder";
                  return {};
                },
                "", "sheet file"))
            ->type_name("OUT.png");
        cmd->add_option("--data", o->data,
                        "The sheet's document (default: the page's name with the format's extension; {n} as in "
                        "-o for a document per page), or - for standard output")
            ->type_name("FILE");
        std::vector<std::string> names;
        std::string about = "The sheet's data format:";
        for (const sheet::DataFormat& f : sheet::DataFormats()) {
          names.emplace_back(f.name);
          about += base::Format(" %.*s (%.*s, %.*s);", static_cast<int>(f.name.size()), f.name.data(),
                                static_cast<int>(f.extension.size()), f.extension.data(),
                                static_cast<int>(f.title.size()), f.title.data());
        }
        about.pop_back();
        cmd->add_option("--format", o->format, about)
            ->capture_default_str()
            ->check(OneOf(names))
            ->type_name("FORMAT");
        cmd->add_option("--max-size", o->max_size, "Largest page width and height")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{1}, int64_t{1} << 16).description(""))
            ->type_name("N");
        cmd->add_option("--padding", o->padding, "Empty pixels between frames")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{256}).description(""))
            ->type_name("N");
        cmd->add_option("--border-padding", o->border, "Empty pixels between the frames and the page's edges")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{256}).description(""))
            ->type_name("N");
        cmd->add_option("--extrude", o->extrude,
                        "Repeat each stored part's edge pixels N pixels around it (against seams when "
                        "engines filter); the frame's rectangle stays the part itself")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{64}).description(""))
            ->type_name("N");
        cmd->add_option("--scale", o->scale,
                        "Draw every pixel as N x N (nearest neighbour, for pixel art); sizes and offsets "
                        "in the description are the scaled ones")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{1}, int64_t{16}).description(""))
            ->type_name("N");
        cmd->add_flag("--no-trim", o->no_trim, "Store every frame whole, margins included");
        cmd->add_flag("--no-merge-duplicates", o->no_merge,
                      "Give every frame a rectangle of its own, also when it is identical to another");
        cmd->add_flag("--power-of-two", o->power_of_two, "Page widths and heights are powers of two");
        AddRateOption(*cmd, o->rate,
                          "Frames per second of the animations, for formats with durations (default 10; "
                          "with --action the frame table's interval)");
        AddAnimationOptions(*cmd, o->frames);
        AddJsonFlag(*cmd, c->json);
      });
}

}  // namespace spritekit
