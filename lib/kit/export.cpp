// The export job: every frame of every library as a true-colour PNG in
// OUT/<library file name>/, with frames.json (and, on request, a placements
// file per frame) so that the folder can be placed or packed again without
// the library.
//
// All libraries are one run of the ordered engine, each library a batch of
// items (its start, its frames, its end): the next library is read while
// the frames of one are worked on, and the workers go on into it without
// waiting for the last ones to be reported. A worker decodes and encodes a
// frame and hands its files to the library folder's serial queue, which
// writes them one at a time, so that the files of one folder are created
// by one thread at a time and those of several folders side by side. The
// calling thread reports each library and each frame in order (problems,
// progress, the summary) once its files are written, and writes frames.json.
#include "kit/export.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "codec/encode.h"
#include "exportdir/exportdir.h"
#include "kit/counts.h"
#include "kit/libraries.h"
#include "kit/paths.h"
#include "library/decode.h"
#include "pipeline/ordered.h"
#include "pipeline/serial.h"

namespace kit {

// An index given as an index file names the folder after its data file:
// the name with its format's data extension, letter by letter in the case
// the index was named in ("98k.WZX" -> "98k.WZL").
std::string FolderName(const std::string& input) {
  std::string name = BaseName(input);
  const std::string ext(library::ExtensionOf(name));
  const std::string lower = base::AsciiLower(ext);
  for (const library::Format& f : Formats()) {
    if (!f.TwoFiles() || lower != f.index_ext || f.data_names.empty()) continue;
    std::string data(f.data_names.front());
    if (data.size() != ext.size()) continue;
    for (size_t k = 0; k < data.size(); ++k)
      if (ext[k] >= 'A' && ext[k] <= 'Z' && data[k] >= 'a' && data[k] <= 'z') data[k] = static_cast<char>(data[k] - 32);
    return name.substr(0, name.size() - ext.size()) + data;
  }
  return name;
}

namespace {

// Whether `path` is a whole PNG file: its signature at the start and the
// IEND chunk at the end, as a file cut short by an interrupted run is not.
bool IsCompletePng(const Output& out, const std::string& path) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  auto bytes = out.Read(path, UINT64_MAX);
  if (!bytes.ok()) return false;
  const base::ByteView& b = bytes.value();
  return b.size() >= sizeof kSignature + sizeof kEnd &&
         std::memcmp(b.data(), kSignature, sizeof kSignature) == 0 &&
         std::memcmp(b.data() + b.size() - sizeof kEnd, kEnd, sizeof kEnd) == 0;
}

// Removes the files of `dir` named by index with `ext`
// (exportdir::IndexOfFrameFile; not in its subfolders); the first failure
// is returned.
base::Status RemoveFrameFiles(Output& out, const std::string& dir, const char* ext) {
  auto names = out.Files(dir);
  if (!names.ok()) return names.error();
  for (const std::string& n : names.value()) {
    if (!exportdir::IndexOfFrameFile(n, ext)) continue;
    if (base::Status st = out.Remove(Join(dir, n)); !st.ok()) return st;
  }
  return {};
}


using exportdir::kFramesJson;
using exportdir::kPlacementsDir;



struct Tally {
  FrameCounts counts;  // the frames of the range, by kind
  int64_t exported = 0, kept = 0, damaged = 0;
  uint64_t bytes = 0;
  double seconds = 0;

