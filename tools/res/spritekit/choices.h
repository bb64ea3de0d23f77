// Words the user picks from: the commands, and the values of options that
// take one of a few words (--format, --compression, --mode, --preset's
// name). A mistyped word gets a guess at the one meant, and the shells'
// completion offers the words, read from the options themselves.
#pragma once

#include <CLI/CLI.hpp>

#include "jobs.h"
#include "kit/words.h"

#include <string>
#include <vector>

namespace spritekit {


// The check of an option whose value is one of `words`: its help shows
// them as {a,b,c}; another value is refused with them and a guess
// ("--format: phasr is not one of ...; did you mean phaser?").
CLI::Validator OneOf(const std::vector<std::string>& words);
// "lib|wzl|wil": the words as an option's type name.
std::string Bars(const std::vector<std::string>& words);

// The words an option takes, as its help shows them ({a,b,c} after its
// type); empty for an option that takes any value or none.
std::vector<std::string> WordsOf(const CLI::Option& option);

}  // namespace spritekit
