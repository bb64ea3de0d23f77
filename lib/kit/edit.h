// The edit job (`spritekit edit`): the everyday changes library editors
// make, in place and without a full export: replace a frame with a PNG
// (keeping its placement), append frames, insert blank frames, blank
// frames, set a frame's offsets, put frames of another library in. An edit
// is a plan (PlanEdit: a step for each index of the library it makes,
// checked against the library before anything is written) and its
// execution (EditJob, written by WriteLibrary). Every record the edit does
// not change is kept byte for byte (in a pair, where it is), and the files
// are put in place as kit/write.cpp explains, so that an edit that fails or
// is stopped leaves the library as it was or fully edited.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "kit/write.h"
#include "library/library.h"
#include "library/open.h"

namespace kit {

using Offsets = std::pair<int64_t, int64_t>;

// An edit, as the caller gives it (indexes, offsets and ranges well
// formed: ParseIndex, ParseOffsets and ParseRange accept them). Exactly one
// of the six changes is asked for.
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
// names it in messages): kOk with `plan` made, or the status of a refusal
// (kUsage: the edit does not fit the library; kDamaged: --from cannot be
// read) with its reason on `reporter`. Nothing is written.
int PlanEdit(const EditOptions& o, const library::Opened& lib, const OpenOther& open_other, Reporter& reporter,
             EditPlan& plan);

// The job that writes `plan` into `dest` (DestinationOf the library it was
// planned on). It refers to `plan` and `dest`, which must outlive it.
WriteJob EditJob(const EditOptions& o, const EditPlan& plan, const Destination& dest, const PngReader& read_png);

// "12" as a frame index (a number of 0 or more); none when it is not one.
std::optional<int64_t> ParseIndex(const std::string& s);
// "-12,40" as offsets; none when they are not whole numbers X,Y.
std::optional<Offsets> ParseOffsets(const std::string& s);

// The edit, the library read from the disk and written into `out`: the
// one change refused unless exactly one is asked for, the library's folder
// locked, the plan made, then written. The document holds "libraries":
// [WrittenJson of the library, with "edit": the plan's words].
JobResult Edit(const EditOptions& o, Reporter& reporter, Output& out);

}  // namespace kit
