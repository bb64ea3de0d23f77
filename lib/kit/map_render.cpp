#include "kit/map_render.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/sink.h"
#include "compose/compose.h"
#include "fs/fs.h"
#include "kit/libraries.h"
#include "kit/map_info.h"
#include "kit/paths.h"
#include "library/decode.h"

namespace kit {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A library of the folder and the frames of it already decoded.
struct Tiles {
  std::unique_ptr<library::LibFile> lib;  // null: not found or not opened
  std::map<int64_t, std::optional<std::vector<uint8_t>>> decoded;  // nullopt: does not decode
};

struct Counts {
  int64_t drawn = 0, missing_library = 0, past_end = 0, damaged = 0;
};

class Folder {
 public:
  Folder(std::string dir, Reporter& reporter) : dir_(std::move(dir)), reporter_(reporter) {
    auto names = fs::ListDirectory(dir_);
    if (!names.ok()) {
      reporter_.Problem(names.error().text);
      return;
    }
    for (const std::string& n : names.value()) {
      if (!library::IsLibraryName(n, Formats())) continue;
      const std::string stem = Lower(n.substr(0, n.rfind('.')));
      names_.emplace(stem, n);  // the first in byte order
    }
  }

  // The library of that stem (any case), opened once; null when absent.
  Tiles& Get(const std::string& stem) {
    auto [it, fresh] = opened_.try_emplace(Lower(stem));
    if (!fresh) return it->second;
    auto name = names_.find(Lower(stem));
    if (name == names_.end()) {
      reporter_.Problem(dir_ + ": no library " + stem + " (.lib, .wzl, .wil in any case): its pictures are skipped");
      return it->second;
    }
    auto opened = OpenLibrary(Join(dir_, name->second));
    if (!opened.ok()) {
      reporter_.Problem(opened.error().text + ": its pictures are skipped");
      return it->second;
    }
    it->second.lib = std::move(opened.value().lib);
    return it->second;
  }

 private:
  std::string dir_;
  Reporter& reporter_;
  std::multimap<std::string, std::string> names_;
  std::map<std::string, Tiles> opened_;
};

}  // namespace

