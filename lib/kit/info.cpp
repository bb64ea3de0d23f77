// The info job: what each library holds, frame by frame, without decoding
// pixels; as a table or as one JSON document, on standard output. With a
// layout (--action, --naming, --preset), where each action and direction
// of it lies: its frames' indexes (the frames sheet and anim take).
#include "kit/info.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "describe/describe.h"
#include "fs/fs.h"
#include "kit/counts.h"
#include "kit/libraries.h"

namespace kit {
namespace {

// One line for a library: its format, its counts, the largest frame and
// the bytes of its files.
std::string SummaryLine(const library::Opened& lib) {
  int64_t largest_w = 0, largest_h = 0;
  for (int64_t i = 0; i < lib.lib->GetTotal(); ++i) {
    const library::LibImage* f = lib.lib->GetImage(i);
    if (library::StateOf(f) != library::FrameState::kPixels) continue;  // a damaged frame's size is a claim
    if (f->GetWidth() * f->GetHeight() > largest_w * largest_h) largest_w = f->GetWidth(), largest_h = f->GetHeight();
  }
  int64_t bytes = 0;
  for (const std::string& p : {lib.path, lib.index_path}) {
    if (p.empty()) continue;
    auto file = fs::File::Open(p);
    if (file.ok()) bytes += file.value().Size().ok() ? file.value().Size().value() : 0;
  }
  return base::Format("%s  %s  %s  largest %lldx%lld  %lld bytes\n", lib.path.c_str(), lib.lib->Kind().c_str(),
                      CountFrames(*lib.lib).Text().c_str(), static_cast<long long>(largest_w),
                      static_cast<long long>(largest_h), static_cast<long long>(bytes));
}

std::string Number(const Json& v) { return v.is_null() ? "-" : v.dump(); }

// "--preset monster:280", as given.
std::string LayoutName(const AnimationOptions& l) {
  if (!l.preset.empty()) return "--preset " + l.preset;
  if (!l.naming.empty()) return "--naming " + l.naming;
  return "--action " + l.action;
}

// For --json: the layout's animations, each with its action, direction and
// frames (index and name).
Json LayoutJson(const std::vector<Animation>& animations) {
  Json out = Json::array();
  for (const Animation& a : animations) {
    Json frames = Json::array();
    for (const AnimFrame& f : a.frames) frames.push_back({{"index", f.index}, {"name", f.name}});
    out.push_back({{"animation", a.name},
                   {"action", a.action},
                   {"direction", a.direction},
                   {"interval_ms", a.interval_ms > 0 ? Json(a.interval_ms) : Json(nullptr)},
                   {"frames", std::move(frames)}});
  }
  return out;
}

// "64-69, 72": indexes in order, runs of consecutive ones joined.
std::string Runs(const std::vector<AnimFrame>& frames) {
  std::string s;
  for (size_t k = 0; k < frames.size();) {
    size_t end = k + 1;
    while (end < frames.size() && frames[end].index == frames[end - 1].index + 1) ++end;
    if (!s.empty()) s += ", ";
    s += std::to_string(frames[k].index);
    if (end - k > 1) {
      s.push_back('-');
      s.append(std::to_string(frames[end - 1].index));
    }
    k = end;
  }
  return s;
}

// The layout as a table: a line per animation.
std::string LayoutTable(const std::vector<Animation>& animations) {
  size_t width = 6;
  for (const Animation& a : animations) width = std::max(width, a.action.size());
  std::string t = base::Format("  %-*s  direction  frames  indexes\n", static_cast<int>(width), "action");
  for (const Animation& a : animations)
    t += base::Format("  %-*s  %9lld  %6zu  %s\n", static_cast<int>(width), a.action.c_str(),
                      static_cast<long long>(a.direction), a.frames.size(), Runs(a.frames).c_str());
  return t;
}

// One row of the table; `details` is what the format says of the frame.
std::string FrameLine(const Json& f, std::string details) {
  if (!f["present"].get<bool>())
    return base::Format("%7lld  absent\n", static_cast<long long>(f["index"].get<int64_t>()));
  if (f.contains("damage")) details += (details.empty() ? "damaged: " : ", damaged: ") + f["damage"].get<std::string>();
  if (!details.empty()) details.insert(0, "  ");
  return base::Format("%7lld %6lld %6lld %8lld %8lld %10s %10s%s\n",
                      static_cast<long long>(f["index"].get<int64_t>()),
                      static_cast<long long>(f["width"].get<int64_t>()),
                      static_cast<long long>(f["height"].get<int64_t>()),
                      static_cast<long long>(f["offset_x"].get<int64_t>()),
                      static_cast<long long>(f["offset_y"].get<int64_t>()),
                      Number(f["stored_bytes"]).c_str(), Number(f["decoded_bytes"]).c_str(),
                      details.c_str());
}

std::string Table(const Json& lib, const std::vector<std::string>& summaries, const FrameCounts& counts,
                  const std::vector<Animation>* layout) {
  std::string t = lib["path"].get<std::string>() + "\n";
  if (!lib["index_path"].is_null()) t += "  index:   " + lib["index_path"].get<std::string>() + "\n";
  t += "  format:  " + lib["format"].get<std::string>() + " (" + lib["kind"].get<std::string>() + ")\n";
  t += "  version: " + lib["version"].dump() + "\n";
  t += "  frames:  " + lib["frame_count"].dump() + " (" + counts.Parts() + ")\n";
  if (layout != nullptr) {
    // The layout in the place of the frames, which it lists by index.
    t += LayoutTable(*layout);
  } else {
    t += "  index    width height offset_x offset_y     stored    decoded  details\n";
    const Json& frames = lib["frames"];
    for (size_t k = 0; k < frames.size(); ++k) t += FrameLine(frames[k], k < summaries.size() ? summaries[k] : "");
  }
  if (lib.contains("frame_table")) {
    const Json& table = lib["frame_table"];
    if (table.is_null()) {
      t += "  frame table: none\n";
    } else {
      t += "  frame table:\n";
      for (const Json& e : table)
        t += base::Format(
            "    %s: start %d, count %d, skip %d, interval %d, effect start %d, effect count %d, "
            "effect skip %d, effect interval %d, reverse %s, blend %s\n",
            e["action"].get<std::string>().c_str(), e["start"].get<int>(), e["count"].get<int>(),
            e["skip"].get<int>(), e["interval"].get<int>(), e["effect_start"].get<int>(),
            e["effect_count"].get<int>(), e["effect_skip"].get<int>(),
            e["effect_interval"].get<int>(), e["reverse"].get<bool>() ? "true" : "false",
            e["blend"].get<bool>() ? "true" : "false");
    }
  }
  return t;
}

}  // namespace

JobResult Info(const InfoOptions& o, Reporter& reporter, Output& out) {
  auto stdout_file = out.Create("-");
  if (!stdout_file.ok()) {
    reporter.Problem(stdout_file.error().text);
    return {kDamaged, {}};
  }
  OutFile& text = *stdout_file.value();
  base::Status written;
  const auto print = [&](const std::string& s) {
    if (written.ok()) written = text.Write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  bool failed = false;
  Json doc = {{"libraries", Json::array()}};
  int tables = 0;
  for (const std::string& path : FindLibraries(o.inputs, reporter, failed)) {
    auto opened = OpenLibrary(path);
    if (!opened.ok()) {
      reporter.Problem(opened.error().text);  // the text begins with the name
      doc["libraries"].push_back({{"path", path}, {"error", opened.error().text}});
      failed = true;
      continue;
    }
    const library::Opened& lib = opened.value();
    // A range past the end is said, as export says it, not an empty table.
    if (const std::string none = o.layout.select.HoldsNone(path, *lib.lib); !none.empty()) {
      reporter.Problem(none);
      failed = true;
      continue;
    }
    if (o.summary) {
      print(SummaryLine(lib));
      continue;
    }
    std::vector<Animation> layout;
    if (o.layout.Grouped()) {
      auto resolved = o.layout.Resolve(lib, o.layout.placeholders);
      if (!resolved.ok()) {
        reporter.Problem(resolved.error().text);
        failed = true;
        continue;
      }
      layout = std::move(resolved).value();
      if (layout.empty()) {
        reporter.Problem(path + ": no frame with pixels in the layout " + LayoutName(o.layout));
        failed = true;
        continue;
      }
    }
    Json j = describe::LibraryJson(describe::Describe(lib), o.action_name, /*kept=*/false);
    // The library's counts beside its frame_count, whatever the range.
    const FrameCounts counts = CountFrames(*lib.lib);
    j["pictures"] = counts.pictures, j["placeholders"] = counts.placeholders;
    j["empty"] = counts.empty, j["absent"] = counts.absent;
    Json frames = Json::array();
    std::vector<std::string> summaries;
    for (int64_t i : o.layout.select.Indexes(*lib.lib)) {
      frames.push_back(describe::FrameJson(*lib.lib, i));
      const library::LibImage* f = lib.lib->GetImage(i);
      summaries.push_back(f != nullptr ? f->Summary() : std::string());
    }
    // The frame table reads best after the frames, in the JSON as in the table.
    Json table;
    const bool has_table = j.contains("frame_table");
    if (has_table) {
      table = j["frame_table"];
      j.erase("frame_table");
    }
    j["frames"] = std::move(frames);
    if (has_table) j["frame_table"] = std::move(table);
    if (o.layout.Grouped()) j["layout"] = LayoutJson(layout);
    // An empty line between the tables of two libraries.
    if (!o.json)
      print((tables++ > 0 ? "\n" : "") + Table(j, summaries, counts, o.layout.Grouped() ? &layout : nullptr));
    doc["libraries"].push_back(std::move(j));
  }
  if (o.json) print(doc.dump(2) + "\n");
  if (written.ok()) written = text.Commit();
  if (!written.ok()) {
    reporter.Problem(written.error().text);
    failed = true;
  }
  return {failed ? kDamaged : kOk, std::move(doc)};
}

}  // namespace kit