  void Add(const Tally& t) {
    counts.Add(t.counts);
    exported += t.exported, kept += t.kept;
    damaged += t.damaged, bytes += t.bytes, seconds += t.seconds;
  }
  std::string Text(bool with_kept) const {
    std::string s = counts.Text() + base::Format("; %lld exported, ", static_cast<long long>(exported));
    if (with_kept) s += base::Format("%lld kept, ", static_cast<long long>(kept));
    s += base::Format("%lld damaged, %llu bytes written, %.2f s", static_cast<long long>(damaged),
                      static_cast<unsigned long long>(bytes), seconds);
    return s;
  }
  // The counts for --json, into `j`.
  void Into(Json& j) const {
    j["exported"] = exported, j["kept"] = kept, j["empty"] = counts.empty, j["absent"] = counts.absent;
    j["damaged"] = damaged, j["bytes"] = bytes, j["seconds"] = seconds;
    j["frames"] = counts.Frames(), j["pictures"] = counts.pictures, j["placeholders"] = counts.placeholders;
  }
};

// "00012.png": frames are named by index as spritedump names them.
std::string FrameName(int64_t index, const char* ext) { return exportdir::FrameFile(index, ext); }


// Memory a frame's work needs: what its decoding takes, and what the PNG
// encoder holds beside it (the rows it compresses, a filter byte a row more,
// its output and, with --compression small, the picture in fewer bytes a
// pixel; together at most about 12 bytes a pixel).
int64_t Cost(const library::LibImage* f) {
  if (f == nullptr) return 0;
  const int64_t w = std::max<int64_t>(f->GetWidth(), 0), h = std::max<int64_t>(f->GetHeight(), 0);
  const auto decode = f->DecodeNeeds(library::Target::kRGBA8, library::Limits{});
  if (!decode) return 0;  // it fails before taking anything
  return static_cast<int64_t>(*decode) + w * h * 12 + h * 2;
}

// Where a frame ends up.
enum class Fate { kExported, kKept, kEmpty, kAbsent, kDamaged };

// A frame's files, written by its folder's queue: the PNG, then (once the
// PNG is written, or when an earlier run's is kept) its placements file.
// What the writing met is kept here for the frame's report.
struct FrameFiles final : pipeline::Serial::Task {
  Output* out = nullptr;
  std::string png_path;  // empty: no PNG to write
  std::vector<uint8_t> png;
  std::string placement_path, placement_text;  // empty path: none to write
  std::string png_error, placement_error;      // empty: written
  bool placed = false;
  uint64_t png_bytes = 0, placement_bytes = 0;

  void Run() noexcept override {
    try {
      if (!png_path.empty()) {
        if (base::Status st = out->WriteFile(png_path, png.data(), png.size()); !st.ok()) {
          png_error = st.error().text;
        } else {
          png_bytes = png.size();
        }
        png = {};  // written: its bytes are no longer needed
      }
      if (placement_path.empty() || !png_error.empty()) return;
      if (base::Status st = out->WriteFile(placement_path, placement_text); !st.ok()) {
        placement_error = st.error().text;
        return;
      }
      placed = true;
      placement_bytes = placement_text.size();
    } catch (const std::bad_alloc&) {
      (png_path.empty() || !png_error.empty() || png_bytes > 0 ? placement_error : png_error) =
          "out of memory";
    }
  }
};

// A frame after the work of a pool thread: looked up, decoded, encoded and
// handed to its folder's queue there.
struct Rendered {
  Fate fate = Fate::kExported;
  std::string reason;  // why the frame is damaged
  std::unique_ptr<FrameFiles> files;  // handed to the folder's queue; null: none to write
  bool placement_kept = false;        // an earlier run's placements file, kept
  int64_t held = 0;                   // its files and their bytes, until they are reported
};

// A placements file that an earlier run left whole: it parses (one cut
// short by a killed run, or emptied, is written again).
bool PlacementIsWhole(const Output& out, const std::string& path) {
  auto bytes = out.Read(path, exportdir::kMaxPlacementBytes);
  return bytes.ok() && exportdir::ParsePlacement(std::string(bytes.value().str())).has_value();
}

// One library of the run: what reading it found, its frames' place among
// the engine's items, and what its reports gather.
struct LibraryRun {
  std::string path;  // as named
  std::chrono::steady_clock::time_point t0;
  // Found while it is read (on a worker, before its items exist) and
  // reported in its turn.
  std::vector<std::string> problems;
  bool unread = false;  // could not be read, or its folder not made ready
  // The library, until its last frame is worked on (its reports need only
  // what is taken from it when it is read: the workers may be libraries
  // ahead of them).
  std::optional<library::Opened> lib;
  std::atomic<size_t> to_work{0};  // its frames not yet worked on
  Json description;  // for frames.json
  std::string name, dir;
  std::vector<int64_t> indexes;
  size_t base = 0;  // its first item: its start; then its frames; then its end
  pipeline::Serial files;  // the folder's files, one at a time
  // Each frame's record, its size and offsets filled when the library is
  // read, the rest by its report on the committing thread.
  std::vector<exportdir::FrameRecord> frames;
  Tally tally;
  bool ok = true;

