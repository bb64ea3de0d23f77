// Godot's SpriteFrames resources as spritekit writes them. Godot 3 (Debian's
// godot3, under Xvfb) imports the pages, loads the .tres and renders every
// frame of every animation with an AnimatedSprite left as it comes: each
// must show exactly the pixels of that frame of `spritekit anim`, the anchor
// at the node's position. The Godot 4 resource is read by a reader of the
// text resource format as Godot's documentation describes it, and every
// frame it describes (its region on a page, the margin that puts it on its
// animation's canvas) must cover exactly the pixels `export` writes at the
// frame's offset from the canvas's centre. The Godot 3 test is skipped,
// saying why, without godot3 or xvfb-run.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
namespace stdfs = std::filesystem;

const std::string kSource = SPRITEDUMP_SOURCE_DIR;
const std::string kCorpus = kSource + "/../shared/corpus";

// ---- The text resource format ----------------------------------------------
//
// A file of sections: "[tag key=value ...]" headings, each followed by
// "key = value" properties. Values: numbers, "strings" (with \ escapes),
// &"string names", true, false, null, constructors such as Rect2(1, 2, 3, 4),
// ExtResource("id") or SubResource(2), [arrays] and {"key": value}
// dictionaries, over any number of lines.

struct Value {
  enum class Kind { kNumber, kString, kName, kBool, kNull, kCall, kArray, kDict } kind = Kind::kNull;
  double number = 0;
  std::string text;          // a string, a name, or a constructor's name
  std::vector<Value> items;  // a constructor's arguments, an array's items
  std::vector<std::pair<Value, Value>> entries;
  const Value& operator[](const std::string& key) const {
    for (const auto& [k, v] : entries)
      if (k.text == key) return v;
    throw std::runtime_error("no key " + key);
  }
};

struct Section {
  std::string tag;
  std::map<std::string, Value> heading, properties;
};

class Reader {
 public:
  explicit Reader(std::string text) : s_(std::move(text)) {}

  std::vector<Section> Sections() {
    std::vector<Section> out;
    for (Skip(); i_ < s_.size(); Skip()) {
      if (s_[i_] == '[') {
        ++i_;
        Section sec;
        sec.tag = Word();
        for (Skip(); s_.at(i_) != ']'; Skip()) {
          const std::string key = Word();
          Expect('=');
          sec.heading[key] = Parse();
        }
        ++i_;
        out.push_back(std::move(sec));
      } else {
        if (out.empty()) throw std::runtime_error("a property before any section");
        const std::string key = Word();
        Expect('=');
        out.back().properties[key] = Parse();
      }
    }
    return out;
  }

 private:
  void Skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  void Expect(char c) {
    Skip();
    if (i_ >= s_.size() || s_[i_] != c) throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(i_));
    ++i_;
  }
  std::string Word() {
    Skip();
    const size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' || s_[i_] == '/')) ++i_;
    if (i_ == start) throw std::runtime_error("expected a name at " + std::to_string(i_));
    return s_.substr(start, i_ - start);
  }
  std::string Quoted() {
    Expect('"');
    std::string out;
    while (s_.at(i_) != '"') {
      if (s_[i_] == '\\') ++i_;
      out += s_.at(i_++);
    }
    ++i_;
    return out;
  }
  Value Parse() {
    Skip();
    Value v;
    const char c = s_.at(i_);
    if (c == '"') {
      v.kind = Value::Kind::kString, v.text = Quoted();
    } else if (c == '&') {
      ++i_;
      v.kind = Value::Kind::kName, v.text = Quoted();
    } else if (c == '[' || c == '{') {
      const bool dict = c == '{';
      v.kind = dict ? Value::Kind::kDict : Value::Kind::kArray;
      ++i_;
      for (Skip(); s_.at(i_) != (dict ? '}' : ']');) {
        Value item = Parse();
        if (dict) {
          Expect(':');
          v.entries.emplace_back(std::move(item), Parse());
        } else {
          v.items.push_back(std::move(item));
        }
        Skip();
        if (s_.at(i_) == ',') ++i_, Skip();
      }
      ++i_;
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      size_t used = 0;
      v.kind = Value::Kind::kNumber, v.number = std::stod(s_.substr(i_, 40), &used);
      i_ += used;
    } else {
      const std::string word = Word();
      if (word == "true" || word == "false") {
        v.kind = Value::Kind::kBool, v.number = word == "true";
      } else if (word == "null") {
        v.kind = Value::Kind::kNull;
      } else {
        v.kind = Value::Kind::kCall, v.text = word;
        Expect('(');
        for (Skip(); s_.at(i_) != ')';) {
          v.items.push_back(Parse());
          Skip();
          if (s_.at(i_) == ',') ++i_, Skip();
        }
        ++i_;
      }
    }
    return v;
  }

  std::string s_;
  size_t i_ = 0;
};

