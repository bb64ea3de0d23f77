#include "kit/map_info.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "base/format.h"
#include "fs/fs.h"

namespace kit {
namespace {

// What one layer draws on one library.
struct Use {
  std::string library;
  int64_t cells = 0;
  int largest = 0;
};

}  // namespace

base::Result<maps::Map> ReadMapFile(const std::string& path, const maps::Limits& limits) {
  auto file = fs::File::Open(path);
  if (!file.ok()) return file.error();
  auto size = file.value().Size();
  if (!size.ok()) return size.error();
  const uint64_t most = maps::MostFileBytes(limits);
  if (static_cast<uint64_t>(size.value()) > most)
    return base::Error{path + ": " + std::to_string(size.value()) + " bytes, more than the " +
                       std::to_string(most) + " of a map at the limit of " + std::to_string(limits.cells) + " cells"};
  file.value().Close();
  auto bytes = fs::ReadFile(path);
  if (!bytes.ok()) return bytes.error();
  auto m = maps::Read(bytes.value(), limits);
  if (!m.ok()) return base::Error{path + ": " + m.error().text};
  return m;
}

Json DescribeMap(const std::string& path, const maps::Map& m) {
  // Per layer, its libraries in the order of their areas (Objects, Objects2, ...).
  std::map<int, Use> uses[3];
  int64_t layer_cells[3] = {0, 0, 0};
  int64_t door_cells = 0, animated = 0, blended = 0, light_cells = 0;
  int largest_light = 0;
  std::set<int> doors;
  for (const maps::Cell& c : m.cells) {
    for (int l = 0; l < 3; ++l) {
      const maps::Layer layer = maps::kLayers[l];
      const int n = maps::Number(c, layer);
      if (n == 0) continue;
      ++layer_cells[l];
      Use& u = uses[l][layer == maps::Layer::kFront ? c.Area : 0];
      if (u.cells++ == 0) u.library = maps::LibraryOf(c, layer);
      u.largest = std::max(u.largest, n);
    }
    if (c.Door()) ++door_cells, doors.insert(c.DoorNumber());
    if (c.AnimationFrames() > 0 && maps::Number(c, maps::Layer::kFront) != 0) ++animated;
    if (c.Blended()) ++blended;
    if (c.Light > 0) ++light_cells, largest_light = std::max<int>(largest_light, c.Light);
  }
  Json layers = Json::object();
  for (int l = 0; l < 3; ++l) {
    Json libs = Json::array();
    for (const auto& [area, u] : uses[l])
      libs.push_back({{"library", u.library}, {"cells", u.cells}, {"largest_number", u.largest}});
    layers[std::string(maps::LayerName(maps::kLayers[l]))] = {{"cells", layer_cells[l]}, {"libraries", std::move(libs)}};
  }
  return {{"path", path},
          {"layout", m.layout->name},
          {"width", m.width},
          {"height", m.height},
          {"pixel_width", m.width * maps::kCellWidth},
          {"pixel_height", m.height * maps::kCellHeight},
          {"cells", m.CellCount()},
          {"cells_read", static_cast<int64_t>(m.cells.size())},
          {"damage", m.damage.empty() ? Json(nullptr) : Json(m.damage)},
          {"layers", std::move(layers)},
          {"doors", {{"cells", door_cells}, {"doors", static_cast<int64_t>(doors.size())}}},
          {"animated", {{"objects", animated}, {"blended_cells", blended}}},
          {"lights", {{"cells", light_cells}, {"largest", largest_light}}}};
}

namespace {

std::string Count(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string MapInfoText(const Json& m) {
  std::string t = m["path"].get<std::string>() + "\n";
  t += "  layout:   " + m["layout"].get<std::string>() + "\n";
  t += base::Format("  size:     %lld x %lld cells, %lld x %lld pixels\n",
                    static_cast<long long>(m["width"].get<int64_t>()), static_cast<long long>(m["height"].get<int64_t>()),
                    static_cast<long long>(m["pixel_width"].get<int64_t>()),
                    static_cast<long long>(m["pixel_height"].get<int64_t>()));
  if (!m["damage"].is_null())
    t += "  read:     " + Count(m["cells_read"].get<int64_t>(), "cell", "cells") + " (damaged header)\n";
  for (const maps::Layer layer : maps::kLayers) {
    const std::string name(maps::LayerName(layer));
    const Json& l = m["layers"][name];
    const int64_t cells = l["cells"].get<int64_t>();
    t += base::Format("  %-9s %s\n", (name + ":").c_str(), cells == 0 ? "none" : Count(cells, "cell", "cells").c_str());
    for (const Json& u : l["libraries"])
      t += base::Format("    %-10s %s, numbers up to %d\n", u["library"].get<std::string>().c_str(),
                        Count(u["cells"].get<int64_t>(), "cell", "cells").c_str(), u["largest_number"].get<int>());
  }
  const Json& d = m["doors"];
  t += "  doors:    " + Count(d["doors"].get<int64_t>(), "door", "doors") + " over " +
       Count(d["cells"].get<int64_t>(), "cell", "cells") + "\n";
  const Json& a = m["animated"];
  t += "  animated: " + Count(a["objects"].get<int64_t>(), "object", "objects") + ", " +
       Count(a["blended_cells"].get<int64_t>(), "blended cell", "blended cells") + "\n";
  const Json& li = m["lights"];
  t += "  lights:   " + Count(li["cells"].get<int64_t>(), "cell", "cells");
  if (li["cells"].get<int64_t>() > 0) t += ", levels up to " + li["largest"].dump();
  return t + "\n";
}

JobResult MapInfo(const MapInfoOptions& o, Reporter& reporter) {
  JobResult r;
  r.document = {{"maps", Json::array()}};
  for (const std::string& path : o.inputs) {
    if (reporter.Cancelled()) {
      r.status = kCancelled;
      return r;
    }
    auto read = ReadMapFile(path, o.limits);
    if (!read.ok()) {
      reporter.Problem(read.error().text);
      r.document["maps"].push_back({{"path", path}, {"error", read.error().text}});
      r.status = std::max(r.status, kDamaged);
      continue;
    }
    const maps::Map& m = read.value();
    if (!m.damage.empty()) {
      reporter.Problem(path + ": " + m.damage);
      r.status = std::max(r.status, kDamaged);
    }
    r.document["maps"].push_back(DescribeMap(path, m));
  }
  return r;
}

}  // namespace kit
