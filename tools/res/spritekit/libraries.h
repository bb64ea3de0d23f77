// The libraries a subcommand reads: inputs expanded into library files, and
// the names shown for their formats.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "library/format.h"
#include "library/open.h"
#include "progress.h"

namespace spritekit {

// The library files named by `inputs`, in order: a file as named; a
// directory's library data files (.lib, .wzl, .wil in any case; the index
// of a pair is found from its data file, so a pair counts once), sorted by
// name, not looking into subdirectories. A directory that cannot be read, or
// that holds no library, is reported (naming its subfolders that hold some)
// and sets `failed`.
std::vector<std::string> FindLibraries(const std::vector<std::string>& inputs, Console& console,
                                       bool& failed);

// The positional LIB|DIR... arguments of a subcommand, at least one.
void AddLibraryInputs(CLI::App& cmd, std::vector<std::string>& inputs);
// The one library file of a subcommand that reads one (positional, required).
void AddLibraryInput(CLI::App& cmd, std::string& input);

// A validator for the -o of a command whose output cannot go to standard
// output (`writes`: "a folder of files", "a library, a file or a pair of
// them"): "-" is refused saying so.
CLI::Validator NotStandardOutput(std::string writes);

// The formats spritekit reads: the built-in table (lib/formats), or the one
// a program built with more formats sets before anything runs.
library::FormatTable Formats();
void SetFormats(library::FormatTable table);

// Opens a library through Formats(); the failure's text begins with the name.
library::Outcome<library::Opened> OpenLibrary(const std::string& path);

}  // namespace spritekit