// The id a reference names: ExtResource("1_page") or SubResource( 2 ).
std::string RefId(const Value& v) {
  const Value& a = v.items.at(0);
  return a.kind == Value::Kind::kString ? a.text : std::to_string(static_cast<long long>(a.number));
}
std::string IdOf(const Section& s) {
  const Value& id = s.heading.at("id");
  return id.kind == Value::Kind::kString ? id.text : std::to_string(static_cast<long long>(id.number));
}

// ---- The frames the tests expect --------------------------------------------

struct Frame {
  std::string name;
  int64_t index;
};
struct Anim {
  std::string name;
  std::vector<Frame> frames;
};

// Directions in blocks from `first` (the naming rule's layout): the frames
// with pixels that are no placeholders.
std::vector<Anim> Blocks(const std::string& action, int64_t first, int64_t dirs, int64_t frames, int64_t block,
                         const Json& exported) {
  std::vector<Anim> out;
  for (int64_t d = 0; d < dirs; ++d) {
    Anim a{action + "_" + std::to_string(d), {}};
    for (int64_t k = 0; k < frames; ++k) {
      const int64_t i = first + d * block + k;
      const Json& f = exported.at(static_cast<size_t>(i));
      if (!f["file"].is_string() || (f["height"] == 1 && (f["width"] == 1 || f["width"] == 4))) continue;
      char name[64];
      std::snprintf(name, sizeof name, "%s_%lld_%02lld.png", action.c_str(), static_cast<long long>(d),
                    static_cast<long long>(k));
      a.frames.push_back({name, i});
    }
    if (!a.frames.empty()) out.push_back(std::move(a));
  }
  return out;
}

class GodotTest : public KitTestBase {
 protected:
  // The monster fixture and its walk: 8 directions of 6 in blocks of 8.
  void MonsterWalk() {
    WriteWil("mon", MonsterLibrary(1));
    lib_ = dir_ / "mon.wil";
    selection_ = {"--naming", "walk:8:6:8", "--range", "64-127"};
    Export();
    anims_ = Blocks("walk", 64, 8, 6, 8, exported_);
  }
  void Export() {
    const RunResult r = Kit({"export", "-q", lib_, "-o", "export"});
    ASSERT_EQ(r.status, 0) << r.err;
    exported_ = ReadJson(dir_ / ("export/" + stdfs::path(lib_).filename().string() + "/frames.json"))["frames"];
  }
  fixture::Picture ExportedPng(int64_t index) {
    return fixture::DecodePNG(dir_ / ("export/" + stdfs::path(lib_).filename().string() + "/" +
                                      exported_[static_cast<size_t>(index)]["file"].get<std::string>()));
  }
  RunResult Sheet(const std::string& format, const std::string& out, const std::string& max_size) {
    std::vector<std::string> args = {"sheet", "-q", lib_, "--format", format, "--fps", "12", "--max-size", max_size,
                                     "-o", out};
    args.insert(args.end(), selection_.begin(), selection_.end());
    return Kit(args);
  }

  void PlayInGodot3();
  void CheckGodot4(const std::string& tres);

  std::string lib_;
  std::string max_size_ = "64";
  std::vector<std::string> selection_;
  Json exported_;
  std::vector<Anim> anims_;
};

