// `spritekit convert IN... -o OUT`: any library into any format spritekit
// writes, in one step: each frame decoded in true colour and stored as the
// target format stores it, as an export and a pack would, without the
// folder between them. A folder of libraries (or several) goes into a
// folder, one library each, in the format --format names.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"

#include "base/format.h"
#include "choices.h"
#include "command.h"
#include "files.h"
#include "libraries.h"
#include "library/decode.h"
#include "library/limits.h"
#include "progress.h"
#include "summary.h"
#include "write.h"

namespace spritekit {
namespace {

struct ConvertOptions {
  std::vector<std::string> inputs;
  std::string output;
  std::string format;  // lib, wzl, wil: the extension of the libraries written into a folder
  int mode = 0;  // 0: chosen frame by frame (WriterOptions::new_mode)
  ChoicesGiven choices;  // --crystal-version
  bool exact = false;
  bool force = false;
  bool json = false;
};

// The file name without its extension ("Mon2.wil" -> "Mon2").
std::string Stem(const std::string& path) {
  std::string name = BaseName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

WriteJob ConvertJob(const library::Opened& src, const Destination& dest, int mode, bool exact, const std::string& in) {
  const library::LibFile& lib = *src.lib;
  const bool same_format = src.format == dest.format;
  WriteJob job;
  job.frames = static_cast<size_t>(lib.GetTotal());
  if (same_format) job.options.keep = lib.GetContainer();
  job.options.new_mode = mode;
  job.exact = exact;
  job.cost = [&lib](size_t k) -> int64_t {
    const library::LibImage* f = lib.GetImage(static_cast<int64_t>(k));
    const auto need = f ? f->DecodeNeeds(library::Target::kRGBA8, library::Limits{}) : std::nullopt;
    // The decoded pixels, and their stored form beside them.
    return need ? static_cast<int64_t>(*need) * 2 : 0;
  };
  job.make = [&lib, same_format, in](size_t k) {
    Made m;
    const library::LibImage* f = lib.GetImage(static_cast<int64_t>(k));
    if (f == nullptr) {
      m.kind = Made::Kind::kAbsent;
      return m;
    }
    m.in.offset_x = f->GetOffsetX(), m.in.offset_y = f->GetOffsetY();
    // A damaged frame goes on to be decoded, which fails with its reason.
    if (library::StateOf(f) == library::FrameState::kEmpty) {
      // An empty record keeps its size fields when no pixels are expected of it.
      const bool keep = f->GetWidth() <= 0 || f->GetHeight() <= 0;
      m.in.width = keep ? f->GetWidth() : 0, m.in.height = keep ? f->GetHeight() : 0;
      return m;
    }
    m.kind = Made::Kind::kPixels;
    if (same_format) m.in.storage = f->GetStorage();
    m.in.indexed_over = f->IndexedOver();
    m.in.width = f->GetWidth(), m.in.height = f->GetHeight();
    if (base::Status st = library::DecodeRGBA(*f, m.rgba); !st.ok())
      m.error = base::Format("%s: frame %zu: %s", in.c_str(), k, st.error().text.c_str());
    return m;
  };
  return job;
}

namespace {

// Converts one library into `out`; false when it could not be read or written.
bool ConvertOne(const std::string& in, const std::string& out, const ConvertOptions& o, const Global&,
                Console& console, Json& result) {
  auto opened = OpenLibrary(in);
  if (!opened.ok()) {
    console.Problem(opened.error().text);
    return false;
  }
  const library::Opened& src = opened.value();
  Destination dest = DestinationFor(out);
  WriteJob job = ConvertJob(src, dest, o.mode, o.exact, in);
  // A choice given wins over what the source's container keeps (checked in Convert).
  ApplyWriterChoices(o.choices, *dest.format, job.options);
  const Written w = WriteLibrary(dest, job, BaseName(out), console);
  if (w.status != kExitOk) return false;
  Json written = WrittenJson(w, dest);
  written["from"] = in;
  result["libraries"].push_back(std::move(written));
  console.Info(base::Format("%s: %s%s; %llu bytes written", out.c_str(), w.counts.Text().c_str(),
                            w.ModesText().c_str(), static_cast<unsigned long long>(w.bytes)));
  return true;
}

int Convert(const ConvertOptions& o, const Global& g, Console& console, Json& result) {
  bool failed = false;
  const bool one = o.inputs.size() == 1 && !IsDirectory(o.inputs[0]);
  const bool named = !IsDirectory(o.output) && CheckLibraryName(o.output).empty();
  if (named && !one) {
    console.Problem("-o " + o.output + " names one library; several are converted into a folder (-o DIR --format EXT)");
    return kExitUsage;
  }
  if (named && !o.format.empty() && library::WriterFor("x." + o.format, Formats()) !=
                                        library::WriterFor(o.output, Formats())) {
    console.Problem("-o " + o.output + " and --format " + o.format + " name different formats");
    return kExitUsage;
  }
  if (!named && o.format.empty() && !IsDirectory(o.output) && !library::ExtensionOf(BaseName(o.output)).empty()) {
    console.Problem("-o " + CheckLibraryName(o.output));
    return kExitUsage;
  }
  if (!named && o.format.empty()) {
    console.Problem("-o " + o.output + " is a folder: --format " + OneOfWords(WrittenExtensions()) +
                    " says what to write into it");
    return kExitUsage;
  }
  const library::Format* target = library::WriterFor(named ? o.output : "x." + o.format, Formats());
  if (const std::string refused = CheckWriterChoices(o.choices, *target); !refused.empty()) {
    console.Problem(refused);
    return kExitUsage;
  }
  // The folder written into is locked before any name is looked at: two
  // runs writing one library would otherwise both find it free, and leave
  // one's data file beside the other's index.
  const auto lock_folder = [&console](const std::string& dir, std::optional<fs::FolderLock>& held) {
    if (base::Status st = MakeDirectories(dir); !st.ok()) {
      console.Problem(st.error().text);
      return kExitDamaged;
    }
    int status = kExitOk;
    auto lock = LockFolder(dir, &status);
    if (!lock.ok()) {
      console.Problem(lock.error().text);
      return status;
    }
    held.emplace(std::move(lock).value());
    return kExitOk;
  };
  std::optional<fs::FolderLock> held;
  if (named) {
    if (const int st = lock_folder(FolderOf(o.output), held); st != kExitOk) return st;
    if (const std::string refused = OverwriteRefusal(DestinationFor(o.output)); !refused.empty() && !o.force) {
      console.Problem(refused);
      return kExitUsage;
    }
    return ConvertOne(o.inputs[0], o.output, o, g, console, result) ? kExitOk : kExitDamaged;
  }

  if (Exists(o.output) && !IsDirectory(o.output)) {
    console.Problem(o.output + " is a file, not a folder; -o names the folder that receives the libraries");
    return kExitUsage;
  }
  const std::vector<std::string> libraries = FindLibraries(o.inputs, console, failed);
  // Refused before anything is written: two libraries that would make one.
  std::map<std::string, std::string> outputs;
  std::vector<std::pair<std::string, std::string>> work;
  for (const std::string& in : libraries) {
    const std::string out = Join(o.output, Stem(in) + "." + o.format);
    const std::string key = base::AsciiLower(out);
    if (auto [it, fresh] = outputs.emplace(key, in); !fresh) {
      console.Problem(in + " and " + it->second + " would both be written to " + out);
      return kExitUsage;
    }
    work.emplace_back(in, out);
  }
  if (const int st = lock_folder(o.output, held); st != kExitOk) return st;
  // Refused before anything is written: a library there already, unasked.
  for (const auto& [in, out] : work) {
    if (const std::string refused = OverwriteRefusal(DestinationFor(out)); !refused.empty() && !o.force) {
      console.Problem(refused);
      return kExitUsage;
    }
  }
  for (size_t k = 0; k < work.size(); ++k) {
    if (work.size() > 1) console.SetOverall("library", static_cast<int64_t>(k) + 1, static_cast<int64_t>(work.size()));
    failed |= !ConvertOne(work[k].first, work[k].second, o, g, console, result);
  }
  return failed ? kExitDamaged : kExitOk;
}

int RunConvert(const ConvertOptions& o, const Global& g) {
  return RunWithSummary("convert", o.json, g, {{"libraries", Json::array()}},
                        [&](Console& console, Json& result) { return Convert(o, g, console, result); });
}

}  // namespace

Command RegisterConvert(CLI::App& parent, const Global& global) {
  return MakeCommand<ConvertOptions>(
      parent, global, RunConvert, "convert",
      "Write libraries in another format (" + FileNames(" + ") + ") in one step",
      [](CLI::App* cmd, ConvertOptions* o) {
        AddLibraryInputs(*cmd, o->inputs);
        cmd->add_option("-o,--output", o->output, "The library to write (its extension names the format), or a folder")
            ->required()
            ->check(NotStandardOutput("libraries, each a file or a pair of them"))
            ->type_name("OUT");
        cmd->add_option("--format", o->format, "The format of the libraries written into a folder")
            ->check(OneOf(WrittenExtensions()))
            ->type_name(Bars(WrittenExtensions()));
        AddWriteOptions(*cmd, o->mode, o->exact, /*chosen=*/true);
        AddWriterChoices(*cmd, o->choices);
        AddForceOption(*cmd, o->force);
        AddJsonFlag(*cmd, o->json);
      });
}

}  // namespace spritekit
