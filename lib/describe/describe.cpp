#include "describe/describe.h"

#include <climits>
#include <utility>

#include "base/format.h"

namespace describe {
namespace {

// The fields of a frame table's entry, by key: written and read through
// this one list.
struct ActionField {
  const char* key;
  int32_t library::Action::*field;
};
constexpr ActionField kActionFields[] = {
    {"start", &library::Action::start},
    {"count", &library::Action::count},
    {"skip", &library::Action::skip},
    {"interval", &library::Action::interval},
    {"effect_start", &library::Action::effect_start},
    {"effect_count", &library::Action::effect_count},
    {"effect_skip", &library::Action::effect_skip},
    {"effect_interval", &library::Action::effect_interval},
};

// The bytes a writer keeps, by key.
struct KeptField {
  const char* key;
  std::vector<uint8_t> library::Container::*field;
};
constexpr KeptField kKeptFields[] = {
    {"data_header", &library::Container::data_header},
    {"index_header", &library::Container::index_header},
    {"palette", &library::Container::palette},
};

// The most bytes a header (44) and a palette (1024) are written with.
constexpr size_t kMaxKeptBytes = 1024;
// A WIL palette as stored: 256 colours of B, G, R, 0.
constexpr size_t kPaletteBytes = 1024;

Json FrameTableJson(const std::vector<library::Action>& actions, const ActionNamer& name_of) {
  Json table = Json::array();
  for (const library::Action& a : actions) {
    Json j;
    j["action"] = name_of ? name_of(a.number) : NumberedAction(a.number);
    j["action_number"] = static_cast<int>(a.number);
    for (const ActionField& f : kActionFields) j[f.key] = a.*f.field;
    j["reverse"] = a.reverse;
    j["blend"] = a.blend;
    table.push_back(std::move(j));
  }
  return table;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) s += kDigits[b >> 4], s += kDigits[b & 15];
  return s;
}

std::optional<std::vector<uint8_t>> Unhex(const std::string& s) {
  if (s.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = digit(s[2 * i]), lo = digit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return out;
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

std::string Shown(const nlohmann::json& v) {
  std::string s = v.dump();
  if (s.size() > 40 && v.is_string())
    s = base::Format("%s...\" (%zu characters)", s.substr(0, 33).c_str(), v.get_ref<const std::string&>().size());
  return s;
}

Library Describe(const library::Opened& opened) {
  const library::LibFile& lib = *opened.lib;
  Library d;
  d.path = opened.path;
  d.index_path = opened.index_path;
  d.format = std::string(opened.format->name);
  d.kind = lib.Kind();
  d.frame_count = lib.GetTotal();
  d.carries_frame_table = lib.CarriesFrameTable();
  d.container = lib.GetContainer();
  d.container.version = lib.GetVersion();
  if (const std::vector<library::Action>* table = lib.FrameTable()) d.container.frame_table = *table;
  return d;
}

Json LibraryJson(const Library& lib, const ActionNamer& name_of, bool kept) {
  Json j;
  j["path"] = lib.path;
  j["index_path"] = lib.index_path.empty() ? Json(nullptr) : Json(lib.index_path);
  j["format"] = lib.format;
  j["kind"] = lib.kind;
  j["version"] = lib.container.version;
  j["frame_count"] = lib.frame_count;
  if (lib.carries_frame_table)
    j["frame_table"] = lib.container.frame_table ? FrameTableJson(*lib.container.frame_table, name_of) : Json(nullptr);
  if (kept)
    for (const KeptField& f : kKeptFields) {
      const std::vector<uint8_t>& bytes = lib.container.*f.field;
      j[f.key] = bytes.empty() ? Json(nullptr) : Json(Hex(bytes));
    }
  return j;
}

base::Status ReadLibrary(const nlohmann::json& doc, const std::string& name, Library& lib) {
  const auto bad = [&name](const char* key) {
    return base::Error{base::Format("%s: %s is not as export writes it", name.c_str(), key)};
  };
  if (doc.contains("format") && doc["format"].is_string()) lib.format = doc["format"].get<std::string>();
  if (doc.contains("version") && doc["version"].is_number_integer())
    lib.container.version = doc["version"].get<int64_t>();
  for (const KeptField& f : kKeptFields) {
    if (!doc.contains(f.key) || doc[f.key].is_null()) continue;
    const nlohmann::json& v = doc[f.key];
    if (!v.is_string() || v.get_ref<const std::string&>().size() > 2 * kMaxKeptBytes) return bad(f.key);
    auto bytes = Unhex(v.get<std::string>());
    if (!bytes) return bad(f.key);
    // A palette of any other size would be written padded with black.
    if (f.field == &library::Container::palette && bytes->size() != kPaletteBytes)
      return base::Error{base::Format("%s: palette %s holds %zu bytes; export writes %zu (256 colours of B, G, R, 0)",
                                      name.c_str(), Shown(v).c_str(), bytes->size(), kPaletteBytes)};
    lib.container.*f.field = std::move(*bytes);
  }
  if (doc.contains("frame_table") && !doc["frame_table"].is_null()) {
    const nlohmann::json& t = doc["frame_table"];
    if (!t.is_array() || t.size() > 256) return bad("frame_table");
    std::vector<library::Action> actions;
    for (const auto& a : t) {
      if (!a.is_object() || !a.contains("action_number") || !a["action_number"].is_number_integer())
        return bad("frame_table");
      const int64_t number = a["action_number"].get<int64_t>();
      if (number < 0 || number > 255) return bad("frame_table");
      library::Action act;
      act.number = static_cast<uint8_t>(number);
      for (const ActionField& f : kActionFields) {
        if (!a.contains(f.key) || !a[f.key].is_number_integer()) return bad("frame_table");
        const int64_t v = a[f.key].get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) return bad("frame_table");
        act.*f.field = static_cast<int32_t>(v);
      }
      act.reverse = a.contains("reverse") && a["reverse"].is_boolean() && a["reverse"].get<bool>();
      act.blend = a.contains("blend") && a["blend"].is_boolean() && a["blend"].get<bool>();
      actions.push_back(act);
    }
    lib.container.frame_table = std::move(actions);
    lib.carries_frame_table = true;
  }
  return std::nullopt;
}

Json FrameJson(const library::LibFile& lib, int64_t index) {
  Json j;
  j["index"] = index;
  const library::LibImage* f = lib.GetImage(index);
  j["present"] = f != nullptr;
  if (f == nullptr) return j;
  const int64_t w = f->GetWidth(), h = f->GetHeight();
  j[kWidth] = w;
  j[kHeight] = h;
  j[kOffsetX] = f->GetOffsetX();
  j[kOffsetY] = f->GetOffsetY();
  j["stored_bytes"] = f->StoredBytes();
  j["decoded_bytes"] = w > 0 && h > 0 ? w * h * 4 : 0;
  j.update(Object(f->FrameDetails()));
  if (!f->DamageText().empty()) j["damage"] = std::string(f->DamageText());
  return j;
}

}  // namespace describe
