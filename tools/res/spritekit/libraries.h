// The library arguments of the commands; the libraries themselves are
// found and opened by lib/kit/libraries.h.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "jobs.h"
#include "kit/libraries.h"

namespace spritekit {

// The positional LIB|DIR... arguments of a subcommand, at least one.
void AddLibraryInputs(CLI::App& cmd, std::vector<std::string>& inputs);
// The one library file of a subcommand that reads one (positional, required).
void AddLibraryInput(CLI::App& cmd, std::string& input);

// A validator for the -o of a command whose output cannot go to standard
// output (`writes`: "a folder of files", "a library, a file or a pair of
// them"): "-" is refused saying so.
CLI::Validator NotStandardOutput(std::string writes);

}  // namespace spritekit
