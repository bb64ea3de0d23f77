// The command line: one CLI11 application with a subcommand per file, the
// `help` and `version` commands, and the refusal of a bad line before any
// work is done: one line in our words, with a guess at what was meant, and
// where the command's options are listed.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "buildinfo.h"
#include "choices.h"
#include "command.h"
#include "completion.h"
#include "files.h"
#include "fs/fs.h"
#include "placement.h"
#include "platform/platform.h"
#include "progress.h"

namespace spritekit {
namespace {

constexpr const char* kDescription =
    "Reads the sprite libraries of the game (Crystal .lib, WZL .wzl + .wzx, WIL .wil + .wix)\n"
    "and gives their frames as they are stored: true-colour PNG files with their drawing\n"
    "offsets, and a description of every frame.";

// The help of `cmd` as the user types it ("spritekit export ..."), whatever
// subcommand the parse selected.
std::string HelpOf(const CLI::App& app, const CLI::App* cmd) {
  const std::string name = cmd == &app ? "spritekit" : "spritekit " + cmd->get_name();
  return app.get_formatter()->make_help(cmd, name, CLI::AppFormatMode::Normal);
}

// The long (or only) names of a command's options and those of the program.
std::vector<std::string> OptionNames(const CLI::App& app, const CLI::App* cmd) {
  std::vector<std::string> names;
  for (const CLI::App* a : {cmd, &app})
    for (const CLI::Option* o : a->get_options()) {
      for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
      for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    }
  return names;
}

// What the user typed for a positional or an option, as its help shows it.
std::string Shown(const CLI::Option* o) {
  if (o == nullptr) return "";
  if (o->get_positional()) return o->get_type_name();
  std::string name = o->get_name(false, true);
  const size_t comma = name.find(',');
  return comma == std::string::npos ? name : name.substr(comma + 1);
}

// The one line that says what is wrong, in our words.
// A command's name on the line: "map info" for a command of a group.
std::string CommandName(const CLI::App& app, const CLI::App* cmd) {
  std::string name = cmd->get_name();
  for (const CLI::App* p = cmd->get_parent(); p != nullptr && p != &app; p = p->get_parent())
    name = p->get_name() + " " + name;
  return name;
}

std::string Words(const CLI::App& app, const CLI::App* cmd, const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string command = cmd == &app ? "spritekit" : CommandName(app, cmd);
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    // "The following argument was not expected: --rnage" (or several).
    std::string word = what.substr(what.rfind(' ') + 1);
    if (word.starts_with("-")) {
      const std::string near = Nearest(word.substr(0, word.find('=')), OptionNames(app, cmd));
      return command + " has no option " + word + (near.empty() ? "" : "; did you mean " + near + "?");
    }
    return command + " takes no more than that: " + word + " is one too many";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    // "libraries is required", "--output is required".
    for (const CLI::Option* o : cmd->get_options())
      if (o->get_required() && o->count() == 0) {
        if (o->get_positional()) return command + " needs " + Shown(o) + " (" + o->get_description() + ")";
        return command + " needs " + Shown(o) + " " + o->get_type_name() + " (" + o->get_description() + ")";
      }
    return command + ": " + what;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    for (const CLI::Option* o : cmd->get_options())
      if (what.rfind(o->get_name(), 0) == 0 || what.find(Shown(o)) != std::string::npos)
        return Shown(o) + " needs a value (" + o->get_type_name() + ")";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    // "Could not convert: --max-size = abc".
    const size_t eq = what.find(" = ");
    const size_t colon = what.find(": ");
    if (eq != std::string::npos && colon != std::string::npos)
      return what.substr(colon + 2, eq - colon - 2) + " takes a number, not " + what.substr(eq + 3);
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
    // "--force excludes --skip-existing".
    const size_t at = what.find(" excludes ");
    if (at != std::string::npos)
      return what.substr(0, at) + " and " + what.substr(at + 10) + " cannot be given together";
  }
  // A positional's own check says what is wrong without its name.
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr)
    for (const CLI::Option* o : cmd->get_options())
      if (o->get_positional() && what.rfind(o->get_name() + ": ", 0) == 0) return what.substr(o->get_name().size() + 2);
  // CLI11's ranges: "--max-size: Value abc not in range 1 to 65536".
  if (const size_t at = what.find(": Value "), in = what.find(" not in range "), to = what.rfind(" to ");
      at != std::string::npos && in != std::string::npos && to != std::string::npos && to > in)
    return what.substr(0, at) + " takes a number from " + what.substr(in + 14, to - in - 14) + " to " +
           what.substr(to + 4) + ", not " + what.substr(at + 8, in - at - 8);
  // Our validators word their own reasons ("--fps: frames per second ...").
  return what;
}

