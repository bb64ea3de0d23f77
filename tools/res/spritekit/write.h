// The command-line half of writing libraries, shared by pack, edit and
// convert: their options (--mode, --exact, --force, the writer choices)
// and the checks of -o. The writing itself is kit's (kit/write.h); its
// names are spritekit's too, and WriteLibrary and WrittenJson here write
// to the disk.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "kit/output.h"
#include "kit/write.h"
#include "progress.h"

namespace spritekit {

using kit::ApplyWriterChoices;
using kit::CheckLibraryName;
using kit::CheckWriterChoices;
using kit::ChoicesGiven;
using kit::Destination;
using kit::DestinationFor;
using kit::DestinationOf;
using kit::FaultHook;
using kit::MakeLibrary;
using kit::Made;
using kit::SetFaultHook;
using kit::Thousands;
using kit::WriteJob;
using kit::Written;

// --mode and --exact, as pack, edit and convert take them; `chosen` says
// that without --mode (mode 0) the mode is chosen frame by frame
// (library::WriterOptions::new_mode), as convert does.
void AddWriteOptions(CLI::App& cmd, int& mode, bool& exact, bool chosen = false);

// The choices formats' writers offer (library::WriterChoice), one option
// each (--crystal-version), from the formats' rows: what was given goes
// into `given`, option name to value.
void AddWriterChoices(CLI::App& cmd, ChoicesGiven& given);
// The check of -o: a name CheckLibraryName accepts.
CLI::Validator LibraryNameCheck();
// The check of a path that must exist (a folder, or anything), made through
// the file layer: on Windows a name in any script.
CLI::Validator ExistingPathCheck(bool folder);

// The option that allows replacing a library there, as pack and convert take it.
void AddForceOption(CLI::App& cmd, bool& force);

// kit's, on the disk.
std::string OverwriteRefusal(const Destination& dest);
Json WrittenJson(const Written& w, const Destination& dest);
Written WriteLibrary(Destination& dest, const WriteJob& job, const std::string& label, Console& console);

}  // namespace spritekit
