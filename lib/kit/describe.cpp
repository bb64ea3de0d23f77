#include "kit/describe.h"

namespace kit {
namespace {

Json FrameTable(const library::LibFile& lib, const ActionNamer& name_of) {
  const std::vector<library::Action>* actions = lib.FrameTable();
  if (actions == nullptr) return nullptr;
  Json table = Json::array();
  for (const library::Action& a : *actions) {
    table.push_back({{"action", name_of ? name_of(a.number) : NumberedAction(a.number)},
                     {"action_number", static_cast<int>(a.number)},
                     {"start", a.start},
                     {"count", a.count},
                     {"skip", a.skip},
                     {"interval", a.interval},
                     {"effect_start", a.effect_start},
                     {"effect_count", a.effect_count},
                     {"effect_skip", a.effect_skip},
                     {"effect_interval", a.effect_interval},
                     {"reverse", a.reverse},
                     {"blend", a.blend}});
  }
  return table;
}

Json Value(const library::DetailValue& v);

Json Object(const library::Details& details) {
  Json j = Json::object();
  for (const library::Detail& d : details) j[d.key] = Value(d.value);
  return j;
}

Json Value(const library::DetailValue& v) {
  if (const auto* n = std::get_if<int64_t>(&v)) return *n;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<library::Details>(&v)) return Object(*d);
  return nullptr;
}

}  // namespace

std::string NumberedAction(uint8_t number) { return "Action(" + std::to_string(number) + ")"; }

Json DescribeLibrary(const library::Opened& lib, const ActionNamer& name_of) {
  Json j;
  j["path"] = lib.path;
  j["index_path"] = lib.index_path.empty() ? Json(nullptr) : Json(lib.index_path);
  j["format"] = std::string(lib.format->name);
  j["kind"] = lib.lib->Kind();
  j["version"] = lib.lib->GetVersion();
  j["frame_count"] = lib.lib->GetTotal();
  if (lib.lib->CarriesFrameTable()) j["frame_table"] = FrameTable(*lib.lib, name_of);
  return j;
}

Json DescribeFrame(const library::LibFile& lib, int64_t index) {
  Json j;
  j["index"] = index;
  const library::LibImage* f = lib.GetImage(index);
  j["present"] = f != nullptr;
  if (f == nullptr) return j;
  const int64_t w = f->GetWidth(), h = f->GetHeight();
  j["width"] = w;
  j["height"] = h;
  j["offset_x"] = f->GetOffsetX();
  j["offset_y"] = f->GetOffsetY();
  j["stored_bytes"] = f->StoredBytes();
  j["decoded_bytes"] = w > 0 && h > 0 ? w * h * 4 : 0;
  j.update(Object(f->FrameDetails()));
  if (!f->DamageText().empty()) j["damage"] = std::string(f->DamageText());
  return j;
}

}  // namespace kit
