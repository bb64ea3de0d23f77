// A format that exists only in this test: one file ("TOY1", a u32 frame
// count, then per frame i16 width, height, offset x, offset y and
// width * height * 4 bytes of straight RGBA; a width of 0 is an absent
// frame). It shows what adding a format takes: this directory and one row
// in the table the program reads.
#pragma once

#include "library/format.h"

namespace toy {

const library::Format& Row();

}  // namespace toy
