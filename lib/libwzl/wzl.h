// WZL libraries: a .wzx index and a .wzl data file.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "crystalres/lib_file.h"

namespace libwzl {

// Diagnostic lines of the reader; set once at start (debug mode).
extern bool Verbose;

// Loads the index file, then the data file. File-system errors have been
// printed by the stream and are returned marked as reported.
base::Result<std::unique_ptr<crystalres::LibFile>> LoadWzxWzl(const std::string& wzx_path,
                                                             const std::string& wzl_path);

}  // namespace libwzl
