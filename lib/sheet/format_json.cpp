// The JSON sheet formats: TexturePacker's hash and array, Aseprite's, PixiJS's
// and Phaser's multi-atlas. Keys keep the order in which they are written,
// so frames appear in animation order and a reader that takes a hash's
// order as the frame order plays them right. Documents are written member
// by member, laid out as nlohmann's dump(1, '\t') lays out a whole one: a
// sheet of a hundred thousand frames never stands in memory as one tree.
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "sheet/data_formats.h"
#include "sheet/page_view.h"

namespace sheet {
namespace {

using Json = nlohmann::ordered_json;

Json BoxJson(const Box& b) { return Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}; }

std::string Text(const Json& j) { return j.dump(1, '\t', false, Json::error_handler_t::replace); }

// Writes one document: objects and arrays opened and closed here, their
// members' values (small trees) dumped in place, indented by their depth.
class Writer {
 public:
  // Opens the document's top-level object.
  Writer() { Open('{'); }

  void OpenObject(const std::string& key) { Member(key), Open('{'); }
  void OpenArray(const std::string& key) { Member(key), Open('['); }
  void OpenObject() { Member({}), Open('{'); }
  void Put(const std::string& key, const Json& value) {
    Member(key);
    Dumped(value);
  }
  void Put(const Json& value) {
    Member({});
    Dumped(value);
  }
  void Close() {
    const Level l = levels_.back();
    levels_.pop_back();
    if (!l.empty) Line(levels_.size());
    out_ += l.object ? '}' : ']';
  }
  // Closes the top-level object and returns the document.
  std::string Done() {
    Close();
    return std::move(out_) + "\n";
  }

 private:
  struct Level {
    bool object, empty;
  };
  void Open(char c) {
    out_ += c;
    levels_.push_back({c == '{', true});
  }
  void Line(size_t depth) {
    out_ += '\n';
    out_.append(depth, '\t');
  }
  void Member(const std::string& key) {
    Level& l = levels_.back();
    if (!l.empty) out_ += ',';
    l.empty = false;
    Line(levels_.size());
    if (l.object) out_ += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
  }
  void Dumped(const Json& value) {
    const std::string text = Text(value);
    for (char c : text) {
      out_ += c;
      if (c == '\n') out_.append(levels_.size(), '\t');
    }
  }
  std::string out_;
  std::vector<Level> levels_;
};

// TexturePacker's keys for a frame, and ours after them: the anchor (also
// as "pivot", the name older readers know), the drawing offset and, where
// known, the frame's index in its library.
Json FrameJson(const SheetFrame& f) {
  const Anchor a = AnchorOf(f);
  Json j{
      {"frame", BoxJson(f.frame)},
      {"rotated", false},
      {"trimmed", !(f.trim == Box{0, 0, f.width, f.height})},
      {"spriteSourceSize", BoxJson(f.trim)},
      {"sourceSize", Json{{"w", f.width}, {"h", f.height}}},
      {"pivot", Json{{"x", a.x}, {"y", a.y}}},
      {"anchor", Json{{"x", a.x}, {"y", a.y}}},
      {"offset", Json{{"x", f.offset_x}, {"y", f.offset_y}}},
  };
  if (f.index >= 0) j["index"] = f.index;
  return j;
}

std::string ScaleText(const Sheet& sheet) { return std::to_string(sheet.scale); }

Json PageMeta(const Sheet& sheet, const Files& files, int64_t page) {
  const PageSize& p = sheet.pages[static_cast<size_t>(page)];
  return Json{
      {"app", "spritekit"},
      {"version", "1"},
      {"image", files.images[static_cast<size_t>(page)]},
      {"format", "RGBA8888"},
      {"size", Json{{"w", p.width}, {"h", p.height}}},
      {"scale", ScaleText(sheet)},
  };
}

// The other pages' documents, for readers that load a multi-page sheet
// from any one of its documents.
void AddRelated(Json& meta, const Files& files, int64_t page) {
  if (files.documents.size() < 2) return;
  Json others = Json::array();
  for (size_t q = 0; q < files.documents.size(); ++q)
    if (static_cast<int64_t>(q) != page) others.push_back(files.documents[q]);
  meta["related_multi_packs"] = std::move(others);
}

Json Tag(const std::string& name, int64_t from, int64_t to) {
  return Json{{"name", name}, {"from", from}, {"to", to}, {"direction", "forward"}};
}

// The page's animations as tags over positions in its own frame list.
Json TagsOf(const Sheet& sheet, const PageView& v) {
  Json tags = Json::array();
  for (const auto& [a, members] : v.animations)
    tags.push_back(Tag(sheet.animations[a].name, v.position[static_cast<size_t>(members.front())],
                       v.position[static_cast<size_t>(members.back())]));
  return tags;
}

}  // namespace

std::string WriteJsonHash(const Sheet& sheet, const Files& files, int64_t page) {
  const PageView v(sheet, page);
  Writer w;
  w.OpenObject("frames");
  for (int64_t k : v.frames) {
    const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
    w.Put(f.name, FrameJson(f));
  }
  w.Close();
  Json meta = PageMeta(sheet, files, page);
  meta["frameTags"] = TagsOf(sheet, v);
  AddRelated(meta, files, page);
  w.Put("meta", meta);
  return w.Done();
}

