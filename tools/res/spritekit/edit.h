// The work of `spritekit edit`, callable without the command line: the
// edit planned against the library (or refused), then the job that writes
// it. The command opens the files, takes the folder's lock and writes the
// result in place; the fuzz target does the same in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"
#include "library/open.h"
#include "progress.h"
#include "write.h"

namespace spritekit {

using Offsets = std::pair<int64_t, int64_t>;

// The command line of an edit, as parsed and checked (indexes, offsets and
// ranges well formed).
struct EditOptions {
  std::string library;
  std::vector<std::string> replace;     // N PNG
  std::vector<std::string> append;      // PNG...
  std::string insert;                   // N
  int64_t count = 1;                    // with --insert
  std::string remove;                   // A-B (--delete)
  std::vector<std::string> set_offset;  // N X,Y
  std::string from;                     // OTHER
  std::string range;                    // with --from
  std::string at;                       // with --from
  std::string offset;                   // X,Y with --replace or --append
  int mode = 16;
  bool exact = false;
  bool json = false;
};

// What goes at one index of the edited library.
struct Step {
  enum class Kind {
    kKeep,   // frame `from` of the library, with `offsets` when given
    kPng,    // the picture `png`, placed at `offsets`, else like frame `from` of the library (when there is one)
    kBlank,  // an empty record
    kOther,  // frame `from` of the other library
  };
  Kind kind = Kind::kKeep;
  int64_t from = -1;
  std::string png;
  std::optional<Offsets> offsets;
};

// An edit planned: a step for each index of the library it makes, what
// it keeps of the container, the other library of --from, and the words of
// its summary ("frame 3 replaced").
struct EditPlan {
  std::vector<Step> steps;
  library::Container keep;
  std::optional<library::Opened> other;
  std::string what;
};

// Opens the library of --from.
using OpenOther = std::function<library::Outcome<library::Opened>(const std::string& path)>;
// Reads the picture named `png` into m.in's size and m.rgba, or says why
// not in m.error.
using PngReader = std::function<void(const std::string& png, Made& m)>;

// The picture of a PNG file's bytes (`name` in messages) as edit reads
// one: into m.in's size and m.rgba, or why not in m.error.
void DecodePng(const std::string& name, const uint8_t* data, size_t size, Made& m);

// Plans the one change `o` asks of `lib` (opened from o.library, which
// names it in messages): 0 with `plan` made, or the exit status of a
// refusal (2: the edit does not fit the library; 1: --from cannot be read)
// with its reason on `console`.
int PlanEdit(const EditOptions& o, const library::Opened& lib, const OpenOther& open_other, Console& console,
             EditPlan& plan);

// The job that writes `plan` into `dest` (DestinationOf the library it was
// planned on). It refers to `plan` and `dest`, which must outlive it.
WriteJob EditJob(const EditOptions& o, const EditPlan& plan, const Destination& dest, const PngReader& read_png);

}  // namespace spritekit