  // A library that could not be read has one item, its start and end.
  size_t Items() const { return unread ? 1 : indexes.size() + 2; }
};

class Exporter {
 public:
  // Each library's outcome is added to `report` (a JSON array) as it ends.
  Exporter(const ExportOptions& o, Reporter& reporter, Output& out, const std::vector<std::string>& libraries,
           Json& report)
      : o_(o), reporter_(reporter), out_(out), compression_(o.compression), runs_(libraries.size()),
        report_(report) {
    for (size_t i = 0; i < libraries.size(); ++i) runs_[i].path = libraries[i];
  }

  // Exports every library; `failed` and the number of libraries with
  // errors are what the summary needs. False when cancelled.
  bool Run(Tally& all, size_t& unread);

 private:
  // What an item is: the start, a frame (its position in the range) or the
  // end of a library.
  struct Item {
    LibraryRun* run;
    enum Kind { kStart, kFrame, kEnd } kind;
    size_t k;  // the frame's position, for kFrame
  };
  Item At(size_t i);
  // Reads the next library and makes its folder ready: the engine's next batch.
  size_t More();
  void Prepare(LibraryRun& r);
  Rendered Render(LibraryRun& r, size_t k, std::vector<uint8_t>& rgba);
  void Start(LibraryRun& r);
  void Frame(LibraryRun& r, size_t k, Rendered& rendered);
  void End(LibraryRun& r, Tally& all, size_t& unread);
  // Counts a file the run wrote, or reports why it could not.
  bool Written(LibraryRun& r, const std::string& error, uint64_t bytes) {
    if (!error.empty()) {
      reporter_.Problem(error);
      r.ok = false;
      return false;
    }
    r.tally.bytes += bytes;
    return true;
  }

  const ExportOptions& o_;
  Reporter& reporter_;
  Output& out_;
  const codec::Compression compression_;
  std::vector<LibraryRun> runs_;
  Json& report_;
  size_t asked_ = 0;                  // libraries read so far (by More, one call at a time)
  size_t items_ = 0;                  // items of the libraries read
  std::atomic<size_t> published_{0};  // libraries whose items the engine knows
};

Exporter::Item Exporter::At(size_t i) {
  // The last library whose first item is at or before i.
  const size_t n = published_.load(std::memory_order_acquire);
  size_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    (runs_[mid].base <= i ? lo : hi) = mid;
  }
  LibraryRun& r = runs_[lo];
  const size_t at = i - r.base;
  if (at == 0) return {&r, Item::kStart, 0};
  if (at == r.Items() - 1) return {&r, Item::kEnd, 0};
  return {&r, Item::kFrame, at - 1};
}

size_t Exporter::More() {
  if (asked_ == runs_.size()) return 0;
  LibraryRun& r = runs_[asked_];
  Prepare(r);
  r.base = items_;
  items_ += r.Items();
  published_.store(++asked_, std::memory_order_release);
  return r.Items();
}