bool OnPath(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

// Renders the Godot 3 sheet of the selection in Godot and compares every
// frame with `spritekit anim`'s.
void GodotTest::PlayInGodot3() {
  fixture::TempDir& dir = dir_;
  const std::vector<Anim>& anims = anims_;
  GodotTest& t = *this;
  RunResult r = Sheet("godot3", "proj/sheet.png", max_size_);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> args = {"anim", "-q", lib_, "--fps", "12", "-o", "anim/"};
  args.insert(args.end(), selection_.begin(), selection_.end());
  r = Kit(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"project.godot", "render.gd"})
    stdfs::copy_file(kSource + "/tools/res/spritekit/engines/godot3/" + f, dir / ("proj/" + std::string(f)));
  // A viewport large enough for any animation's canvas around its centre.
  int size = 0;
  std::map<std::string, fixture::Apng> played;
  for (const Anim& a : anims) {
    played[a.name] = fixture::DecodeAPNG(dir / ("anim/" + a.name + ".png"));
    size = std::max({size, played[a.name].width, played[a.name].height});
  }
  size = 2 * size + 8;
  dir.WriteText("proj/job.json", Json{{"size", size}}.dump());
  stdfs::create_directories(dir / "home");
  auto godot = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> a = {"HOME=" + dir / "home", "LANG=C.UTF-8", "xvfb-run", "-a", "-s",
                                  "-screen 0 640x480x24", "godot3", "--path", dir / "proj"};
    a.insert(a.end(), extra.begin(), extra.end());
    return fixture::Run("/usr/bin/env", a, dir.path());
  };
  // The editor imports the pages (and may crash as it quits, after that).
  r = godot({"-e", "--quit"});
  ASSERT_TRUE(fixture::Exists(dir / "proj/sheet.png.import")) << r.out << r.err;
  r = godot({"-s", "render.gd"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const Json report = ReadJson(dir / "proj/out/report.json");
  ASSERT_EQ(report.size(), anims.size()) << report.dump();
  for (const Anim& a : anims) {
    SCOPED_TRACE(a.name);
    ASSERT_TRUE(report.contains(a.name));
    EXPECT_EQ(report[a.name]["frames"], a.frames.size());
    EXPECT_EQ(report[a.name]["speed"], 12.0);
    EXPECT_EQ(report[a.name]["loop"], true);
    // anim's canvas spans the frames and the anchor; its top-left corner is
    // the least offset (at most 0).
    const fixture::Apng& apng = played[a.name];
    ASSERT_EQ(apng.frames.size(), a.frames.size());
    int left = 0, top = 0;
    for (const Frame& f : a.frames) {
      left = std::min(left, t.exported_[static_cast<size_t>(f.index)]["offset_x"].get<int>());
      top = std::min(top, t.exported_[static_cast<size_t>(f.index)]["offset_y"].get<int>());
    }
    for (size_t k = 0; k < a.frames.size(); ++k) {
      const fixture::Picture shot = fixture::DecodePNG(dir / ("proj/out/" + a.name + "_" + std::to_string(k) + ".png"));
      ASSERT_EQ(shot.width, size);
      ASSERT_EQ(shot.channels, 4);
      const std::vector<uint8_t>& want = apng.frames[k].rgba;
      int visible = 0, shown = 0;
      for (int y = 0; y < apng.height; ++y)
        for (int x = 0; x < apng.width; ++x) {
          const uint8_t* p = &want[(size_t(y) * apng.width + x) * 4];
          const int sx = size / 2 + x + left, sy = size / 2 + y + top;
          // Opaque or clear: these frames have no partial alpha, so that
          // blending onto the clear viewport changes nothing.
          ASSERT_TRUE(p[3] == 0 || p[3] == 255);
          if (p[3] == 0) {
            ASSERT_EQ(shot.at(sx, sy, 3), 0u) << k << " at " << x << "," << y;
            continue;
          }
          ++visible;
          for (int c = 0; c < 4; ++c) ASSERT_EQ(shot.at(sx, sy, c), p[c]) << k << " at " << x << "," << y << " channel " << c;
        }
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) shown += shot.at(x, y, 3) != 0;
      EXPECT_EQ(shown, visible) << "frame " << k << " has pixels outside anim's canvas";
    }
  }
}

