#include "describe.h"

#include "formats/crystal/crystal.h"
#include "game/constant/enum/enum_action_string.h"
#include "formats/wil/wil.h"
#include "formats/wzl/wzl.h"
#include "libraries.h"

namespace spritekit {
namespace {

Json FrameTable(const crystal::LibV3& v3) {
  if (!v3.Frames.frames) return nullptr;
  Json table = Json::array();
  for (const auto& [action, f] : *v3.Frames.frames) {
    table.push_back({{"action", game::enums::String(action)},
                     {"action_number", static_cast<int>(action)},
                     {"start", f.Start},
                     {"count", f.Count},
                     {"skip", f.Skip},
                     {"interval", f.Interval},
                     {"effect_start", f.EffectStart},
                     {"effect_count", f.EffectCount},
                     {"effect_skip", f.EffectSkip},
                     {"effect_interval", f.EffectInterval},
                     {"reverse", f.Reverse},
                     {"blend", f.Blend}});
  }
  return table;
}

}  // namespace

Json DescribeLibrary(const formats::Library& lib) {
  Json j;
  j["path"] = lib.path;
  j["index_path"] = lib.index_path.empty() ? Json(nullptr) : Json(lib.index_path);
  j["format"] = FormatName(lib.format);
  j["kind"] = lib.kind;
  j["version"] = lib.lib->GetVersion();
  j["frame_count"] = lib.lib->GetTotal();
  if (const auto* v3 = dynamic_cast<const crystal::LibV3*>(lib.lib.get()))
    j["frame_table"] = FrameTable(*v3);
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
  Json stored = nullptr, extra = Json::object();
  if (const auto* m = dynamic_cast<const crystal::MImage*>(f)) {
    stored = m->RawData.size();
    extra["shadow"] = m->Shadow;
    extra["shadow_x"] = m->ShadowX;
    extra["shadow_y"] = m->ShadowY;
    extra["mask"] = nullptr;
    if (m->MaskRecord) {
      const crystal::Mask& k = *m->MaskRecord;
      extra["mask"] = {{"width", k.Width}, {"height", k.Height}, {"x", k.X}, {"y", k.Y},
                       {"stored_bytes", k.RawData.size()}};
    }
  } else if (const auto* z = dynamic_cast<const wzl::WzlImage*>(f)) {
    stored = z->RawData.size();
    extra["color_mode"] = z->ColorMode.value();
    extra["profile"] = z->Profile == wzl::Profile::kClient ? "client" : "spritedump";
    if (!z->Damage.empty()) extra["damage"] = z->Damage;
  } else if (const auto* l = dynamic_cast<const wil::WilImage*>(f)) {
    stored = l->RawData.size();
    if (!l->Damage.empty()) extra["damage"] = l->Damage;
  }
  j["stored_bytes"] = stored;
  j["decoded_bytes"] = w > 0 && h > 0 ? w * h * 4 : 0;
  j.update(extra);
  return j;
}

}  // namespace spritekit