// What a library needs before its frames are worked on, in the order the
// checks have always been made; what goes wrong is reported in its turn.
void Exporter::Prepare(LibraryRun& r) {
  r.t0 = std::chrono::steady_clock::now();
  const auto refuse = [&r](std::string text) {
    r.problems.push_back(std::move(text));
    r.unread = true;
    r.lib.reset();
  };
  auto opened = OpenLibrary(r.path);
  if (!opened.ok()) return refuse(opened.error().text);  // the text begins with the name
  r.lib.emplace(std::move(opened).value());
  const library::Opened& lib = *r.lib;
  r.name = BaseName(lib.path);
  r.dir = o_.output_is_library ? o_.output : Join(o_.output, r.name);
  // The check before the run saw the name as given; the partner found may be named otherwise.
  if (r.name != FolderName(r.path) && !o_.force && !o_.skip_existing && out_.HasEntries(r.dir))
    return refuse(r.dir + " is not empty; --force writes over it, --skip-existing keeps its files");
  r.indexes = o_.select.Indexes(*lib.lib);
  // Checked before --force clears anything: a range past the library's end
  // is a mistake, not a wish for an empty folder.
  if (std::string none = o_.select.HoldsNone(r.path, *lib.lib); !none.empty()) return refuse(std::move(none));
  if (base::Status st = out_.MakeFolders(r.dir); !st.ok()) return refuse(st.error().text);
  // --force writes the library's export anew: frame files of an earlier run
  // that this one does not write (another range, a frame now damaged) would
  // otherwise stay beside a frames.json that does not list them. Files that
  // are not the export's own are left alone.
  if (o_.force) {
    base::Status st = RemoveFrameFiles(out_, r.dir, "png");
    if (st.ok() && out_.IsFolder(Join(r.dir, kPlacementsDir)))
      st = RemoveFrameFiles(out_, Join(r.dir, kPlacementsDir), "txt");
    if (!st.ok()) return refuse(st.error().text);
  }
  if (o_.placements)
    if (base::Status st = out_.MakeFolders(Join(r.dir, kPlacementsDir)); !st.ok()) return refuse(st.error().text);
  // With what a writer keeps (the frame table, headers, palette), so that
  // pack makes the same library again.
  r.description = describe::LibraryJson(describe::Describe(lib), o_.action_name, /*kept=*/true);
  r.tally.counts = CountFrames(*lib.lib, r.indexes);
  r.frames.resize(r.indexes.size());
  for (size_t k = 0; k < r.indexes.size(); ++k) {
    exportdir::FrameRecord& rec = r.frames[k];
    rec.index = r.indexes[k];
    if (const library::LibImage* f = lib.lib->GetImage(rec.index)) {
      rec.width = f->GetWidth(), rec.height = f->GetHeight();
      rec.offset_x = f->GetOffsetX(), rec.offset_y = f->GetOffsetY();
      rec.storage = f->GetStorage();
    }
  }
  r.to_work = r.indexes.size();
  if (r.indexes.empty()) r.lib.reset();
}

// `rgba` is the buffer the frame is decoded into, lent by the engine.
Rendered Exporter::Render(LibraryRun& run, size_t k, std::vector<uint8_t>& rgba) {
  const library::LibFile& lib = *run.lib->lib;
  const int64_t index = run.indexes[k];
  Rendered r;
  const library::LibImage* f = lib.GetImage(index);
  switch (library::StateOf(f)) {
    case library::FrameState::kAbsent: r.fate = Fate::kAbsent; return r;
    case library::FrameState::kEmpty: r.fate = Fate::kEmpty; return r;
    // A record that cannot be read is damaged whatever size it claims, and
    // a PNG an earlier run left for it is not kept.
    case library::FrameState::kDamaged:
      r.fate = Fate::kDamaged;
      r.reason = std::string(f->DamageText());
      return r;
    case library::FrameState::kPixels: break;
  }
  const std::string png_path = Join(run.dir, FrameName(index, "png"));
  // A file cut short by an interrupted run is written again.
  if (o_.skip_existing && IsCompletePng(out_, png_path)) {
    r.fate = Fate::kKept;
  } else {
    const auto damaged = [&r](std::string why) {
      r.fate = Fate::kDamaged;
      r.reason = std::move(why);
      return std::move(r);
    };
    if (const base::Status st = library::DecodeRGBA(*f, rgba); !st.ok()) return damaged(st.error().text);
    const auto w = static_cast<size_t>(f->GetWidth()), h = static_cast<size_t>(f->GetHeight());
    if (rgba.size() != w * h * 4)
      return damaged(base::Format("the decoded frame has %zu bytes instead of %zu", rgba.size(), w * h * 4));
    auto files = std::make_unique<FrameFiles>();
    base::MemorySink png(files->png);
    if (const base::Status st = codec::EncodePNGRGBA(rgba.data(), w, h, png, compression_); !st.ok())
      return damaged(st.error().text);
    // The encoder reserves for the worst case; a file waiting to be written
    // (its folder may have thousands before it) keeps only its bytes.
    files->png.shrink_to_fit();
    files->png_path = png_path;
    r.files = std::move(files);
  }
  if (o_.placements) {
    const std::string target = Join(run.dir, exportdir::PlacementFile(index));
    if (r.fate == Fate::kKept && PlacementIsWhole(out_, target)) {
      r.placement_kept = true;
    } else {
      if (!r.files) r.files = std::make_unique<FrameFiles>();
      r.files->placement_path = target;
      r.files->placement_text = exportdir::PlacementText(f->GetOffsetX(), f->GetOffsetY());
    }
  }
  // Nothing after this may fail, and the files are the queue's to write
  // (and free) from here on.
  if (r.files) {
    const FrameFiles& ff = *r.files;
    r.held = static_cast<int64_t>(sizeof ff + ff.png.capacity() + ff.png_path.capacity() +
                                  ff.placement_path.capacity() + ff.placement_text.capacity());
    r.files->out = &out_;
    run.files.Hand(*r.files);
  }
  return r;
}

