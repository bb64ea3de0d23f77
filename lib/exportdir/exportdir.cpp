#include "exportdir/exportdir.h"

#include <cstdio>

#include "base/format.h"

namespace exportdir {

const char* StatusName(Status s) {
  switch (s) {
    case Status::kExported: return "exported";
    case Status::kEmpty: return "empty";
    case Status::kAbsent: return "absent";
    case Status::kDamaged: return "damaged";
  }
  return "";
}

std::string FrameFile(int64_t index, const char* ext) {
  return base::Format("%05lld.%s", static_cast<long long>(index), ext);
}

std::string PlacementFile(int64_t index) { return std::string(kPlacementsDir) + "/" + FrameFile(index, "txt"); }

std::string PlacementText(int64_t x, int64_t y) {
  return base::Format("%lld\n%lld\n", static_cast<long long>(x), static_cast<long long>(y));
}

std::optional<std::pair<int64_t, int64_t>> ParsePlacement(const std::string& text) {
  long long x = 0, y = 0;
  if (std::sscanf(text.c_str(), "%lld %lld", &x, &y) != 2) return std::nullopt;
  return std::pair<int64_t, int64_t>{x, y};
}

std::string FramesJson(const Json& library, const std::vector<FrameRecord>& frames) {
  Json doc;
  doc["schema_version"] = kSchemaVersion;
  for (const auto& [key, value] : library.items()) doc[key] = value;
  Json list = Json::array();
  const auto number = [](const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const FrameRecord& f : frames) {
    Json j;
    j["index"] = f.index;
    j["status"] = StatusName(f.status);
    j["file"] = f.has_file ? Json(FrameFile(f.index, "png")) : Json(nullptr);
    j["width"] = number(f.width);
    j["height"] = number(f.height);
    j["offset_x"] = number(f.offset_x);
    j["offset_y"] = number(f.offset_y);
    j["placement"] = f.has_placement ? Json(PlacementFile(f.index)) : Json(nullptr);
    j["reason"] = f.status == Status::kDamaged ? Json(f.reason) : Json(nullptr);
    list.push_back(std::move(j));
  }
  doc["frames"] = std::move(list);
  return doc.dump(1) + "\n";
}

base::Result<std::vector<Entry>> ReadFramesJson(const std::string& text, const std::string& name) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("frames") || !doc["frames"].is_array())
    return base::Error{name + ": not a frames.json as export writes it"};
  auto integer = [](const nlohmann::json& f, const char* key) -> int64_t {
    return f.contains(key) && f[key].is_number_integer() ? f[key].get<int64_t>() : 0;
  };
  int64_t total = doc.contains("frame_count") && doc["frame_count"].is_number_integer()
                      ? doc["frame_count"].get<int64_t>()
                      : 0;
  for (const auto& f : doc["frames"]) {
    if (!f.is_object()) return base::Error{name + ": not a frames.json as export writes it"};
    const int64_t i = f.contains("index") && f["index"].is_number_integer() ? f["index"].get<int64_t>() : -1;
    if (i >= kMaxFrames) return base::Error{name + ": too many frames"};
    total = std::max(total, i + 1);
  }
  if (total > kMaxFrames) return base::Error{name + ": too many frames"};
  std::vector<Entry> entries(static_cast<size_t>(std::max<int64_t>(total, 0)));
  for (const auto& f : doc["frames"]) {
    const int64_t i = f.contains("index") && f["index"].is_number_integer() ? f["index"].get<int64_t>() : -1;
    if (i < 0) continue;
    Entry& e = entries[static_cast<size_t>(i)];
    e.width = integer(f, "width"), e.height = integer(f, "height");
    e.offset_x = integer(f, "offset_x"), e.offset_y = integer(f, "offset_y");
    if (f.contains("file") && f["file"].is_string()) e.file = f["file"].get<std::string>();
  }
  return entries;
}

}  // namespace exportdir
