#include "kit/pack.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "codec/png_read.h"
#include "exportdir/exportdir.h"
#include "kit/paths.h"
#include "library/limits.h"

namespace kit {
namespace {

using exportdir::Entry;

// The most a frame's PNG may hold: more than any picture within the frame
// limit compresses to.
constexpr uint64_t kMaxPngBytes = uint64_t{2} << 30;

// Memory packing a frame needs, from what frames.json says of its size (its
// file read whole, its pixels, their stored form); a folder without sizes
// costs a fixed amount a frame. The PNG reader refuses pictures past the
// frame limit from their header, so no frame costs more than that.
int64_t PackCost(const Entry& e) {
  if (e.file.empty()) return 0;
  const int64_t pixels = std::clamp<int64_t>(e.width * e.height, 0, library::Limits{}.frame_pixels);
  return pixels > 0 ? pixels * 10 : int64_t{4} << 20;
}

// Reads one PNG (a regular file of the folder, nothing else) into `m`.
void ReadFrame(exportdir::Folder& folder, const std::string& name, Made& m) {
  const std::string path = Join(folder.Name(), name);
  auto bytes = folder.Read(name, kMaxPngBytes);
  if (!bytes.ok()) {
    m.error = bytes.error().text;
    return;
  }
  // A record holds at most 65535 pixels a side (32767 in WZL and WIL, which
  // their writers say), a frame at most the frame limit: both refused from
  // the PNG's header, before any buffer.
  if (base::Status st = codec::DecodePNGRGBA(bytes.value().data(), bytes.value().size(), 65535, m.in.width,
                                             m.in.height, m.rgba, library::Limits{}.frame_pixels);
      !st.ok())
    m.error = path + ": " + st.error().text;
}

int Run(const PackOptions& o, Reporter& reporter, Output& output, Json& result) {
  exportdir::DiskFolder folder(o.input);
  exportdir::LibraryFacts facts;
  auto read = exportdir::ReadFolder(folder, &facts);
  if (!read.ok()) {
    reporter.Problem(read.error().text);
    return kUsage;
  }
  const std::vector<Entry>& entries = read.value();
  Destination dest = DestinationFor(o.output);
  if (const std::string refused = CheckWriterChoices(o.choices, *dest.format); !refused.empty()) {
    reporter.Problem(refused);
    return kUsage;
  }
  // The library's folder is locked before its names are looked at: two runs
  // writing one library would otherwise both find it free, and leave one's
  // data file beside the other's index.
  if (base::Status st = output.MakeParentFolders(o.output); !st.ok()) {
    reporter.Problem(st.error().text);
    return kDamaged;
  }
  int locked_status = kOk;
  auto lock = output.Lock(FolderOf(o.output), &locked_status);
  if (!lock.ok()) {
    reporter.Problem(lock.error().text);
    return locked_status;
  }
  if (const std::string refused = OverwriteRefusal(dest, output); !refused.empty() && !o.force) {
    reporter.Problem(refused);
    return kUsage;
  }
  // What was kept of the library exported serves a library of its format only.
  const bool same_format = facts.format == dest.format->name;
  WriteJob job;
  job.frames = entries.size();
  job.options.new_mode = o.mode;
  if (same_format) job.options.keep = facts.container;
  // A choice given wins over what frames.json recorded.
  ApplyWriterChoices(o.choices, *dest.format, job.options);
  job.exact = o.exact;
  job.cost = [&](size_t k) { return PackCost(entries[k]); };
  job.make = [&](size_t k) {
    const Entry& e = entries[k];
    Made m;
    m.in.offset_x = e.offset_x, m.in.offset_y = e.offset_y;
    if (same_format) m.in.storage = e.storage;
    if (!e.file.empty()) {
      m.kind = Made::Kind::kPixels;
      ReadFrame(folder, e.file, m);
    } else if (e.absent) {
      m.kind = Made::Kind::kAbsent;
    } else {
      // No picture: an empty record that keeps the frame's size fields only
      // when no pixels would be expected from it.
      const bool keep = e.width == 0 || e.height == 0;
      m.in.width = keep ? e.width : 0, m.in.height = keep ? e.height : 0;
    }
    return m;
  };
  const Written w = WriteLibrary(dest, job, BaseName(o.output), reporter, output);
  if (w.status != kOk) return w.status;
  result["libraries"] = Json::array({WrittenJson(w, dest, output)});
  reporter.Info(base::Format("%s: %s; %llu bytes written", o.output.c_str(), w.counts.Text().c_str(),
                             static_cast<unsigned long long>(w.bytes)));
  return kOk;
}

}  // namespace

JobResult Pack(const PackOptions& o, Reporter& reporter, Output& out) {
  return WritingJob(out, [&](Json& document) { return Run(o, reporter, out, document); });
}

}  // namespace kit