void Exporter::Start(LibraryRun& r) {
  if (runs_.size() > 1)
    reporter_.SetOverall("library", static_cast<int64_t>(&r - runs_.data()) + 1, static_cast<int64_t>(runs_.size()));
  for (const std::string& p : r.problems) reporter_.Problem(p);
  if (!r.unread) reporter_.Start(r.name, static_cast<int64_t>(r.indexes.size()));
}

void Exporter::Frame(LibraryRun& run, size_t k, Rendered& r) {
  const int64_t index = run.indexes[k];
  if (r.files) run.files.Wait(*r.files);
  const FrameFiles* files = r.files.get();
  if (r.fate == Fate::kExported && !Written(run, files->png_error, files->png_bytes)) {
    r.fate = Fate::kDamaged;
    r.reason = "not written";
  }
  Tally& t = run.tally;
  exportdir::Status status = exportdir::Status::kExported;
  switch (r.fate) {
    case Fate::kAbsent: status = exportdir::Status::kAbsent; break;
    case Fate::kEmpty: status = exportdir::Status::kEmpty; break;
    case Fate::kKept: ++t.kept; break;
    case Fate::kExported: ++t.exported; break;
    case Fate::kDamaged:
      status = exportdir::Status::kDamaged, ++t.damaged;
      reporter_.Problem(base::Format("%s: frame %lld: %s", run.path.c_str(), static_cast<long long>(index),
                                    r.reason.c_str()));
      break;
  }
  const bool file = r.fate == Fate::kExported || r.fate == Fate::kKept;
  bool placed = false;
  if (o_.placements && file)
    placed = r.placement_kept ||
             (files != nullptr && Written(run, files->placement_error, files->placement_bytes) && files->placed);
  exportdir::FrameRecord& rec = run.frames[k];
  rec.status = status;
  rec.has_file = file;
  rec.has_placement = placed;
  rec.reason = std::move(r.reason);
  reporter_.Step(static_cast<int64_t>(k) + 1);
}

void Exporter::End(LibraryRun& r, Tally& all, size_t& unread) {
  if (!r.unread) {
    reporter_.Finish();
    const std::string json = exportdir::FramesJson(r.description, r.frames);
    if (base::Status st = out_.WriteFile(Join(r.dir, kFramesJson), json); !st.ok()) {
      reporter_.Problem(st.error().text);
      r.ok = false;
    } else {
      r.tally.bytes += json.size();
    }
    r.tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.t0).count();
    reporter_.Info(r.name + ": " + r.tally.Text(o_.skip_existing));
  }
  if (r.unread || !r.ok) ++unread;
  all.Add(r.tally);
  Json lib = Json::object();
  lib["library"] = r.path;
  lib["folder"] = r.dir.empty() ? Json() : Json(r.dir);
  lib["frames_json"] = r.unread ? Json() : Json(Join(r.dir, kFramesJson));
  lib["complete"] = !r.unread && r.ok;
  r.tally.Into(lib);
  report_.push_back(std::move(lib));
  r.frames = {};
  r.description = {};
}

