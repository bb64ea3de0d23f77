// The JSON-hash sheet description. Keys keep the order in which they are
// written (ordered_json), so frames appear in animation order and a reader
// that takes a hash's order as the frame order plays them right.
#include <nlohmann/json.hpp>

#include "sheet/sheet.h"

namespace sheet {
namespace {

using Json = nlohmann::ordered_json;

Json BoxJson(const Box& b) { return Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}; }

}  // namespace

std::string PageJson(const Sheet& sheet, int64_t page, const std::string& image_name,
                     const std::vector<std::string>& other_documents,
                     const std::vector<Tag>& tags) {
  Json frames = Json::object();
  for (const SheetFrame& f : sheet.frames) {
    if (f.page != page) continue;
    const Pivot pivot = PivotOf(f);
    frames[f.name] = Json{
        {"frame", BoxJson(f.frame)},
        {"rotated", false},
        {"trimmed", !(f.trim == Box{0, 0, f.width, f.height})},
        {"spriteSourceSize", BoxJson(f.trim)},
        {"sourceSize", Json{{"w", f.width}, {"h", f.height}}},
        {"pivot", Json{{"x", pivot.x}, {"y", pivot.y}}},
        {"offset", Json{{"x", f.offset_x}, {"y", f.offset_y}}},
    };
  }
  const Page& p = sheet.pages[static_cast<size_t>(page)];
  Json meta{
      {"app", "spritekit"},
      {"version", "1"},
      {"image", image_name},
      {"format", "RGBA8888"},
      {"size", Json{{"w", p.width}, {"h", p.height}}},
      {"scale", "1"},
  };
  Json tag_list = Json::array();
  for (const Tag& t : tags)
    tag_list.push_back(Json{{"name", t.name}, {"from", t.from}, {"to", t.to}, {"direction", "forward"}});
  meta["frameTags"] = std::move(tag_list);
  if (!other_documents.empty()) meta["related_multi_packs"] = other_documents;
  return Json{{"frames", std::move(frames)}, {"meta", std::move(meta)}}.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace sheet
