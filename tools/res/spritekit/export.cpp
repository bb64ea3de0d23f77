// `spritekit export LIB|DIR... [-o OUT]`: every frame of every library as a
// true-colour PNG in OUT/<library file name>/, with frames.json (and, on
// request, a placements file per frame) so that the folder can be placed or
// packed again without the library. Frames are decoded and encoded on all
// cores; files and console lines are written in index order by this thread.
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "codec/encode.h"
#include "command.h"
#include "describe.h"
#include "files.h"
#include "libraries.h"
#include "pipeline/pipeline.h"
#include "progress.h"
#include "select.h"
#include "sequence/naming.h"

namespace spritekit {
namespace {

// Folder of the placements files inside a library's folder, and their form:
// the drawing offset X on the first line and Y on the second, under the
// frame's name with .txt, the way library editors import them back.
constexpr const char* kPlacementsDir = "Placements";
constexpr const char* kFramesJson = "frames.json";

struct ExportOptions {
  std::vector<std::string> inputs;
  std::string output = "out";
  bool force = false;
  bool skip_existing = false;
  bool placements = false;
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
std::string FrameName(int64_t index, const char* ext) { return sequence::IndexFileName(index, ext); }

// An index given as an index file names the folder after its data file.
std::string FolderName(const std::string& input) {
  std::string name = BaseName(input);
  const std::string lower = base::AsciiLower(name);
  const bool index_file = lower.size() > 4 && (lower.ends_with(".wzx") || lower.ends_with(".wix"));
  if (index_file) name.back() = name.back() == 'x' ? 'l' : 'L';
  return name;
}

// Where a frame ends up.
enum class Fate { kExported, kKept, kEmpty, kAbsent, kDamaged };

// What the work of one frame did; frames are decoded, encoded and written by
// worker threads, so that no file-system call waits on the thread that
// keeps the order.
struct Outcome {
  Fate fate = Fate::kExported;
  std::string reason;       // why the frame is damaged
  std::string write_error;  // a file that could not be written, to be reported
  bool placed = false;      // its placements file is there
  uint64_t bytes = 0;       // written
};

struct Job {
  const resource::LibImage* frame;
  int64_t index;
  const std::string* dir;
  const ExportOptions* o;
};

Outcome Produce(const Job& job) {
  thread_local std::vector<uint8_t> rgba;
  const resource::LibImage& frame = *job.frame;
  Outcome r;
  const std::string png = Join(*job.dir, FrameName(job.index, "png"));
  auto write = [&r](const std::string& file, const uint8_t* data, size_t n) {
    const base::Status st = WriteWholeFile(file, data, n);
    if (!st.ok()) {
      r.write_error = st.error().text;
      return false;
    }
    r.bytes += n;
    return true;
  };
  // A file cut short by an interrupted run is written again.
  if (job.o->skip_existing && IsCompletePng(png)) {
    r.fate = Fate::kKept;
  } else {
    const auto damaged = [&r](std::string why) {
      r.fate = Fate::kDamaged;
      r.reason = std::move(why);
      return r;
    };
    if (const base::Status st = frame.DecodeRGBA(rgba); !st.ok()) return damaged(st.error().text);
    const auto w = static_cast<size_t>(frame.GetWidth()), h = static_cast<size_t>(frame.GetHeight());
    if (rgba.size() != w * h * 4)
      return damaged(base::Format("the decoded frame has %zu bytes instead of %zu", rgba.size(),
                                  w * h * 4));
    std::vector<uint8_t> encoded;
    if (const base::Status st = codec::EncodePNGRGBA(rgba.data(), w, h, encoded); !st.ok())
      return damaged(st.error().text);
    if (!write(png, encoded.data(), encoded.size())) {
      std::string why = "not written: " + r.write_error;
      r.write_error.clear();  // reported once, as the frame's damage
      return damaged(std::move(why));
    }
  }
  if (job.o->placements) {
    const std::string target =
        Join(*job.dir, std::string(kPlacementsDir) + "/" + FrameName(job.index, "txt"));
    if (r.fate == Fate::kKept && Exists(target)) {
      r.placed = true;
    } else {
      const std::string text = base::Format("%lld\n%lld\n",
                                            static_cast<long long>(frame.GetOffsetX()),
                                            static_cast<long long>(frame.GetOffsetY()));
      r.placed = write(target, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
  }
  return r;
}

struct Item {
  int64_t index;
  const resource::LibImage* frame;
  Fate fate;  // kAbsent, kEmpty, or kExported for a frame with work
};

class Exporter {
 public:
  Exporter(const ExportOptions& o, const Global& g, Console& console)
      : o_(o), g_(g), console_(console) {}

  // Exports one library; false when it could not be read or written at all.
  bool Library(const std::string& path, Tally& tally);

 private:
  void Finish(const Item& item, const Outcome& out, Json& frames, Tally& t, bool& ok);

  const ExportOptions& o_;
  const Global& g_;
  Console& console_;
  std::string path_;  // the library being exported, as named
};

void Exporter::Finish(const Item& item, const Outcome& out, Json& frames, Tally& t, bool& ok) {
  const resource::LibImage* f = item.frame;
  const Fate fate = item.fate == Fate::kExported ? out.fate : item.fate;
  t.bytes += out.bytes;
  if (!out.write_error.empty()) {
    console_.Problem(out.write_error);
    ok = false;
  }
  const char* status = "exported";
  switch (fate) {
    case Fate::kAbsent: status = "absent", ++t.absent; break;
    case Fate::kEmpty: status = "empty", ++t.empty; break;
    case Fate::kKept: ++t.kept; break;
    case Fate::kExported: ++t.exported; break;
    case Fate::kDamaged:
      status = "damaged", ++t.damaged;
      console_.Problem(base::Format("%s: frame %lld: %s", path_.c_str(),
                                    static_cast<long long>(item.index), out.reason.c_str()));
      break;
  }
  const bool file = fate == Fate::kExported || fate == Fate::kKept;
  Json j;
  j["index"] = item.index;
  j["status"] = status;
  j["file"] = file ? Json(FrameName(item.index, "png")) : Json(nullptr);
  j["width"] = f ? Json(f->GetWidth()) : Json(nullptr);
  j["height"] = f ? Json(f->GetHeight()) : Json(nullptr);
  j["offset_x"] = f ? Json(f->GetOffsetX()) : Json(nullptr);
  j["offset_y"] = f ? Json(f->GetOffsetY()) : Json(nullptr);
  j["placement"] = file && out.placed
                       ? Json(std::string(kPlacementsDir) + "/" + FrameName(item.index, "txt"))
                       : Json(nullptr);
  j["reason"] = fate == Fate::kDamaged ? Json(out.reason) : Json(nullptr);
  frames.push_back(std::move(j));
}

bool Exporter::Library(const std::string& path, Tally& t) {
  const auto t0 = std::chrono::steady_clock::now();
  path_ = path;
  auto opened = libopen::OpenLibrary(path);
  if (!opened.ok()) {
    console_.Problem(opened.error().text);  // the text begins with the name
    return false;
  }
  const libopen::Library& lib = opened.value();
  const std::string name = BaseName(lib.path);
  const std::string dir = Join(o_.output, name);
  // The pre-check saw the name as given; the partner found may be named otherwise.
  if (name != FolderName(path) && !o_.force && !o_.skip_existing && IsNonEmptyDirectory(dir)) {
    console_.Problem(dir + " is not empty; --force writes over it, --skip-existing keeps its files");
    return false;
  }
  if (base::Status st = MakeDirectories(dir); !st.ok()) {
    console_.Problem(st.error().text);
    return false;
  }
  if (o_.placements) {
    if (base::Status st = MakeDirectories(Join(dir, kPlacementsDir)); !st.ok()) {
      console_.Problem(st.error().text);
      return false;
    }
  }

  const std::vector<int64_t> indexes = o_.select.Indexes(*lib.lib);
  Json frames = Json::array();
  bool ok = true;
  console_.Start(name, static_cast<int64_t>(indexes.size()));
  pipeline::OrderedQueue<Item, Outcome> queue(pipeline::WorkerPool::Shared().threads() * 2);
  size_t next = 0;
  int64_t done = 0;
  while (next < indexes.size() || !queue.Empty()) {
    while (next < indexes.size() && queue.HasRoom()) {
      const int64_t i = indexes[next];
      const resource::LibImage* f = lib.lib->GetImage(i);
      if (f == nullptr) {
        queue.Push(Item{i, f, Fate::kAbsent});
      } else if (f->GetWidth() < 1 || f->GetHeight() < 1) {
        queue.Push(Item{i, f, Fate::kEmpty});
      } else {
        // The RGBA buffer, the rows to compress and the compressed file.
        const int64_t cost = f->GetWidth() * f->GetHeight() * 10;
        if (!queue.HasRoomFor(cost)) break;
        const Job job{f, i, &dir, &o_};
        queue.Push(Item{i, f, Fate::kExported}, [job] { return Produce(job); }, cost);
      }
      ++next;
    }
    auto slot = queue.Pop();
    Outcome out;
    if (slot.result) out = slot.result->get();
    Finish(slot.item, out, frames, t, ok);
    console_.Step(++done);
  }
  console_.Finish();

  Json doc = DescribeLibrary(lib);
  doc.erase("frame_table");
  doc["frames"] = std::move(frames);
  const std::string json = doc.dump(1) + "\n";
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
  std::set<std::string> folders;
  for (const std::string& path : libraries) {
    const std::string folder = Join(o.output, FolderName(path));
    if (!folders.insert(folder).second) {
      console.Problem(path + ": another library of this run writes into " + folder);
      refused = true;
    } else if (!o.force && !o.skip_existing && IsNonEmptyDirectory(folder)) {
      console.Problem(folder + " is not empty; --force writes over it, --skip-existing keeps its files");
      refused = true;
    }
  }
  if (refused) return kExitUsage;

  Exporter exporter(o, g, console);
  Tally all;
  size_t unread = 0;
  for (const std::string& path : libraries) {
    Tally t;
    if (!exporter.Library(path, t)) {
      failed = true;
      ++unread;
    }
    all.Add(t);
  }
  all.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string total = base::Format("all %zu libraries", libraries.size());
  if (unread > 0) total += base::Format(" (%zu with errors)", unread);
  console.Info(total + ": " + all.Text(o.skip_existing), g.quiet);
  return failed || all.damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace

Command RegisterExport(CLI::App& parent, const Global& global) {
  auto o = std::make_shared<ExportOptions>();
  CLI::App* cmd = parent.add_subcommand(
      "export", "Write every frame as a true-colour PNG, with frames.json, into OUT/<library>/");
  AddLibraryInputs(*cmd, o->inputs);
  cmd->add_option("-o,--output", o->output, "Folder that receives one folder per library")
      ->capture_default_str()
      ->type_name("OUT");
  CLI::Option* force = cmd->add_flag("--force", o->force, "Write into library folders that are not empty");
  cmd->add_flag("--skip-existing", o->skip_existing,
                "Keep frame files that are already there and write only the missing ones")
      ->excludes(force);
  cmd->add_flag("--placements", o->placements,
                "Also write Placements/NNNNN.txt per frame: offset X on line 1, Y on line 2");
  o->select.AddOptions(*cmd);
  return {cmd, [o, &global] { return RunExport(*o, global); }};
}

}  // namespace spritekit
