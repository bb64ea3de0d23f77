// How a subcommand plugs into the program: each lives in a file of its own
// and has a Register function that adds its CLI11 subcommand and options and
// returns what runs it once the whole command line has been parsed. Adding a
// subcommand is one line in commands.cpp.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs.h"
#include "kit/report.h"

namespace spritekit {

// Exit statuses of every subcommand.
inline constexpr int kExitOk = kit::kOk;            // nothing went wrong
inline constexpr int kExitDamaged = kit::kDamaged;  // some frame or library could not be read
inline constexpr int kExitUsage = kit::kUsage;      // a refused command line or output folder

// Options of the whole program, valid anywhere on the line.
struct Global {
  bool quiet = false;  // no progress bar and no summary; problems are still reported
};

struct Command {
  CLI::App* app = nullptr;    // the subcommand
  std::function<int()> run;   // runs it after parsing; returns the exit status
};

// What every Register function does: the subcommand `name`, whose options
// (declared by `declare` on the subcommand) are parsed into one `Options`
// object, which `run` receives once the whole line has been parsed.
template <class Options, class Declare>
Command MakeCommand(CLI::App& parent, const Global& global, int (*run)(const Options&, const Global&),
                    const char* name, const std::string& about, Declare declare) {
  auto options = std::make_shared<Options>();
  CLI::App* cmd = parent.add_subcommand(name, about);
  declare(cmd, options.get());
  return {cmd, [options, run, &global] { return run(*options, global); }};
}

// Adds one subcommand to `parent`. `global` outlives the run.
using Registrar = Command (*)(CLI::App& parent, const Global& global);

// Every subcommand of the program, in the order `spritekit help` lists them.
const std::vector<Registrar>& Registrars();

Command RegisterInfo(CLI::App& parent, const Global& global);
Command RegisterExport(CLI::App& parent, const Global& global);
Command RegisterSheet(CLI::App& parent, const Global& global);
Command RegisterAnim(CLI::App& parent, const Global& global);
Command RegisterPack(CLI::App& parent, const Global& global);
Command RegisterEdit(CLI::App& parent, const Global& global);
Command RegisterConvert(CLI::App& parent, const Global& global);
Command RegisterDiff(CLI::App& parent, const Global& global);
Command RegisterMap(CLI::App& parent, const Global& global);
Command RegisterView(CLI::App& parent, const Global& global);
// What `view` is, in the help of every build (one without the server says
// so when it is run).
inline constexpr char kViewAbout[] = "Show the libraries in the browser: lists, frame grids and frames, served on this machine";

// Exports each library or folder dropped onto the program beside itself,
// into <name>_export; the exit status of the worst.
int ExportDropped(const std::vector<std::string>& paths, const Global& global);

// The program: parses `argv` and runs the chosen subcommand.
int Main(int argc, char** argv);

}  // namespace spritekit
