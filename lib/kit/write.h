// The way back into the libraries, shared by the pack, edit and convert
// jobs: the format from the output's name, the library being edited (its
// records are kept where frames come back unchanged), the frames made and
// encoded on every core, what the format could not hold said (or refused
// when exact), and the files put in place through an Output so that a
// failure or an interrupt never leaves the data file and the index of a
// pair from different writes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kit/counts.h"
#include "kit/job.h"
#include "kit/output.h"
#include "kit/report.h"
#include "library/format.h"
#include "library/open.h"

namespace kit {

// Empty when `path` names a library a job writes (.lib, .wzl, .wil in any
// case), else why not: the text of a refused output name.
std::string CheckLibraryName(const std::string& path);

// The choices formats' writers offer (library::WriterChoice), given by
// option name ("crystal-version") to value.
using ChoicesGiven = std::map<std::string, std::string>;
// Empty when every choice given is one of `dest`'s writer, else the
// refusal of the first that is another format's.
std::string CheckWriterChoices(const ChoicesGiven& given, const library::Format& dest);
// Applies the choices given that are `dest`'s to the options of a write
// into it (after what the write keeps of its source: a choice wins).
void ApplyWriterChoices(const ChoicesGiven& given, const library::Format& dest, library::WriterOptions& options);

// Where a library is written.
struct Destination {
  const library::Format* format = nullptr;
  std::string data_path, index_path;  // the index empty for a one-file format
  // The library being edited under these names (DestinationOf); none for a new one.
  std::optional<library::Opened> existing;
};

// The destination named `path` (a name CheckLibraryName accepts) for a new
// library: whatever is under its names is replaced whole, never built on,
// so that the files are byte for byte those a write to a free name makes.
Destination DestinationFor(const std::string& path);
// Empty when nothing in `out` has the destination's names, else the
// refusal of a write that would replace what is there unasked:
// "NAME is there already; ...".
std::string OverwriteRefusal(const Destination& dest, const Output& out);
// The destination of a library opened to be edited: its own files.
Destination DestinationOf(library::Opened lib);

// One frame of the library to be written, as a job makes it.
struct Made {
  enum class Kind {
    kPixels,  // `in` with its pixels in `rgba`
    kEmpty,   // a record without pixels: `in` gives its sizes and offsets
    kAbsent,  // no record (where the format can say so; else an empty one)
    kKeep,    // the record of `keep`, a frame of the destination's library, with `offsets` when given
  };
  Kind kind = Kind::kEmpty;
  library::FrameIn in;
  std::vector<uint8_t> rgba;
  const library::LibImage* keep = nullptr;
  std::optional<std::pair<int64_t, int64_t>> offsets;
  std::string error;  // not empty: the frame cannot be made, and nothing is written
};

struct WriteJob {
  size_t frames = 0;
  // Memory making frame i takes (pipeline/ordered.h); on the engine's lock.
  std::function<int64_t(size_t i)> cost;
  // Frame i, on any thread.
  std::function<Made(size_t i)> make;
  // What the writer keeps and the mode of new frames; `base` is set here.
  library::WriterOptions options;
  bool exact = false;  // refuse (status 1, nothing written) rather than change a pixel
  // Few frames need any work (an edit of a few): they are made on this
  // thread, since handing thousands of records that are only kept to the
  // pool's threads costs more than the work itself.
  bool light = false;
};

// What a write did.
struct Written {
  int status = kOk;  // kOk, kDamaged with the problem reported, or kCancelled
  FrameCounts counts;  // the frames written, by kind
  int64_t made = 0;    // records made anew or with new offsets (the others kept)
  uint64_t bytes = 0;  // of the files written
  int64_t changed = 0;  // pixels the format could not hold, as reported
  // Frames stored in a colour mode chosen for them (Encoded::mode_bits), by
  // its bits a pixel; none where every frame kept its own or the format has
  // no modes.
  std::map<int, int64_t> modes;
  // "; 1,092 frames in mode 8" with each mode chosen, or "".
  std::string ModesText() const;
};

// The document of a library written: {"library": the data file, "format",
// "frames", "with_pixels" (pictures and placeholders), "empty", "absent",
// "records_written", "bytes", "files": [FileJson (kit/job.h), ...], "pictures",
// "placeholders", "modes": {"8": frames, ...} (Written::modes)}.
Json WrittenJson(const Written& w, const Destination& dest, const Output& out);

// Makes, encodes and writes the job's frames into `dest` in `out`;
// progress and problems go to `reporter`, labelled `label`. A frame of the
// library edited that comes back with the same size, offsets, storage and
// pixels keeps its record as it is. Cancelled (Reporter::Cancelled) between
// frames, it writes nothing and ends with kCancelled.
Written WriteLibrary(Destination& dest, const WriteJob& job, const std::string& label, Reporter& reporter,
                     Output& out);
// What WriteLibrary writes, made in memory and written nowhere: with status
// kOk the files are in `files` (and `bytes` is 0); with kDamaged the
// problem is reported. `size_hint` as WriterOptions::size_hint.
Written MakeLibrary(const Destination& dest, const WriteJob& job, uint64_t size_hint, const std::string& label,
                    Reporter& reporter, library::WrittenFiles& files);

// For tests: the hook PutInPlace calls when it is given none (none: no
// faults). It is called before each write, sync and rename; an error stops
// the write there, as a failing disk would.
void SetFaultHook(FaultHook hook);

// Puts the written files in place in `out`, each under a temporary name
// until it is complete and synced: over the library being edited the data
// file first, then the index (see the comment in write.cpp for why this
// order); a new pair over other files both at once (Output::CommitPair).
// `bytes` receives what was written.
base::Status PutInPlace(const Destination& dest, const library::WrittenFiles& files, uint64_t* bytes, Output& out,
                        const FaultHook& fault = {});

// "3,406".
std::string Thousands(int64_t n);

// What a job that writes libraries returns: the status `run` ends with and
// the document it fills, its "libraries" an empty list to begin with;
// cancelled, what the job had made in `out` is removed.
JobResult WritingJob(Output& out, const std::function<int(Json& document)>& run);

}  // namespace kit
