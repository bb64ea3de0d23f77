// The commands are the front ends of the jobs of lib/kit: they parse the
// line, run a job and print what it found. kit's names are theirs.
#pragma once

#include <cstdint>
#include <string>

namespace kit {}

namespace spritekit {
using namespace ::kit;

// What the program gives the jobs that lib cannot know: the game's name of
// a frame table's action byte ("ActionWalking", "ZunAction(200)").
std::string ActionName(uint8_t number);

}  // namespace spritekit
