// `spritekit export LIB|DIR... [-o OUT]`: every frame of every library as a
// true-colour PNG in OUT/<library file name>/, with frames.json (and, on
// request, a placements file per frame) so that the folder can be placed or
// packed again without the library. Frames are decoded and encoded on all
// cores; files and console lines are written in index order by this thread.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "codec/encode.h"
#include "library/decode.h"
#include "command.h"
#include "describe.h"
#include "exportdir/exportdir.h"
#include "files.h"
#include "fs/fs.h"
#include "libraries.h"
#include "pipeline/ordered.h"
#include "progress.h"
#include "select.h"
#include "sequence/naming.h"

namespace spritekit {
namespace {

using exportdir::kFramesJson;
using exportdir::kPlacementsDir;

struct ExportOptions {
  std::vector<std::string> inputs;
  std::string output = "out";
  bool force = false;
  bool skip_existing = false;
  bool placements = false;
  // OUT is the one library's own folder, not the folder of library folders
  // (a library dropped onto the program on Windows).
  bool output_is_library = false;
  FrameSelection select;
};

struct Tally {
  int64_t exported = 0, kept = 0, empty = 0, absent = 0, damaged = 0;
  uint64_t bytes = 0;
  double seconds = 0;

  void Add(const Tally& t) {
    exported += t.exported, kept += t.kept, empty += t.empty, absent += t.absent;
    damaged += t.damaged, bytes += t.bytes, seconds += t.seconds;
  }
  std::string Text(bool with_kept) const {
    std::string s = base::Format("%lld frames exported, ", static_cast<long long>(exported));
    if (with_kept) s += base::Format("%lld kept, ", static_cast<long long>(kept));
    s += base::Format("%lld empty, %lld absent, %lld damaged, %llu bytes written, %.2f s",
                      static_cast<long long>(empty), static_cast<long long>(absent),
                      static_cast<long long>(damaged), static_cast<unsigned long long>(bytes),
                      seconds);
    return s;
  }
};

// "00012.png": frames are named by index as spritedump names them.
std::string FrameName(int64_t index, const char* ext) { return exportdir::FrameFile(index, ext); }

// An index given as an index file names the folder after its data file.
std::string FolderName(const std::string& input) {
  std::string name = BaseName(input);
  const std::string lower = base::AsciiLower(name);
  const bool index_file = lower.size() > 4 && (lower.ends_with(".wzx") || lower.ends_with(".wix"));
  if (index_file) name.back() = name.back() == 'x' ? 'l' : 'L';
  return name;
}

// Memory a frame's work needs: what its decoding takes, and what the PNG
// encoder holds beside it (the rows it compresses, a filter byte a row more,
// its output and, for frames that compress poorly, the filtered attempt;
// each about 4 bytes a pixel).
int64_t Cost(const library::LibImage* f) {
  if (f == nullptr) return 0;
  const int64_t w = std::max<int64_t>(f->GetWidth(), 0), h = std::max<int64_t>(f->GetHeight(), 0);
  const auto decode = f->DecodeNeeds(library::Target::kRGBA8, library::Limits{});
  if (!decode) return 0;  // it fails before taking anything
  return static_cast<int64_t>(*decode) + w * h * 12 + h * 2;
}

// Where a frame ends up.
enum class Fate { kExported, kKept, kEmpty, kAbsent, kDamaged };

// A frame after the work of a pool thread: looked up, decoded and encoded
// there; its files are written by the thread that keeps the order, since
// files made in one folder by many threads at once wait on each other in
// the kernel.
struct Rendered {
  const library::LibImage* frame = nullptr;
  Fate fate = Fate::kExported;
  std::vector<uint8_t> png;
  std::string reason;  // why the frame is damaged
};

// `rgba` is the buffer the frame is decoded into, lent by the engine.
Rendered Render(const library::LibFile& lib, int64_t index, const std::string& dir,
                const ExportOptions& o, std::vector<uint8_t>& rgba) {
  Rendered r;
  r.frame = lib.GetImage(index);
  const library::LibImage* f = r.frame;
  if (f == nullptr) {
    r.fate = Fate::kAbsent;
    return r;
  }
  if (f->GetWidth() < 1 || f->GetHeight() < 1) {
    r.fate = Fate::kEmpty;
    return r;
  }
  // A file cut short by an interrupted run is written again.
  if (o.skip_existing && IsCompletePng(Join(dir, FrameName(index, "png")))) {
    r.fate = Fate::kKept;
    return r;
  }
  const auto damaged = [&r](std::string why) {
    r.fate = Fate::kDamaged;
    r.reason = std::move(why);
    r.png.clear();
    return std::move(r);
  };
  if (const base::Status st = library::DecodeRGBA(*f, rgba); !st.ok()) return damaged(st.error().text);
  const auto w = static_cast<size_t>(f->GetWidth()), h = static_cast<size_t>(f->GetHeight());
  if (rgba.size() != w * h * 4)
    return damaged(base::Format("the decoded frame has %zu bytes instead of %zu", rgba.size(),
                                w * h * 4));
  base::MemorySink png(r.png);
  if (const base::Status st = codec::EncodePNGRGBA(rgba.data(), w, h, png); !st.ok())
    return damaged(st.error().text);
  return r;
}

// A placements file that an earlier run left whole: it parses (one cut
// short by a killed run, or emptied, is written again).
bool PlacementIsWhole(const std::string& path) {
  auto bytes = fs::ReadRegularFile(path, exportdir::kMaxPlacementBytes);
  return bytes.ok() && exportdir::ParsePlacement(std::string(bytes.value().str())).has_value();
}

class Exporter {
 public:
  Exporter(const ExportOptions& o, const Global& g, Console& console)
      : o_(o), g_(g), console_(console) {}

