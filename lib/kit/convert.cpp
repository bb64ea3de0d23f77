#include "kit/convert.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "kit/libraries.h"
#include "kit/paths.h"
#include "library/decode.h"
#include "library/limits.h"

namespace kit {
namespace {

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

// Converts one library into `out`: kOk, kDamaged when it could not be read
// or written, kCancelled.
int ConvertOne(const std::string& in, const std::string& out, const ConvertOptions& o, Reporter& reporter,
               Output& output, Json& result) {
  auto opened = OpenLibrary(in);
  if (!opened.ok()) {
    reporter.Problem(opened.error().text);
    return kDamaged;
  }
  const library::Opened& src = opened.value();
  Destination dest = DestinationFor(out);
  WriteJob job = ConvertJob(src, dest, o.mode, o.exact, in);
  // A choice given wins over what the source's container keeps (checked in Run).
  ApplyWriterChoices(o.choices, *dest.format, job.options);
  const Written w = WriteLibrary(dest, job, BaseName(out), reporter, output);
  if (w.status != kOk) return w.status;
  Json written = WrittenJson(w, dest, output);
  written["from"] = in;
  result["libraries"].push_back(std::move(written));
  reporter.Info(base::Format("%s: %s%s; %llu bytes written", out.c_str(), w.counts.Text().c_str(),
                             w.ModesText().c_str(), static_cast<unsigned long long>(w.bytes)));
  return kOk;
}

int Run(const ConvertOptions& o, Reporter& reporter, Output& output, Json& result) {
  bool failed = false;
  const bool one = o.inputs.size() == 1 && !IsDirectory(o.inputs[0]);  // inputs are read from the disk
  const bool named = !output.IsFolder(o.output) && CheckLibraryName(o.output).empty();
  if (named && !one) {
    reporter.Problem("-o " + o.output +
                     " names one library; several are converted into a folder (-o DIR --format EXT)");
    return kUsage;
  }
  if (named && !o.format.empty() && library::WriterFor("x." + o.format, Formats()) !=
                                        library::WriterFor(o.output, Formats())) {
    reporter.Problem("-o " + o.output + " and --format " + o.format + " name different formats");
    return kUsage;
  }
  if (!named && o.format.empty() && !output.IsFolder(o.output) && !library::ExtensionOf(BaseName(o.output)).empty()) {
    reporter.Problem("-o " + CheckLibraryName(o.output));
    return kUsage;
  }
  if (!named && o.format.empty()) {
    reporter.Problem("-o " + o.output + " is a folder: --format " + OneOfWords(WrittenExtensions()) +
                     " says what to write into it");
    return kUsage;
  }
  const library::Format* target = library::WriterFor(named ? o.output : "x." + o.format, Formats());
  if (const std::string refused = CheckWriterChoices(o.choices, *target); !refused.empty()) {
    reporter.Problem(refused);
    return kUsage;
  }
  // The folder written into is locked before any name is looked at: two
  // runs writing one library would otherwise both find it free, and leave
  // one's data file beside the other's index.
  const auto lock_folder = [&reporter, &output](const std::string& dir, std::unique_ptr<Held>& held) {
    if (base::Status st = output.MakeFolders(dir); !st.ok()) {
      reporter.Problem(st.error().text);
      return kDamaged;
    }
    int status = kOk;
    auto lock = output.Lock(dir, &status);
    if (!lock.ok()) {
      reporter.Problem(lock.error().text);
      return status;
    }
    held = std::move(lock).value();
    return kOk;
  };
  std::unique_ptr<Held> held;
  if (named) {
    if (const int st = lock_folder(FolderOf(o.output), held); st != kOk) return st;
    if (const std::string refused = OverwriteRefusal(DestinationFor(o.output), output); !refused.empty() && !o.force) {
      reporter.Problem(refused);
      return kUsage;
    }
    return ConvertOne(o.inputs[0], o.output, o, reporter, output, result);
  }

  if (output.Exists(o.output) && !output.IsFolder(o.output)) {
    reporter.Problem(o.output + " is a file, not a folder; -o names the folder that receives the libraries");
    return kUsage;
  }
  const std::vector<std::string> libraries = FindLibraries(o.inputs, reporter, failed);
  // Refused before anything is written: two libraries that would make one.
  std::map<std::string, std::string> outputs;
  std::vector<std::pair<std::string, std::string>> work;
  for (const std::string& in : libraries) {
    const std::string out = Join(o.output, Stem(in) + "." + o.format);
    const std::string key = base::AsciiLower(out);
    if (auto [it, fresh] = outputs.emplace(key, in); !fresh) {
      reporter.Problem(in + " and " + it->second + " would both be written to " + out);
      return kUsage;
    }
    work.emplace_back(in, out);
  }
  if (const int st = lock_folder(o.output, held); st != kOk) return st;
  // Refused before anything is written: a library there already, unasked.
  for (const auto& [in, out] : work) {
    if (const std::string refused = OverwriteRefusal(DestinationFor(out), output); !refused.empty() && !o.force) {
      reporter.Problem(refused);
      return kUsage;
    }
  }
  for (size_t k = 0; k < work.size(); ++k) {
    if (work.size() > 1) reporter.SetOverall("library", static_cast<int64_t>(k) + 1, static_cast<int64_t>(work.size()));
    const int status = ConvertOne(work[k].first, work[k].second, o, reporter, output, result);
    if (status == kCancelled) return kCancelled;
    failed |= status != kOk;
  }
  return failed ? kDamaged : kOk;
}

}  // namespace

JobResult Convert(const ConvertOptions& o, Reporter& reporter, Output& out) {
  return WritingJob(out, [&](Json& document) { return Run(o, reporter, out, document); });
}

}  // namespace kit
