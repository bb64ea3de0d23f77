// The libraries a job reads: inputs expanded into library files, through
// the table of formats the program reads.
#pragma once

#include <string>
#include <vector>

#include "kit/report.h"
#include "library/format.h"
#include "library/open.h"

namespace kit {

// The library files named by `inputs`, in order: a file as named; a
// directory's library data files (.lib, .wzl, .wil in any case; the index
// of a pair is found from its data file, so a pair counts once), sorted by
// name, not looking into subdirectories. A directory that cannot be read, or
// that holds no library, is reported (naming its subfolders that hold some)
// and sets `failed`.
std::vector<std::string> FindLibraries(const std::vector<std::string>& inputs, Reporter& reporter,
                                       bool& failed);

// The formats the jobs read: the built-in table (lib/formats), or the one
// a program built with more formats sets before anything runs.
library::FormatTable Formats();
void SetFormats(library::FormatTable table);

// The formats' file names, from the rows of Formats(), for help texts and
// messages: ".lib, .wzl/.wzx, .wil/.wix" with `pair` "/" (each format's
// first data name and its index), ".lib, .wzl + .wzx, .wil + .wix" with " + ".
std::string FileNames(const std::string& pair);
// The extensions, without their dot, of the formats spritekit writes
// ("lib", "wzl", "wil"): what --format takes.
std::vector<std::string> WrittenExtensions();
// "lib, wzl or wil".
std::string OneOfWords(const std::vector<std::string>& words);

// Opens a library through Formats(); the failure's text begins with the name.
library::Outcome<library::Opened> OpenLibrary(const std::string& path);

}  // namespace kit
