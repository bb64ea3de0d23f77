// Guessing what a user meant ("did you mean ...?").
#pragma once

#include <string>
#include <vector>

namespace kit {

// The nearest of `candidates` to `word`, when it is near enough to be a
// slip of the fingers (a third of its letters, at least one); empty
// otherwise, and for words of one or two letters.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace kit