// A refused command line: one line saying why, one saying where to look.
int Refuse(CLI::App& app, const CLI::ParseError& e) {
  CLI::App* where = &app;
  while (!where->get_subcommands().empty()) where = where->get_subcommands().front();
  const std::string help = where == &app ? "spritekit --help" : "spritekit " + CommandName(app, where) + " --help";
  base::Err("spritekit: " + Words(app, where, e) + "\nsee '" + help + "'\n");
  return kExitUsage;
}

// The first word that is not an option, when it names no command.
std::string UnknownCommand(int argc, char** argv, const std::vector<std::string>& names) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (a.empty() || a[0] == '-') continue;
    if (std::find(names.begin(), names.end(), a) == names.end()) return a;
    break;
  }
  return "";
}

// What is said of a word that names no command: a guess, and the commands.
std::string UnknownCommandLine(const std::string& word, const std::vector<std::string>& names) {
  const std::string near = Nearest(word, names);
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return "unknown command '" + word + "'" + (near.empty() ? "" : "; did you mean '" + near + "'?") +
         "\nthe commands are: " + list;
}

// "spritekit 0.2.0 (commit 1a2b3c4d5e6f, 2026-12-25)", with "modified"
// when the build had changes that were not committed.
std::string VersionLine() {
  std::string line = std::string("spritekit ") + SPRITEDUMP_VERSION;
  std::string commit = SPRITEDUMP_VCS_HAVE_REVISION ? std::string(SPRITEDUMP_VCS_REVISION).substr(0, 12) : "";
  const std::string time = SPRITEDUMP_VCS_HAVE_TIME ? std::string(SPRITEDUMP_VCS_TIME).substr(0, 10) : "";
  if (!commit.empty()) {
    line += " (commit " + commit;
    if (SPRITEDUMP_VCS_HAVE_MODIFIED && std::string(SPRITEDUMP_VCS_MODIFIED) == "true") line += ", modified";
    if (!time.empty()) line += ", " + time;
    line += ")";
  }
  return line + "\n";
}