  // Exports one library; false when it could not be read or written at all.
  bool Library(const std::string& path, Tally& tally);

 private:
  void Finish(const std::string& dir, int64_t index, Rendered& r, std::vector<exportdir::FrameRecord>& frames,
              Tally& t, bool& ok);
  // Writes a file of the export, counting its bytes; a failure is reported.
  bool Write(const std::string& file, const uint8_t* data, size_t n, Tally& t, bool& ok) {
    if (base::Status st = WriteWholeFile(file, data, n); !st.ok()) {
      console_.Problem(st.error().text);
      ok = false;
      return false;
    }
    t.bytes += n;
    return true;
  }

  const ExportOptions& o_;
  const Global& g_;
  Console& console_;
  std::string path_;  // the library being exported, as named
};

void Exporter::Finish(const std::string& dir, int64_t index, Rendered& r,
                      std::vector<exportdir::FrameRecord>& frames, Tally& t, bool& ok) {
  const library::LibImage* f = r.frame;
  const std::string png = FrameName(index, "png");
  if (r.fate == Fate::kExported && !Write(Join(dir, png), r.png.data(), r.png.size(), t, ok)) {
    r.fate = Fate::kDamaged;
    r.reason = "not written";
  }
  exportdir::Status status = exportdir::Status::kExported;
  switch (r.fate) {
    case Fate::kAbsent: status = exportdir::Status::kAbsent, ++t.absent; break;
    case Fate::kEmpty: status = exportdir::Status::kEmpty, ++t.empty; break;
    case Fate::kKept: ++t.kept; break;
    case Fate::kExported: ++t.exported; break;
    case Fate::kDamaged:
      status = exportdir::Status::kDamaged, ++t.damaged;
      console_.Problem(base::Format("%s: frame %lld: %s", path_.c_str(),
                                    static_cast<long long>(index), r.reason.c_str()));
      break;
  }
  const bool file = r.fate == Fate::kExported || r.fate == Fate::kKept;
  bool placed = false;
  const std::string placement = exportdir::PlacementFile(index);
  if (o_.placements && file) {
    const std::string target = Join(dir, placement);
    if (r.fate == Fate::kKept && PlacementIsWhole(target)) {
      placed = true;
    } else {
      const std::string text = exportdir::PlacementText(f->GetOffsetX(), f->GetOffsetY());
      placed = Write(target, reinterpret_cast<const uint8_t*>(text.data()), text.size(), t, ok);
    }
  }
  exportdir::FrameRecord rec;
  rec.index = index;
  rec.status = status;
  rec.has_file = file;
  if (f != nullptr) rec.width = f->GetWidth(), rec.height = f->GetHeight();
  if (f != nullptr) rec.offset_x = f->GetOffsetX(), rec.offset_y = f->GetOffsetY();
  rec.has_placement = placed;
  rec.reason = r.reason;
  if (f != nullptr) rec.storage = f->GetStorage();
  frames.push_back(std::move(rec));
}

bool Exporter::Library(const std::string& path, Tally& t) {
  const auto t0 = std::chrono::steady_clock::now();
  path_ = path;
  auto opened = OpenLibrary(path);
  if (!opened.ok()) {
    console_.Problem(opened.error().text);  // the text begins with the name
    return false;
  }
  const library::Opened& lib = opened.value();
  const std::string name = BaseName(lib.path);
  const std::string dir = o_.output_is_library ? o_.output : Join(o_.output, name);
  // The pre-check saw the name as given; the partner found may be named otherwise.
  if (name != FolderName(path) && !o_.force && !o_.skip_existing && IsNonEmptyDirectory(dir)) {
    console_.Problem(dir + " is not empty; --force writes over it, --skip-existing keeps its files");
    return false;
  }
  const std::vector<int64_t> indexes = o_.select.Indexes(*lib.lib);
  // Checked before --force clears anything: a range past the library's end
  // is a mistake, not a wish for an empty folder.
  if (const std::string none = o_.select.HoldsNone(path, *lib.lib); !none.empty()) {
    console_.Problem(none);
    return false;
  }
  if (base::Status st = MakeDirectories(dir); !st.ok()) {
    console_.Problem(st.error().text);
    return false;
  }
  // --force writes the library's export anew: frame files of an earlier run
  // that this one does not write (another range, a frame now damaged) would
  // otherwise stay beside a frames.json that does not list them. Files that
  // are not the export's own are left alone.
  if (o_.force) {
    base::Status st = RemoveFrameFiles(dir, "png");
    if (st.ok() && IsDirectory(Join(dir, kPlacementsDir)))
      st = RemoveFrameFiles(Join(dir, kPlacementsDir), "txt");
    if (!st.ok()) {
      console_.Problem(st.error().text);
      return false;
    }
  }
  if (o_.placements) {
    if (base::Status st = MakeDirectories(Join(dir, kPlacementsDir)); !st.ok()) {
      console_.Problem(st.error().text);
      return false;
    }
  }

  std::vector<exportdir::FrameRecord> frames;
  frames.reserve(indexes.size());
  bool ok = true;
  console_.Start(name, static_cast<int64_t>(indexes.size()));
  pipeline::OrderedWork<Rendered> w;
  w.cost = [&](size_t k) { return Cost(lib.lib->GetImage(indexes[k])); };
  w.produce = [&](size_t k, pipeline::Scratch& rgba) {
    Rendered r = Render(*lib.lib, indexes[k], dir, o_, rgba);
    // The encoder reserves for the worst case; a file waiting its turn keeps
    // only its bytes.
    if (r.png.capacity() > 2 * r.png.size()) r.png.shrink_to_fit();
    return r;
  };
  w.held = [](const Rendered& r) { return static_cast<int64_t>(r.png.capacity()); };
  w.commit = [&](size_t k, pipeline::Outcome<Rendered>& done) {
    if (!done.ok()) {
      // Out of memory: that frame is damaged; the others go on.
      done.result.emplace();
      done.result->frame = lib.lib->GetImage(indexes[k]);
      done.result->fate = Fate::kDamaged;
      done.result->reason = "out of memory";
    }
    Finish(dir, indexes[k], *done.result, frames, t, ok);
    console_.Step(static_cast<int64_t>(k) + 1);
  };
  pipeline::RunOrdered(indexes.size(), w);
  console_.Finish();

  // With what a writer keeps (the frame table, headers, palette), so that
  // pack makes the same library again.
  Json description = DescribeLibrary(lib);
  description.update(exportdir::ContainerJson(lib.lib->GetContainer()));
  const std::string json = exportdir::FramesJson(description, frames);
  if (base::Status st = WriteWholeFile(Join(dir, kFramesJson), json); !st.ok()) {
    console_.Problem(st.error().text);
    ok = false;
  } else {
    t.bytes += json.size();
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  console_.Info(name + ": " + t.Text(o_.skip_existing), g_.quiet);
  return ok;
}

int RunExport(const ExportOptions& o, const Global& g) {
  const auto t0 = std::chrono::steady_clock::now();
  Console console(!g.quiet);
  bool failed = false;
  const std::vector<std::string> libraries = FindLibraries(o.inputs, console, failed);

  // Refused before anything is written: a folder with something in it, and
  // two libraries of the same name, which would share one folder.
  bool refused = false;
  if (Exists(o.output) && !IsDirectory(o.output)) {
    console.Problem(o.output + " is a file, not a folder; -o names the folder that receives the exports");
    return kExitUsage;
  }
  std::set<std::string> folders;
  for (const std::string& path : libraries) {
    const std::string folder = o.output_is_library ? o.output : Join(o.output, FolderName(path));
    if (!folders.insert(folder).second) {
      console.Problem(path + ": another library of this run writes into " + folder);
      refused = true;
    } else if (!o.force && !o.skip_existing && IsNonEmptyDirectory(folder)) {
      console.Problem(folder + " is not empty; --force writes over it, --skip-existing keeps its files");
      refused = true;
    }
  }
  if (refused) return kExitUsage;
  // One export at a time into a folder: a second one would mix its files
  // with this one's under one frames.json.
  if (base::Status st = MakeDirectories(o.output); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  auto lock = fs::FolderLock::Take(o.output);
  if (!lock.ok()) {
    console.Problem(lock.error().text + "; wait for it to end, or export into another folder");
    return kExitUsage;
  }

  Exporter exporter(o, g, console);
  Tally all;
  size_t unread = 0;
  for (size_t k = 0; k < libraries.size(); ++k) {
    const std::string& path = libraries[k];
    if (libraries.size() > 1) console.SetOverall("library", static_cast<int64_t>(k) + 1, static_cast<int64_t>(libraries.size()));
    Tally t;
    if (!exporter.Library(path, t)) {
      failed = true;
      ++unread;
    }
    all.Add(t);
  }
  all.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string total = base::Format("all %zu %s", libraries.size(),
                                   libraries.size() == 1 ? "library" : "libraries");
  if (unread > 0) total += base::Format(" (%zu with errors)", unread);
  console.Info(total + ": " + all.Text(o.skip_existing), g.quiet);
  return failed || all.damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace

int ExportDropped(const std::vector<std::string>& paths, const Global& g) {
  int status = kExitOk;
  std::set<std::string> done;
  for (const std::string& path : paths) {
    // Beside what was dropped: a library into <name>_export, a folder of
    // them into <folder>_export with a folder per library.
    ExportOptions o;
    o.inputs = {path};
    o.output_is_library = !IsDirectory(path);
    std::string name = o.output_is_library ? FolderName(path) : BaseName(path);
    if (o.output_is_library) name = name.substr(0, name.rfind('.'));
    std::string at = path;  // the folder it is in, with its separator
    while (!at.empty() && fs::IsSeparator(at.back())) at.pop_back();
    while (!at.empty() && !fs::IsSeparator(at.back()) && at.size() > fs::VolumeNameLength(at)) at.pop_back();
    o.output = at + name + "_export";
    // Both files of a pair dropped together are one library.
    if (!done.insert(o.output).second) continue;
    // Dropped again, it is exported anew.
    o.force = true;
    base::Err("spritekit: exporting " + path + " into " + o.output + "\n");
    status = std::max(status, RunExport(o, g));
  }
  return status;
}

Command RegisterExport(CLI::App& parent, const Global& global) {
  return MakeCommand<ExportOptions>(
      parent, global, RunExport, "export",
      "Write every frame as a true-colour PNG, with frames.json, into OUT/<library>/",
      [](CLI::App* cmd, ExportOptions* o) {
        AddLibraryInputs(*cmd, o->inputs);
        cmd->add_option("-o,--output", o->output, "Folder that receives one folder per library")
            ->capture_default_str()
            ->check(NotStandardOutput("a folder of files"))
            ->type_name("OUT");
        CLI::Option* force = cmd->add_flag("--force", o->force, "Write into library folders that are not empty");
        cmd->add_flag("--skip-existing", o->skip_existing,
                      "Keep frame files that are already there and write only the missing ones")
            ->excludes(force);
        cmd->add_flag("--placements", o->placements,
                      "Also write Placements/NNNNN.txt per frame: offset X on line 1, Y on line 2");
        o->select.AddOptions(*cmd);
      });
}

}  // namespace spritekit