std::string WriteJsonArray(const Sheet& sheet, const Files& files, int64_t page) {
  const PageView v(sheet, page);
  Writer w;
  w.OpenArray("frames");
  for (int64_t k : v.frames) {
    const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
    Json j{{"filename", f.name}};
    j.update(FrameJson(f));
    w.Put(j);
  }
  w.Close();
  Json meta = PageMeta(sheet, files, page);
  meta["frameTags"] = TagsOf(sheet, v);
  AddRelated(meta, files, page);
  w.Put("meta", meta);
  return w.Done();
}

std::string WriteAseprite(const Sheet& sheet, const Files& files, int64_t page) {
  // Aseprite's frames are the timeline's: each animation's frames in
  // order (a frame in two animations is there twice), keyed by position,
  // which is how Phaser's createFromAseprite finds them; then the page's
  // frames in no animation.
  const PageView v(sheet, page);
  const std::vector<int64_t> durations = FrameDurations(sheet, files.delay);
  Writer w;
  w.OpenObject("frames");
  Json tags = Json::array();
  int64_t n = 0;
  auto add = [&](int64_t k, int64_t ms) {
    const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
    const Json all = FrameJson(f);
    Json j;
    for (const char* key : {"frame", "rotated", "trimmed", "spriteSourceSize", "sourceSize"}) j[key] = all[key];
    j["duration"] = ms;
    j["filename"] = f.name;
    for (const char* key : {"pivot", "anchor", "offset", "index"})
      if (all.contains(key)) j[key] = all[key];
    w.Put(std::to_string(n++), j);
  };
  for (const auto& [a, members] : v.animations) {
    const int64_t from = n;
    for (int64_t k : members) add(k, sheet.animations[a].delay.Ms());
    tags.push_back(Tag(sheet.animations[a].name, from, n - 1));
  }
  for (int64_t k : v.frames)
    if (!v.animated[static_cast<size_t>(k)]) add(k, durations[static_cast<size_t>(k)]);
  w.Close();
  Json meta = PageMeta(sheet, files, page);
  meta["frameTags"] = std::move(tags);
  meta["layers"] = Json::array();
  meta["slices"] = Json::array();
  AddRelated(meta, files, page);
  w.Put("meta", meta);
  return w.Done();
}

std::string WritePixi(const Sheet& sheet, const Files& files, int64_t page) {
  const PageView v(sheet, page);
  const std::vector<int64_t> durations = FrameDurations(sheet, files.delay);
  Writer w;
  w.OpenObject("frames");
  for (int64_t k : v.frames) {
    const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
    Json j = FrameJson(f);
    j["duration"] = durations[static_cast<size_t>(k)];
    w.Put(f.name, j);
  }
  w.Close();
  // PixiJS finds an animation's frames among its own document's only.
  w.OpenObject("animations");
  for (const auto& [a, members] : v.animations) {
    Json names = Json::array();
    for (int64_t k : members) names.push_back(sheet.frames[static_cast<size_t>(k)].name);
    w.Put(sheet.animations[a].name, names);
  }
  w.Close();
  Json meta = PageMeta(sheet, files, page);
  meta["frameTags"] = TagsOf(sheet, v);
  AddRelated(meta, files, page);
  w.Put("meta", meta);
  return w.Done();
}

std::string WritePhaser(const Sheet& sheet, const Files& files, int64_t) {
  Writer w;
  w.OpenArray("textures");
  for (size_t p = 0; p < sheet.pages.size(); ++p) {
    const PageView v(sheet, static_cast<int64_t>(p));
    w.OpenObject();
    w.Put("image", files.images[p]);
    w.Put("format", "RGBA8888");
    w.Put("size", Json{{"w", sheet.pages[p].width}, {"h", sheet.pages[p].height}});
    w.Put("scale", sheet.scale);
    w.OpenArray("frames");
    for (int64_t k : v.frames) {
      const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
      Json j{{"filename", f.name}};
      j.update(FrameJson(f));
      w.Put(j);
    }
    w.Close();
    w.Close();
  }
  w.Close();
  // Phaser's own animation data (what AnimationManager.fromJSON and the
  // loader's `animation` read), over the texture loaded as `files.stem`.
  w.OpenArray("anims");
  for (const Animation& a : sheet.animations) {
    w.OpenObject();
    w.Put("key", a.name);
    w.Put("type", "frame");
    w.OpenArray("frames");
    for (int64_t k : a.frames)
      w.Put(Json{{"key", files.stem}, {"frame", sheet.frames[static_cast<size_t>(k)].name},
                 {"duration", a.delay.Ms()}});
    w.Close();
    w.Put("frameRate", static_cast<double>(a.delay.den) / a.delay.num);
    w.Put("repeat", -1);
    w.Close();
  }
  w.Close();
  w.Put("meta", Json{{"app", "spritekit"}, {"version", "1"}, {"scale", ScaleText(sheet)}});
  return w.Done();
}

}  // namespace sheet
