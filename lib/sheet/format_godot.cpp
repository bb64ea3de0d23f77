// Godot's SpriteFrames resources, in Godot 3's and Godot 4's text formats
// (.tres): one AtlasTexture per frame of each animation, whose region is
// the frame's stored part on its page and whose margin puts that part on
// the animation's common canvas, centred on the anchor point. An
// AnimatedSprite (AnimatedSprite2D) with the defaults (`centered` on, no
// offset) then draws every frame at its drawing offset from the node's
// position, with no script. A sheet without animations is one animation,
// "default", of every frame.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/format.h"
#include "sheet/data_formats.h"
#include "sheet/page_view.h"

namespace sheet {
namespace {

// A string in the resource's text: quoted, with \ and " escaped.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A float as Godot writes one: always with a decimal point, in the
// fewest digits that read back as the same value.
std::string Real(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return base::Format("%.1f", v);
  for (int digits = 1; digits < 17; ++digits) {
    const std::string t = base::Format("%.*g", digits, v);
    if (std::stod(t) == v) return t;
  }
  return base::Format("%.17g", v);
}

struct Piece {
  int64_t page, frame;   // the page and the frame of the sheet
  Box margin;            // x, y: where the stored part lies on the canvas; w, h: what the canvas adds to it
};

struct GodotAnimation {
  std::string name;
  double speed;  // frames a second
  std::vector<size_t> pieces;
};

// Every animation's pieces, in order.
void Collect(const Sheet& sheet, const Files& files, std::vector<Piece>& pieces,
             std::vector<GodotAnimation>& animations) {
  std::vector<Animation> list = sheet.animations;
  if (list.empty()) {
    Animation all{"default", {}, files.delay};
    for (size_t k = 0; k < sheet.frames.size(); ++k) all.frames.push_back(static_cast<int64_t>(k));
    list.push_back(std::move(all));
  }
  for (const Animation& a : list) {
    const CentredCanvas c = CentredCanvasOf(sheet, a.frames);
    GodotAnimation g{a.name, static_cast<double>(a.delay.den) / a.delay.num, {}};
    for (int64_t k : a.frames) {
      const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
      g.pieces.push_back(pieces.size());
      pieces.push_back({f.page, k,
                        {c.width / 2 + f.offset_x + f.trim.x, c.height / 2 + f.offset_y + f.trim.y,
                         c.width - f.trim.w, c.height - f.trim.h}});
    }
    animations.push_back(std::move(g));
  }
}

std::string Rect(const Box& b, const char* sep_open, const char* sep_close) {
  return base::Format("Rect2%s%lld, %lld, %lld, %lld%s", sep_open, static_cast<long long>(b.x),
                      static_cast<long long>(b.y), static_cast<long long>(b.w), static_cast<long long>(b.h),
                      sep_close);
}

}  // namespace

CentredCanvas CentredCanvasOf(const Sheet& sheet, const std::vector<int64_t>& frames) {
  int64_t half_w = 0, half_h = 0;
  for (int64_t k : frames) {
    const SheetFrame& f = sheet.frames[static_cast<size_t>(k)];
    half_w = std::max({half_w, -f.offset_x, f.offset_x + f.width});
    half_h = std::max({half_h, -f.offset_y, f.offset_y + f.height});
  }
  return {2 * half_w, 2 * half_h};
}

std::string WriteGodot3(const Sheet& sheet, const Files& files, int64_t) {
  std::vector<Piece> pieces;
  std::vector<GodotAnimation> animations;
  Collect(sheet, files, pieces, animations);
  std::string out = base::Format("[gd_resource type=\"SpriteFrames\" load_steps=%zu format=2]\n\n",
                                 sheet.pages.size() + pieces.size() + 1);
  // Paths relative to the resource: Godot finds the pages beside it.
  for (size_t p = 0; p < sheet.pages.size(); ++p)
    out += base::Format("[ext_resource path=%s type=\"Texture\" id=%zu]\n", Quoted(files.images[p]).c_str(), p + 1);
  out += "\n";
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& c = pieces[i];
    out += base::Format("[sub_resource type=\"AtlasTexture\" id=%zu]\n", i + 1);
    out += base::Format("atlas = ExtResource( %lld )\n", static_cast<long long>(c.page + 1));
    out += "region = " + Rect(sheet.frames[static_cast<size_t>(c.frame)].frame, "( ", " )") + "\n";
    out += "margin = " + Rect(c.margin, "( ", " )") + "\n";
    out += "filter_clip = true\n\n";
  }
  out += "[resource]\nanimations = [ ";
  for (size_t a = 0; a < animations.size(); ++a) {
    const GodotAnimation& g = animations[a];
    out += a == 0 ? "{\n" : ", {\n";
    out += "\"frames\": [ ";
    for (size_t j = 0; j < g.pieces.size(); ++j)
      out += base::Format("%sSubResource( %zu )", j == 0 ? "" : ", ", g.pieces[j] + 1);
    out += " ],\n\"loop\": true,\n\"name\": " + Quoted(g.name) + ",\n\"speed\": " + Real(g.speed) + "\n}";
  }
  out += " ]\n";
  return out;
}

std::string WriteGodot4(const Sheet& sheet, const Files& files, int64_t) {
  std::vector<Piece> pieces;
  std::vector<GodotAnimation> animations;
  Collect(sheet, files, pieces, animations);
  std::string out = base::Format("[gd_resource type=\"SpriteFrames\" load_steps=%zu format=3]\n\n",
                                 sheet.pages.size() + pieces.size() + 1);
  for (size_t p = 0; p < sheet.pages.size(); ++p)
    out += base::Format("[ext_resource type=\"Texture2D\" path=%s id=\"%zu_page\"]\n", Quoted(files.images[p]).c_str(),
                        p + 1);
  out += "\n";
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& c = pieces[i];
    out += base::Format("[sub_resource type=\"AtlasTexture\" id=\"AtlasTexture_%zu\"]\n", i + 1);
    out += base::Format("atlas = ExtResource(\"%lld_page\")\n", static_cast<long long>(c.page + 1));
    out += "region = " + Rect(sheet.frames[static_cast<size_t>(c.frame)].frame, "(", ")") + "\n";
    out += "margin = " + Rect(c.margin, "(", ")") + "\n";
    out += "filter_clip = true\n\n";
  }
  // Godot 4 keeps a duration per frame, relative to the animation's speed.
  out += "[resource]\nanimations = [";
  for (size_t a = 0; a < animations.size(); ++a) {
    const GodotAnimation& g = animations[a];
    out += a == 0 ? "{\n" : ", {\n";
    out += "\"frames\": [";
    for (size_t j = 0; j < g.pieces.size(); ++j)
      out += base::Format("%s{\n\"duration\": 1.0,\n\"texture\": SubResource(\"AtlasTexture_%zu\")\n}",
                          j == 0 ? "" : ", ", g.pieces[j] + 1);
    out += "],\n\"loop\": true,\n\"name\": &" + Quoted(g.name) + ",\n\"speed\": " + Real(g.speed) + "\n}";
  }
  out += "]\n";
  return out;
}

}  // namespace sheet
