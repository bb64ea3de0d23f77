// The table of every format the programs read: one row per directory of
// lib/formats. Adding a format is one directory and one row here; the
// programs, the fuzz targets and the fixture writer find it in the table.
#pragma once

#include "library/format.h"
#include "library/open.h"

namespace formats {

// Crystal, WZL, WIL, in the order content is recognised and messages list them.
library::FormatTable Builtin();

}  // namespace formats