TEST_F(GodotTest, Godot3PlaysEveryFrameInPlace) {
  if (!OnPath("godot3")) GTEST_SKIP() << "godot3 is not installed (apt-get install godot3)";
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb xauth)";
  ASSERT_NO_FATAL_FAILURE(MonsterWalk());
  ASSERT_NO_FATAL_FAILURE(PlayInGodot3());
  // The pages: 64 x 64 holds a direction or two, not all eight.
  EXPECT_TRUE(fixture::Exists(dir_ / "proj/sheet-1.png"));
}

TEST_F(GodotTest, Godot3PlaysTheCorpusMonsterInPlace) {
  if (!OnPath("godot3")) GTEST_SKIP() << "godot3 is not installed (apt-get install godot3)";
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb xauth)";
  lib_ = kCorpus + "/wil/Mon1.wil";
  if (!stdfs::exists(lib_)) GTEST_SKIP() << lib_ << " is absent";
  selection_ = {"--naming", "attack:8:6:8", "--range", "408-471"};
  ASSERT_NO_FATAL_FAILURE(Export());
  anims_ = Blocks("attack", 408, 8, 6, 8, exported_);
  max_size_ = "512";
  ASSERT_NO_FATAL_FAILURE(PlayInGodot3());
}

// The Godot 4 resource by its documented format, and the frames it places
// against the export.
void GodotTest::CheckGodot4(const std::string& tres) {
  fixture::TempDir& dir = dir_;
  const std::vector<Anim>& anims = anims_;
  GodotTest& t = *this;
  const std::vector<Section> sections = Reader(ReadText(dir / tres)).Sections();
  ASSERT_FALSE(sections.empty());
  const Section& head = sections.front();
  ASSERT_EQ(head.tag, "gd_resource");
  EXPECT_EQ(head.heading.at("type").text, "SpriteFrames");
  EXPECT_EQ(head.heading.at("format").number, 3);
  std::map<std::string, fixture::Picture> pages;      // by ext_resource id
  std::map<std::string, const Section*> atlases;      // by sub_resource id
  const Section* resource = nullptr;
  for (const Section& s : sections) {
    if (s.tag == "ext_resource") {
      EXPECT_EQ(s.heading.at("type").text, "Texture2D");
      const std::string path = s.heading.at("path").text;
      ASSERT_TRUE(pages.emplace(IdOf(s), fixture::DecodePNG(dir / (stdfs::path(tres).parent_path() / path).string())).second);
    } else if (s.tag == "sub_resource") {
      EXPECT_EQ(s.heading.at("type").text, "AtlasTexture");
      ASSERT_TRUE(atlases.emplace(IdOf(s), &s).second);
    } else if (s.tag == "resource") {
      resource = &s;
    }
  }
  EXPECT_EQ(head.heading.at("load_steps").number, static_cast<double>(pages.size() + atlases.size() + 1));
  ASSERT_NE(resource, nullptr);
  const Value& list = resource->properties.at("animations");
  ASSERT_EQ(list.items.size(), anims.size());
  for (size_t a = 0; a < anims.size(); ++a) {
    const Value& anim = list.items[a];
    SCOPED_TRACE(anims[a].name);
    EXPECT_EQ(anim["name"].kind, Value::Kind::kName);
    EXPECT_EQ(anim["name"].text, anims[a].name);
    EXPECT_EQ(anim["speed"].number, 12.0);
    EXPECT_EQ(anim["loop"].number, 1);
    const Value& frames = anim["frames"];
    ASSERT_EQ(frames.items.size(), anims[a].frames.size());
    int canvas_w = -1, canvas_h = -1;
    for (size_t k = 0; k < frames.items.size(); ++k) {
      const Value& frame = frames.items[k];
      EXPECT_EQ(frame["duration"].number, 1.0);
      const Section& atlas = *atlases.at(RefId(frame["texture"]));
      EXPECT_EQ(atlas.properties.at("filter_clip").number, 1);
      const fixture::Picture& page = pages.at(RefId(atlas.properties.at("atlas")));
      const Value& region = atlas.properties.at("region");
      const Value& margin = atlas.properties.at("margin");
      ASSERT_EQ(region.text, "Rect2");
      ASSERT_EQ(margin.text, "Rect2");
      const int rx = int(region.items[0].number), ry = int(region.items[1].number);
      const int rw = int(region.items[2].number), rh = int(region.items[3].number);
      const int mx = int(margin.items[0].number), my = int(margin.items[1].number);
      const int cw = rw + int(margin.items[2].number), ch = rh + int(margin.items[3].number);
      // One canvas for the animation, even, centred on the anchor.
      if (canvas_w < 0) canvas_w = cw, canvas_h = ch;
      EXPECT_EQ(cw, canvas_w);
      EXPECT_EQ(ch, canvas_h);
      EXPECT_EQ(cw % 2, 0);
      EXPECT_EQ(ch % 2, 0);
      ASSERT_LE(rx + rw, page.width);
      ASSERT_LE(ry + rh, page.height);
      // The region's pixels are the export's at the offset from the centre.
      const Json& e = t.exported_[static_cast<size_t>(anims[a].frames[k].index)];
      const fixture::Picture png = t.ExportedPng(anims[a].frames[k].index);
      const int fx = mx - cw / 2 - e["offset_x"].get<int>(), fy = my - ch / 2 - e["offset_y"].get<int>();
      int covered = 0, visible = 0;
      for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) visible += png.at(x, y, 3) != 0;
      for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x) {
          const int ex = fx + x, ey = fy + y;
          ASSERT_TRUE(ex >= 0 && ey >= 0 && ex < png.width && ey < png.height) << k << " at " << x << "," << y;
          for (int c = 0; c < 4; ++c) ASSERT_EQ(page.at(rx + x, ry + y, c), png.at(ex, ey, c)) << k << " at " << x << "," << y;
          covered += png.at(ex, ey, 3) != 0;
        }
      EXPECT_EQ(covered, visible) << "frame " << k << ": visible pixels outside its region";
    }
  }
}