int Run(int argc, char** argv) {
  CLI::App app{kDescription, "spritekit"};
  app.set_help_flag("-h,--help", "Show this help and exit");
  bool version = false;
  app.add_flag("--version", version, "Show the version and exit");
  app.require_subcommand(0, 1);
  // Options of the program are accepted after a subcommand's name as well.
  app.fallthrough();
  app.footer("Run 'spritekit help COMMAND' or 'spritekit COMMAND --help' for a command's options.");

  Global global;
  app.add_flag("-q,--quiet", global.quiet,
               "No progress bar and no summary lines; problems are still reported");
  bool progress = false, no_progress = false;
  CLI::Option* with = app.add_flag("--progress", progress, "Show the progress bar even when standard error is no terminal");
  app.add_flag("--no-progress", no_progress, "Never show the progress bar")->excludes(with);

  std::vector<Command> commands;
  std::vector<std::string> names;
  for (Registrar reg : Registrars()) {
    commands.push_back(reg(app, global));
    names.push_back(commands.back().app->get_name());
  }
  names.push_back("help");
  names.push_back("version");
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "Show the help of spritekit or of one command");
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : ",") + n;
  help->add_option("command", topic, "The command to explain")
      ->check(CLI::Validator(
          [&names](std::string& s) {
            return std::find(names.begin(), names.end(), s) != names.end() ? std::string() : UnknownCommandLine(s, names);
          },
          "{" + all + "}", "command"));
  CLI::App* version_cmd = app.add_subcommand("version", "Show the version: number, commit and its date");
  // Made from this table at build time for the shells and the manuals; not
  // listed in the help.
  std::string shell;
  CLI::App* completion = app.add_subcommand("completion", "Print a shell completion script")->group("");
  completion->add_option("shell", shell, "bash, zsh, or commands")->required()->check(CLI::IsMember({"bash", "zsh", "commands"}));

  const auto list = [&names] {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  // The options every command takes may come before its name: moved after it.
  std::vector<const CLI::App*> command_apps;
  for (const Command& c : commands) command_apps.push_back(c.app);
  Placed placed = PlaceOptions(app, command_apps, std::vector<std::string>(argv + 1, argv + argc));
  if (!placed.refusal.empty()) {
    base::Err("spritekit: " + placed.refusal + "\nsee '" + placed.help + "'\n");
    return kExitUsage;
  }
  std::vector<char*> line{argv[0]};
  for (std::string& a : placed.args) line.push_back(a.data());
  argc = static_cast<int>(line.size());
  line.push_back(nullptr);
  argv = line.data();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (app.get_subcommands().empty()) {
      if (const std::string word = UnknownCommand(argc, argv, names); !word.empty()) {
        base::Err("spritekit: " + UnknownCommandLine(word, names) + "\n");
        return kExitUsage;
      }
    }
    return Refuse(app, e);
  }

  SetProgressMode(no_progress ? ProgressMode::kNever : progress ? ProgressMode::kAlways : ProgressMode::kAuto);
  if (completion->parsed()) {
    base::Out(CompletionScript(app, shell, SharedOptions(command_apps)));
    return kExitOk;
  }
  if (version || version_cmd->parsed()) {
    base::Out(VersionLine());
    return kExitOk;
  }
  if (app.get_subcommands().empty()) {
    base::Err("spritekit: a command is needed: " + list() + "\nsee 'spritekit --help'\n");
    return kExitUsage;
  }
  if (help->parsed()) {
    base::Out(HelpOf(app, topic.empty() ? &app : app.get_subcommand(topic)));
    return kExitOk;
  }
  try {
    for (const Command& c : commands)
      if (c.app->parsed()) {
        // What an interrupt leaves: every file complete under its name (those
        // being written are removed), and for an export the way to go on.
        const std::string clear = StderrIsTerminal() && platform::Environment("TERM") != "dumb" ? "\r\x1b[K" : "";
        fs::SetInterruptNote(clear + "spritekit: stopped; the files written so far are complete" +
                             (c.app->get_name() == "export"
                                  ? "; run the same command with --skip-existing to go on\n"
                                  : ", nothing was left half-written\n"));
        return c.run();
      }
  } catch (const base::Fatal& f) {
    base::Err("spritekit: " + f.message() + "\n");
    return kExitDamaged;
  } catch (const std::exception& e) {
    base::Err(std::string("spritekit: ") + e.what() + "\n");
    return kExitDamaged;
  }
  return kExitUsage;
}

// Started from Explorer, in a console window of its own that closes when
// the program ends: a library (or folder) dropped onto the program is
// exported beside itself; a double click explains how the program is used.
// The window stays until Enter is pressed, so that what happened can be
// read. Typed at a prompt, the program is used as everywhere else.
int InOwnWindow(int argc, char** argv) {
  std::vector<std::string> dropped;
  for (int i = 1; i < argc; ++i) dropped.emplace_back(argv[i]);
  const bool files = !dropped.empty() && std::all_of(dropped.begin(), dropped.end(), [](const std::string& a) {
    return !a.starts_with("-") && Exists(a);
  });
  int status = kExitOk;
  if (files) {
    Global global;
    try {
      status = ExportDropped(dropped, global);
    } catch (const base::Fatal& f) {
      base::Err("spritekit: " + f.message() + "\n");
      status = kExitDamaged;
    } catch (const std::exception& e) {
      base::Err(std::string("spritekit: ") + e.what() + "\n");
      status = kExitDamaged;
    }
  } else if (dropped.empty()) {
    base::Out(std::string("spritekit is used from a command prompt (cmd or PowerShell): 'spritekit help' lists its "
                          "commands.\nA library dropped onto spritekit.exe is exported beside itself, into "
                          "<name>_export.\n"));
  } else {
    status = Run(argc, argv);
  }
  base::Out(std::string("\nPress Enter to close this window.\n"));
  platform::WaitForLine();
  return status;
}

}  // namespace

int Main(int argc, char** argv) {
  if (platform::ConsoleIsOwn()) return InOwnWindow(argc, argv);
  return Run(argc, argv);
}

}  // namespace spritekit