JobResult MapRender(const MapRenderOptions& o, Reporter& reporter, Output& out) {
  JobResult r;
  auto read = ReadMapFile(o.map, o.limits);
  if (!read.ok()) {
    reporter.Problem(read.error().text);
    r.status = kDamaged;
    return r;
  }
  const maps::Map& m = read.value();
  if (!m.damage.empty()) {
    reporter.Problem(o.map + ": " + m.damage);
    r.status = kDamaged;
  }
  MapRenderOptions::Region cells = o.region;
  if (cells.w == 0) cells = {0, 0, m.width, m.height};
  if (cells.x < 0 || cells.y < 0 || cells.w <= 0 || cells.h <= 0 || cells.x + cells.w > m.width ||
      cells.y + cells.h > m.height) {
    reporter.Problem(o.map + ": the region " + std::to_string(cells.x) + "," + std::to_string(cells.y) + "," +
                     std::to_string(cells.w) + "," + std::to_string(cells.h) + " does not lie inside its " +
                     std::to_string(m.width) + " x " + std::to_string(m.height) + " cells");
    r.status = kUsage;
    return r;
  }
  // The picture's top-left corner in the map's picture.
  const int64_t left = cells.x * maps::kCellWidth, top = cells.y * maps::kCellHeight;
  const int64_t width = cells.w * maps::kCellWidth, height = cells.h * maps::kCellHeight;
  if (width * height > o.picture.canvas_pixels) {
    reporter.Problem(o.map + ": its picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is past the limit of " + std::to_string(o.picture.canvas_pixels) + " pixels");
    r.status = kUsage;
    return r;
  }
  std::vector<uint8_t> canvas(static_cast<size_t>(width * height) * 4, 0);
  Folder folder(o.libs, reporter);
  Counts counts;
  const auto draw = [&](const maps::Cell& c, maps::Layer layer, int64_t x, int64_t y) {
    const int n = maps::Number(c, layer);
    if (n == 0) return;
    Tiles& t = folder.Get(maps::LibraryOf(c, layer));
    if (t.lib == nullptr) {
      ++counts.missing_library;
      return;
    }
    const int64_t entry = maps::EntryOf(n);
    const library::LibImage* f = entry < t.lib->GetTotal() ? t.lib->GetImage(entry) : nullptr;
    if (f == nullptr) {
      ++counts.past_end;
      return;
    }
    const int64_t w = f->GetWidth(), h = f->GetHeight();
    // Tiles hang from their cell's top-left corner, objects stand on their cell's bottom.
    const int64_t px = x * maps::kCellWidth - left;
    const int64_t py = (layer == maps::Layer::kFront ? (y + 1) * maps::kCellHeight - h : y * maps::kCellHeight) - top;
    if (px >= width || py >= height || px + w <= 0 || py + h <= 0) return;  // outside the picture
    auto [it, fresh] = t.decoded.try_emplace(entry);
    if (fresh) {
      std::vector<uint8_t> rgba;
      if (f->GetWidth() > 0 && f->GetHeight() > 0 && library::DecodeRGBA(*f, rgba).ok()) it->second = std::move(rgba);
    }
    if (!it->second.has_value()) {
      ++counts.damaged;
      return;
    }
    compose::DrawOver(canvas.data(), width, height, it->second->data(), w, h, px, py);
    ++counts.drawn;
  };
  if (o.layers[0])
    for (int64_t x = 0; x < m.width; x += 2)
      for (int64_t y = 0; y < m.height; y += 2) draw(m.At(x, y), maps::Layer::kBack, x, y);
  if (o.layers[1])
    for (int64_t x = 0; x < m.width; ++x)
      for (int64_t y = 0; y < m.height; ++y) draw(m.At(x, y), maps::Layer::kMiddle, x, y);
  if (o.layers[2])
    for (int64_t y = 0; y < m.height; ++y)
      for (int64_t x = 0; x < m.width; ++x) draw(m.At(x, y), maps::Layer::kFront, x, y);
  if (reporter.Cancelled()) {
    r.status = kCancelled;
    return r;
  }
  const std::string parent = FolderOf(o.output);
  if (!parent.empty() && parent != ".") {
    if (auto made = out.MakeFolders(parent); !made.ok()) {
      reporter.Problem(made.error().text);
      r.status = kUsage;
      return r;
    }
  }
  auto file = out.Create(o.output);
  if (!file.ok()) {
    reporter.Problem(file.error().text);
    r.status = kUsage;
    return r;
  }
  base::Status written = codec::EncodePNGRGBA(canvas.data(), static_cast<size_t>(width), static_cast<size_t>(height),
                                              *file.value(), o.compression);
  if (written.ok()) written = file.value()->Commit();
  if (!written.ok()) {
    reporter.Problem(written.error().text);
    r.status = kDamaged;
    return r;
  }
  const auto said = [&](int64_t n, const std::string& what) {
    if (n > 0) reporter.Problem(o.map + ": " + std::to_string(n) + (n == 1 ? " picture" : " pictures") + " skipped: " + what);
  };
  said(counts.missing_library, "its library is not in " + o.libs);
  said(counts.past_end, "a number past its library's end");
  said(counts.damaged, "its frame does not decode");
  if (counts.missing_library + counts.past_end + counts.damaged > 0) r.status = std::max(r.status, kDamaged);
  reporter.Info(o.output + ": " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
                std::to_string(counts.drawn) + " pictures drawn");
  r.document = {{"map", o.map},
                {"path", o.output},
                {"width", width},
                {"height", height},
                {"drawn", counts.drawn},
                {"skipped", {{"missing_library", counts.missing_library},
                             {"past_end", counts.past_end},
                             {"damaged", counts.damaged}}}};
  return r;
}

}  // namespace kit
