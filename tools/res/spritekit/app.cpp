// The command line: one CLI11 application with a subcommand per file, the
// `help` command, and the refusal of a bad line before any work is done.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "command.h"
#include "fs/fs.h"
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

// A refused command line: the reason, then the options and commands that
// the part of the line in question accepts, all on standard error.
int Refuse(CLI::App& app, const CLI::ParseError& e) {
  std::string text = "spritekit: ";
  text += e.what();
  text += "\n\n";
  CLI::App* where = &app;
  while (!where->get_subcommands().empty()) where = where->get_subcommands().front();
  text += HelpOf(app, where);
  base::Err(text);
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

}  // namespace

int Main(int argc, char** argv) {
  CLI::App app{kDescription, "spritekit"};
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.require_subcommand(1);
  // Options of the program are accepted after a subcommand's name as well.
  app.fallthrough();
  app.footer("Run 'spritekit help COMMAND' or 'spritekit COMMAND --help' for a command's options.");

  Global global;
  app.add_flag("-q,--quiet", global.quiet,
               "No progress bar and no summary lines; problems are still reported");

  std::vector<Command> commands;
  std::vector<std::string> names;
  for (Registrar reg : Registrars()) {
    commands.push_back(reg(app, global));
    names.push_back(commands.back().app->get_name());
  }
  std::string topic;
  CLI::App* help = app.add_subcommand("help", "Show the help of spritekit or of one command");
  help->add_option("command", topic, "The command to explain")->check(CLI::IsMember(names));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    names.push_back("help");
    if (app.get_subcommands().empty()) {
      if (const std::string word = UnknownCommand(argc, argv, names); !word.empty()) {
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
        base::Err("spritekit: unknown command '" + word + "'; the commands are: " + list + "\n");
        return kExitUsage;
      }
    }
    return Refuse(app, e);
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
        const std::string clear = StderrIsTerminal() ? "\r\x1b[K" : "";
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

}  // namespace spritekit
