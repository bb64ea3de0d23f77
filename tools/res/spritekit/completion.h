// Shell completion scripts made from the command table itself, so that a
// command or an option added to spritekit is completed without anyone
// editing a script: `spritekit completion bash`, `... zsh`, and `...
// commands` (the command names, one a line, for the manual pages).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace spritekit {

// The script for `shell` ("bash" or "zsh"), or the command list
// ("commands"), of `app` and its subcommands.
// `shared` are the options every command takes, offered before a command's
// name too (placement.h).
std::string CompletionScript(const CLI::App& app, const std::string& shell, const std::vector<std::string>& shared);

}  // namespace spritekit