bool Exporter::Run(Tally& all, size_t& unread) {
  pipeline::OrderedWork<Rendered> w;
  w.more = [this] { return More(); };
  w.cost = [this](size_t i) {
    const Item it = At(i);
    return it.kind == Item::kFrame ? Cost(it.run->lib->lib->GetImage(it.run->indexes[it.k])) : 0;
  };
  w.produce = [this](size_t i, pipeline::Scratch& rgba) {
    const Item it = At(i);
    if (it.kind != Item::kFrame) return Rendered{};
    // The last of a library's frames to be worked on lets its bytes go, run out of memory or not.
    struct Worked {
      LibraryRun& run;
      ~Worked() {
        if (run.to_work.fetch_sub(1, std::memory_order_acq_rel) == 1) run.lib.reset();
      }
    } worked{*it.run};
    return Render(*it.run, it.k, rgba);
  };
  w.held = [](const Rendered& r) { return r.held; };
  // A run that stops leaves files handed to a folder's queue: they are
  // written (or fail) before their task goes.
  w.drop = [this](size_t i, Rendered& r) {
    if (r.files) At(i).run->files.Wait(*r.files);
  };
  w.commit = [&](size_t i, pipeline::Outcome<Rendered>& done) {
    if (reporter_.Cancelled()) throw Stopped{};
    const Item it = At(i);
    if (it.kind == Item::kStart) {
      Start(*it.run);
      if (it.run->unread) End(*it.run, all, unread);  // its one item is its end too
      return;
    }
    if (it.kind == Item::kEnd) return End(*it.run, all, unread);
    if (!done.ok()) {
      // Out of memory: that frame is damaged; the others go on.
      done.result.emplace();
      done.result->fate = Fate::kDamaged;
      done.result->reason = "out of memory";
    }
    Frame(*it.run, it.k, *done.result);
  };
  pipeline::OrderedOptions options;
  // The workers may run far ahead of the reports: into the next libraries
  // while the files of one (thousands of them, created one at a time) are
  // still being written, so that the folders of many libraries are written
  // side by side. A frame waiting for its report holds only its files (a
  // few hundred bytes, and the PNG's until it is written), and they count
  // against the budget.
  options.window = size_t{1} << 17;
  try {
    pipeline::RunOrdered(0, w, options);
  } catch (const Stopped&) {
    return false;
  }
  return true;
}

}  // namespace

JobResult Export(const ExportOptions& o, Reporter& reporter, Output& out) {
  JobResult result{kOk, {{"libraries", Json::array()}}};
  const auto t0 = std::chrono::steady_clock::now();
  bool failed = false;
  const std::vector<std::string> libraries = FindLibraries(o.inputs, reporter, failed);

  // Refused before anything is written: a folder with something in it, and
  // two libraries of the same name, which would share one folder.
  bool refused = false;
  if (out.Exists(o.output) && !out.IsFolder(o.output)) {
    reporter.Problem(o.output + " is a file, not a folder; -o names the folder that receives the exports");
    return {kUsage, result.document};
  }
  std::set<std::string> folders;
  for (const std::string& path : libraries) {
    const std::string folder = o.output_is_library ? o.output : Join(o.output, FolderName(path));
    if (!folders.insert(folder).second) {
      reporter.Problem(path + ": another library of this run writes into " + folder);
      refused = true;
    } else if (!o.force && !o.skip_existing && out.HasEntries(folder)) {
      reporter.Problem(folder + " is not empty; --force writes over it, --skip-existing keeps its files");
      refused = true;
    }
  }
  if (refused) return {kUsage, result.document};
  // One export at a time into a folder: a second one would mix its files
  // with this one's under one frames.json.
  if (base::Status st = out.MakeFolders(o.output); !st.ok()) {
    reporter.Problem(st.error().text);
    return {kDamaged, result.document};
  }
  int locked_status = kOk;
  auto lock = out.Lock(o.output, &locked_status);
  if (!lock.ok()) {
    reporter.Problem(lock.error().text);
    return {locked_status, result.document};
  }

  // The libraries' folders lie in the locked one: what a killed export
  // left in them (and in their placements) goes, as in the locked folder.
  if (auto inside = out.Folders(o.output); inside.ok()) {
    for (const std::string& f : inside.value()) {
      out.Tidy(Join(o.output, f));
      out.Tidy(Join(Join(o.output, f), kPlacementsDir));
    }
  }

  Exporter exporter(o, reporter, out, libraries, result.document["libraries"]);
  Tally all;
  size_t unread = 0;
  if (!exporter.Run(all, unread)) return Cancelled(out, std::move(result.document));
  if (unread > 0) failed = true;
  all.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string total = base::Format("all %zu %s", libraries.size(),
                                   libraries.size() == 1 ? "library" : "libraries");
  if (unread > 0) total += base::Format(" (%zu with errors)", unread);
  reporter.Info(total + ": " + all.Text(o.skip_existing));
  all.Into(result.document["all"]);
  result.status = failed || all.damaged > 0 ? kDamaged : kOk;
  return result;
}

}  // namespace kit
