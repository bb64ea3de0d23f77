// Where an option goes on the line. The program's options (--quiet,
// --progress, --no-progress) go anywhere; an option that every command
// takes (--json) goes before the command's name as well as after it, with
// the same meaning; any other option of a command goes after its name, and
// given before it is refused with a line that says where it goes.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace spritekit {

struct Placed {
  std::vector<std::string> args;  // the line as the parser takes it
  std::string refusal;            // not empty: why the line is refused (no "spritekit: " before it)
  std::string help;               // with a refusal: the help that lists the option ("spritekit export --help")
};

// The options every one of `commands` takes (--json), by all their names.
std::vector<std::string> SharedOptions(const std::vector<const CLI::App*>& commands);

// `args` (the words after the program's name) with the options every one of
// `commands` takes, given before the command's name, moved right after it.
// `app` holds the program's options and `commands` as its subcommands.
Placed PlaceOptions(const CLI::App& app, const std::vector<const CLI::App*>& commands, std::vector<std::string> args);

}  // namespace spritekit