TEST_F(GodotTest, Godot4ResourceFollowsTheTextFormat) {
  ASSERT_NO_FATAL_FAILURE(MonsterWalk());
  RunResult r = Sheet("godot4", "g4/sheet.png", "64");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fixture::Exists(dir_ / "g4/sheet-1.png"));
  CheckGodot4("g4/sheet.tres");
  // The Godot 3 resource reads by the same grammar (its older spelling).
  r = Sheet("godot3", "g3/sheet.png", "64");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Section> g3 = Reader(ReadText(dir_ / "g3/sheet.tres")).Sections();
  EXPECT_EQ(g3.front().heading.at("format").number, 2);
  EXPECT_EQ(g3.back().properties.at("animations").items.size(), anims_.size());
}

TEST_F(GodotTest, Godot4ResourceOfTheCorpusMonster) {
  lib_ = kCorpus + "/wil/Mon1.wil";
  if (!stdfs::exists(lib_)) GTEST_SKIP() << lib_ << " is absent";
  selection_ = {"--preset", "monster:280"};
  ASSERT_NO_FATAL_FAILURE(Export());
  for (const auto& [action, start, dirs, frames, block] :
       std::vector<std::tuple<const char*, int64_t, int64_t, int64_t, int64_t>>{
           {"stand", 0, 8, 4, 8}, {"walk", 64, 8, 6, 8}, {"attack", 128, 8, 6, 8}, {"struck", 192, 8, 2, 2},
           {"die", 208, 8, 4, 8}})
    for (Anim& a : Blocks(action, 280 + start, dirs, frames, block, exported_)) anims_.push_back(std::move(a));
  const RunResult r = Sheet("godot4", "g4/sheet.png", "1024");
  ASSERT_EQ(r.status, 0) << r.err;
  CheckGodot4("g4/sheet.tres");
}

}  // namespace
