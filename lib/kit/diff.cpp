// The diff job. Both libraries are opened whole; the frames of the range
// (the indexes of the longer library) are items of the ordered engine: a
// worker looks both frames up, decodes both through library::DecodeRGBA,
// compares them and, when the frame differs and pictures are asked for,
// draws and encodes its picture; the calling thread takes the frames in
// index order, writes the pictures and fills the document.
#include "kit/diff.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/sink.h"
#include "codec/encode.h"
#include "kit/libraries.h"
#include "kit/paths.h"
#include "library/decode.h"
#include "library/limits.h"
#include "pipeline/ordered.h"

namespace kit {
namespace {

// Clear pixels between the three parts of a picture.
constexpr int64_t kGap = 2;

// One side of a frame: what its library holds at the index.
struct Side {
  bool outside = true;  // past the library's last frame
  library::FrameState state = library::FrameState::kAbsent;
  std::string damage;   // why it cannot be read (kDamaged)
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  library::Storage storage;
  size_t stored_bytes = 0;
  std::vector<uint8_t> rgba;  // its pixels (kPixels), while the frame is worked on
};

Side Look(const library::LibFile& lib, int64_t index) {
  Side s;
  if (index >= lib.GetTotal()) return s;
  s.outside = false;
  const library::LibImage* f = lib.GetImage(index);
  s.state = library::StateOf(f);
  if (f == nullptr) return s;
  s.storage = f->GetStorage();
  s.stored_bytes = f->StoredBytes();
  if (s.state == library::FrameState::kDamaged) {
    s.damage = std::string(f->DamageText());
    return s;  // its size fields are not to be trusted
  }
  s.width = f->GetWidth(), s.height = f->GetHeight();
  s.offset_x = f->GetOffsetX(), s.offset_y = f->GetOffsetY();
  return s;
}

// What comparing the pixels of two frames came to.
struct PixelCounts {
  int64_t differing = 0;  // pixels that differ at all
  int64_t colour = 0;     // of them, those whose colour differs (not both clear)
  int64_t alpha = 0;      // those whose alpha differs
  int64_t max_channel = 0;  // the largest difference of one channel
};

// The pixel of `rgba` (w x h) at x, y; clear outside it.
inline const uint8_t* PixelAt(const std::vector<uint8_t>& rgba, int64_t w, int64_t h, int64_t x, int64_t y) {
  static const uint8_t kClear[4] = {0, 0, 0, 0};
  if (x >= w || y >= h) return kClear;
  return &rgba[static_cast<size_t>((y * w + x) * 4)];
}

// Compares A and B over W x H (their sizes at most; past one, its pixels
// are clear). Two pixels differ when their alpha does, or when their
// colour does and they are not both clear (a clear pixel's colour is
// never seen). With `panel` (W x H x 4 bytes), draws the difference there:
// a pixel whose colour differs in magenta, one whose alpha alone differs
// in cyan, an equal pixel as a faint grey of A's.
PixelCounts Compare(const Side& a, const Side& b, int64_t W, int64_t H, uint8_t* panel) {
  PixelCounts c;
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      const uint8_t* p = PixelAt(a.rgba, a.width, a.height, x, y);
      const uint8_t* q = PixelAt(b.rgba, b.width, b.height, x, y);
      const bool clear = p[3] == 0 && q[3] == 0;
      int64_t most = std::abs(int(p[3]) - int(q[3]));
      const bool alpha = p[3] != q[3];
      bool colour = false;
      if (!clear)
        for (int k = 0; k < 3; ++k) {
          const int64_t d = std::abs(int(p[k]) - int(q[k]));
          if (d != 0) colour = true;
          most = std::max(most, d);
        }
      uint8_t* out = panel != nullptr ? panel + (y * W + x) * 4 : nullptr;
      if (alpha || colour) {
        ++c.differing;
        c.colour += colour ? 1 : 0;
        c.alpha += alpha ? 1 : 0;
        c.max_channel = std::max(c.max_channel, most);
        if (out != nullptr) {
          out[0] = colour ? 255 : 0, out[1] = colour ? 0 : 255, out[2] = 255, out[3] = 255;
        }
      } else if (out != nullptr && !clear) {
        const auto grey = static_cast<uint8_t>((int(p[0]) * 3 + int(p[1]) * 6 + int(p[2])) / 10);
        out[0] = out[1] = out[2] = grey, out[3] = 64;
      }
    }
  return c;
}

// Copies `s`'s pixels into the picture (`width` pixels a row) at column x0.
void Draw(const Side& s, std::vector<uint8_t>& picture, int64_t width, int64_t x0) {
  if (s.rgba.empty()) return;
  for (int64_t y = 0; y < s.height; ++y)
    std::copy_n(&s.rgba[static_cast<size_t>(y * s.width * 4)], static_cast<size_t>(s.width * 4),
                &picture[static_cast<size_t>((y * width + x0) * 4)]);
}

// A frame once worked on.
struct Compared {
  int64_t index = 0;
  Side a, b;
  std::vector<std::string> kinds;  // its differences, in the order of the table
  bool stored_differently = false;  // whatever --storage says
  std::optional<PixelCounts> pixels;  // when both have pixels of one size
  std::vector<uint8_t> png;         // its picture, when one is made
  std::string picture_problem;      // why its picture could not be made
};

const char* StateName(library::FrameState s) {
  switch (s) {
    case library::FrameState::kAbsent: return "absent";
    case library::FrameState::kDamaged: return "damaged";
    case library::FrameState::kEmpty: return "empty";
    case library::FrameState::kPixels: return "pixels";
  }
  return "absent";
}

bool StoredDifferently(const Side& a, const Side& b) {
  return a.storage != b.storage || a.stored_bytes != b.stored_bytes;
}

// The memory a frame's work needs: both decodings and their pixels, and
// its picture and the PNG encoder's buffers (about 12 bytes a pixel).
int64_t Cost(const library::LibFile& la, const library::LibFile& lb, int64_t index, bool pictures) {
  int64_t cost = 0, w = 0, h = 0;
  for (const library::LibFile* lib : {&la, &lb}) {
    const library::LibImage* f = lib->GetImage(index);
    if (library::StateOf(f) != library::FrameState::kPixels) continue;
    const auto needs = f->DecodeNeeds(library::Target::kRGBA8, library::Limits{});
    if (!needs) continue;  // it fails before taking anything
    cost += static_cast<int64_t>(*needs) + f->GetWidth() * f->GetHeight() * 4;
    w = std::max(w, f->GetWidth()), h = std::max(h, f->GetHeight());
  }
  if (pictures) cost += (3 * w + 2 * kGap) * h * 12;
  return cost;
}

// Decodes a side's pixels; a frame that does not decode is damaged.
void Decode(const library::LibFile& lib, int64_t index, Side& s) {
  if (s.state != library::FrameState::kPixels) return;
  const library::LibImage* f = lib.GetImage(index);
  if (base::Status st = library::DecodeRGBA(*f, s.rgba); !st.ok()) {
    s.state = library::FrameState::kDamaged;
    s.damage = st.error().text;
    s.rgba = {};
    return;
  }
  if (s.rgba.size() != static_cast<size_t>(s.width * s.height * 4)) {
    s.state = library::FrameState::kDamaged;
    s.damage = base::Format("the decoded frame has %zu bytes instead of %lld", s.rgba.size(),
                            static_cast<long long>(s.width * s.height * 4));
    s.rgba = {};
  }
}

Compared Work(const library::LibFile& la, const library::LibFile& lb, int64_t index, const DiffOptions& o) {
  Compared c;
  c.index = index;
  c.a = Look(la, index);
  c.b = Look(lb, index);
  Decode(la, index, c.a);
  Decode(lb, index, c.b);
  const Side &a = c.a, &b = c.b;
  if (a.outside != b.outside) {
    c.kinds.push_back(a.outside ? "only_b" : "only_a");
  } else if (!a.outside) {
    if (a.state != b.state) {
      c.kinds.push_back("state");
    } else if (a.state == library::FrameState::kDamaged && a.damage != b.damage) {
      c.kinds.push_back("state");
    }
    const bool sized = a.state != library::FrameState::kAbsent && a.state != library::FrameState::kDamaged &&
                       b.state != library::FrameState::kAbsent && b.state != library::FrameState::kDamaged;
    if (sized && (a.width != b.width || a.height != b.height)) c.kinds.push_back("size");
    if (sized && (a.offset_x != b.offset_x || a.offset_y != b.offset_y)) c.kinds.push_back("offset");
    if (a.state == library::FrameState::kPixels && b.state == library::FrameState::kPixels &&
        a.width == b.width && a.height == b.height) {
      c.pixels = Compare(a, b, a.width, a.height, nullptr);
      if (c.pixels->differing > 0) c.kinds.push_back("pixels");
    }
    c.stored_differently = a.state != library::FrameState::kAbsent && b.state != library::FrameState::kAbsent &&
                           StoredDifferently(a, b);
    if (o.storage && c.stored_differently) c.kinds.push_back("storage");
  }
  const bool shown = !a.rgba.empty() || !b.rgba.empty();
  if (!o.images.empty() && !c.kinds.empty() && shown) {
    const int64_t W = std::max(a.width * (a.rgba.empty() ? 0 : 1), b.width * (b.rgba.empty() ? 0 : 1));
    const int64_t H = std::max(a.height * (a.rgba.empty() ? 0 : 1), b.height * (b.rgba.empty() ? 0 : 1));
    const int64_t width = 3 * W + 2 * kGap;
    if (auto past = library::CheckCanvas(width, H, library::Limits{})) {
      c.picture_problem = past->Text(library::Wording::kEnglish);
    } else {
      std::vector<uint8_t> picture(static_cast<size_t>(width * H * 4), 0);
      Draw(a, picture, width, 0);
      Draw(b, picture, width, W + kGap);
      std::vector<uint8_t> panel(static_cast<size_t>(W * H * 4), 0);
      Compare(a, b, W, H, panel.data());
      for (int64_t y = 0; y < H; ++y)
        std::copy_n(&panel[static_cast<size_t>(y * W * 4)], static_cast<size_t>(W * 4),
                    &picture[static_cast<size_t>((y * width + 2 * (W + kGap)) * 4)]);
      base::MemorySink sink(c.png);
      if (base::Status st = codec::EncodePNGRGBA(picture.data(), static_cast<size_t>(width), static_cast<size_t>(H),
                                                 sink, codec::Compression::kFast);
          !st.ok()) {
        c.picture_problem = st.error().text;
        c.png = {};
      }
      c.png.shrink_to_fit();
    }
  }
  c.a.rgba = {};
  c.b.rgba = {};
  return c;
}

Json SideJson(const Side& s) {
  if (s.outside) return Json();
  Json j = Json::object();
  j["state"] = StateName(s.state);
  if (s.state == library::FrameState::kDamaged) {
    j["damage"] = s.damage;
  } else if (s.state != library::FrameState::kAbsent) {
    j["width"] = s.width, j["height"] = s.height, j["offset_x"] = s.offset_x, j["offset_y"] = s.offset_y;
  }
  if (s.state != library::FrameState::kAbsent) {
    j["storage"] = {{"mode", s.storage.mode},
                    {"compressed", s.storage.compressed < 0 ? Json() : Json(s.storage.compressed == 1)},
                    {"stored_bytes", s.stored_bytes}};
  }
  return j;
}

Json LibraryJson(const library::Opened& lib) {
  return {{"library", lib.path}, {"kind", lib.lib->Kind()}, {"frames", lib.lib->GetTotal()}};
}

// The order the kinds are counted and listed in.
const char* const kKinds[] = {"only_a", "only_b", "state", "size", "offset", "pixels", "storage"};

}  // namespace

JobResult Diff(const DiffOptions& o, Reporter& reporter, Output& out) {
  JobResult result{kTrouble, Json::object()};
  Json& doc = result.document;
  std::optional<library::Opened> libs[2];
  const std::string* names[2] = {&o.a, &o.b};
  for (int k = 0; k < 2; ++k) {
    auto opened = OpenLibrary(*names[k]);
    if (!opened.ok()) {
      reporter.Problem(opened.error().text);  // the text begins with the name
      return result;
    }
    libs[k].emplace(std::move(opened).value());
  }
  const library::LibFile& la = *libs[0]->lib;
  const library::LibFile& lb = *libs[1]->lib;
  doc["a"] = LibraryJson(*libs[0]);
  doc["b"] = LibraryJson(*libs[1]);
  doc["range"] = o.select.range.empty() ? Json() : Json(o.select.range);
  const library::LibFile& longer = la.GetTotal() >= lb.GetTotal() ? la : lb;
  const std::string& longer_name = &longer == &la ? o.a : o.b;
  if (std::string none = o.select.HoldsNone(longer_name, longer); !none.empty()) {
    reporter.Problem(none);
    return result;
  }
  const std::vector<int64_t> indexes = o.select.Indexes(longer);

  // The pictures' folder: made when missing, and the pictures an earlier
  // diff left there removed, so that it shows this run's differences alone.
  std::unique_ptr<Held> lock;
  if (!o.images.empty()) {
    if (out.Exists(o.images) && !out.IsFolder(o.images)) {
      reporter.Problem(o.images + " is a file, not a folder; --images names the folder that receives the pictures");
      return result;
    }
    if (base::Status st = out.MakeFolders(o.images); !st.ok()) {
      reporter.Problem(st.error().text);
      return result;
    }
    int locked_status = kTrouble;
    auto held = out.Lock(o.images, &locked_status);
    if (!held.ok()) {
      reporter.Problem(held.error().text);
      return result;
    }
    lock = std::move(held).value();
    auto files = out.Files(o.images);
    if (!files.ok()) {
      reporter.Problem(files.error().text);
      return result;
    }
    for (const std::string& f : files.value()) {
      if (!DiffPictureIndex(f)) continue;
      if (base::Status st = out.Remove(Join(o.images, f)); !st.ok()) {
        reporter.Problem(st.error().text);
        return result;
      }
    }
  }

  Json frames = Json::array(), images = Json::array();
  std::map<std::string, int64_t> kinds;
  int64_t differing = 0, stored_differently = 0, damaged_both = 0;
  bool trouble = false;
  reporter.Start(BaseName(o.a) + " / " + BaseName(o.b), static_cast<int64_t>(indexes.size()));
  pipeline::OrderedWork<Compared> w;
  w.cost = [&](size_t i) { return Cost(la, lb, indexes[i], !o.images.empty()); };
  w.produce = [&](size_t i, pipeline::Scratch&) { return Work(la, lb, indexes[i], o); };
  w.held = [](const Compared& c) { return static_cast<int64_t>(c.png.capacity()); };
  w.commit = [&](size_t i, pipeline::Outcome<Compared>& done) {
    StopIfCancelled(reporter);
    if (!done.ok()) {
      reporter.Problem(base::Format("frame %lld: out of memory", static_cast<long long>(indexes[i])));
      trouble = true;
      reporter.Step(static_cast<int64_t>(i) + 1);
      return;
    }
    Compared& c = *done.result;
    if (c.stored_differently) ++stored_differently;
    if (c.kinds.empty() && c.a.state == library::FrameState::kDamaged && !c.a.outside && !c.b.outside)
      ++damaged_both;
    if (!c.kinds.empty()) {
      ++differing;
      for (const std::string& k : c.kinds) ++kinds[k];
      Json f = Json::object();
      f["index"] = c.index;
      f["kinds"] = c.kinds;
      f["a"] = SideJson(c.a);
      f["b"] = SideJson(c.b);
      if (c.pixels) {
        f["pixels"] = {{"differing", c.pixels->differing},
                       {"colour", c.pixels->colour},
                       {"alpha", c.pixels->alpha},
                       {"max_channel", c.pixels->max_channel},
                       {"alpha_only", c.pixels->differing > 0 && c.pixels->colour == 0}};
      } else {
        f["pixels"] = Json();
      }
      f["image"] = Json();
      if (!c.picture_problem.empty()) {
        reporter.Problem(base::Format("frame %lld: no picture: %s", static_cast<long long>(c.index),
                                      c.picture_problem.c_str()));
        trouble = true;
      } else if (!c.png.empty()) {
        const std::string path = Join(o.images, DiffPictureName(c.index));
        if (base::Status st = out.WriteFile(path, c.png.data(), c.png.size()); !st.ok()) {
          reporter.Problem(st.error().text);
          trouble = true;
        } else {
          f["image"] = path;
          images.push_back(path);
        }
      }
      frames.push_back(std::move(f));
    }
    reporter.Step(static_cast<int64_t>(i) + 1);
  };
  try {
    pipeline::RunOrdered(indexes.size(), w);
  } catch (const Stopped&) {
    reporter.Finish();
    return Cancelled(out, std::move(doc));
  }
  reporter.Finish();
  doc["compared"] = indexes.size();
  doc["differing"] = differing;
  doc["only_a"] = kinds["only_a"];
  doc["only_b"] = kinds["only_b"];
  Json counts = Json::object();
  for (const char* k : kKinds) counts[k] = kinds[k];
  doc["kinds"] = std::move(counts);
  doc["stored_differently"] = stored_differently;
  doc["storage_compared"] = o.storage;
  doc["damaged_both"] = damaged_both;
  doc["equal"] = differing == 0;
  doc["frames"] = std::move(frames);
  doc["images"] = std::move(images);
  result.status = trouble ? kTrouble : differing > 0 ? kDiffer : kSame;
  return result;
}

std::string DiffPictureName(int64_t index) { return base::Format("%05lld.png", static_cast<long long>(index)); }

std::optional<int64_t> DiffPictureIndex(const std::string& name) {
  if (name.size() != 9 || name.compare(5, 4, ".png") != 0) return std::nullopt;
  int64_t v = 0;
  for (size_t k = 0; k < 5; ++k) {
    if (name[k] < '0' || name[k] > '9') return std::nullopt;
    v = v * 10 + (name[k] - '0');
  }
  return v;
}

namespace {

std::string Size(const Json& s) {
  return std::to_string(s["width"].get<int64_t>()) + "x" + std::to_string(s["height"].get<int64_t>());
}
std::string Offset(const Json& s) {
  return std::to_string(s["offset_x"].get<int64_t>()) + "," + std::to_string(s["offset_y"].get<int64_t>());
}
std::string State(const Json& s) {
  if (s.is_null()) return "-";
  const std::string state = s["state"].get<std::string>();
  if (state == "damaged") return "damaged: " + s["damage"].get<std::string>();
  if (state == "absent") return "absent";
  return state + " " + Size(s) + " at " + Offset(s);
}
std::string Storage(const Json& s) {
  if (s.is_null() || !s.contains("storage")) return "-";
  const Json& st = s["storage"];
  std::string t = st["mode"].get<int>() != 0 ? base::Format("mode 0x%x, ", st["mode"].get<int>()) : "";
  if (!st["compressed"].is_null()) t += st["compressed"].get<bool>() ? "compressed, " : "raw, ";
  return t + std::to_string(st["stored_bytes"].get<uint64_t>()) + " bytes";
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string DiffTable(const Json& doc) {
  struct Row {
    int64_t index;
    std::string kind, a, b;
  };
  std::vector<Row> rows;
  for (const Json& f : doc["frames"]) {
    const int64_t index = f["index"].get<int64_t>();
    const Json &a = f["a"], &b = f["b"];
    for (const Json& kj : f["kinds"]) {
      const std::string k = kj.get<std::string>();
      if (k == "only_a" || k == "only_b" || k == "state") {
        rows.push_back({index, k == "state" ? "state" : k == "only_a" ? "only in A" : "only in B", State(a), State(b)});
      } else if (k == "size") {
        rows.push_back({index, "size", Size(a), Size(b)});
      } else if (k == "offset") {
        rows.push_back({index, "offset", Offset(a), Offset(b)});
      } else if (k == "pixels") {
        const Json& p = f["pixels"];
        const int64_t all = a["width"].get<int64_t>() * a["height"].get<int64_t>();
        rows.push_back({index, "pixels",
                        base::Format("%lld of %lld differ, %s", static_cast<long long>(p["differing"].get<int64_t>()),
                                     static_cast<long long>(all), p["alpha_only"].get<bool>() ? "alpha only" : "colour"),
                        base::Format("largest difference %lld", static_cast<long long>(p["max_channel"].get<int64_t>()))});
      } else if (k == "storage") {
        rows.push_back({index, "storage", Storage(a), Storage(b)});
      }
    }
  }
  if (rows.empty()) return {};
  size_t wa = 1;
  for (const Row& r : rows) wa = std::max(wa, r.a.size());
  std::string t = base::Format("%7s  %-9s  %-*s  %s\n", "index", "kind", static_cast<int>(wa), "A", "B");
  for (const Row& r : rows)
    t += base::Format("%7lld  %-9s  %-*s  %s\n", static_cast<long long>(r.index), r.kind.c_str(),
                      static_cast<int>(wa), r.a.c_str(), r.b.c_str());
  return t;
}

std::string DiffSummary(const Json& doc) {
  const std::string a = doc["a"]["library"].get<std::string>(), b = doc["b"]["library"].get<std::string>();
  const int64_t compared = doc["compared"].get<int64_t>(), differing = doc["differing"].get<int64_t>();
  std::string s;
  if (differing == 0) {
    s = a + " and " + b + " are equal: " + Plural(compared, "frame", "frames") + " compared";
  } else {
    s = a + " and " + b + " differ in " + std::to_string(differing) + " of " + Plural(compared, "frame", "frames") + ":";
    const char* const words[] = {"only in A", "only in B", "state", "size", "offset", "pixels", "storage"};
    bool first = true;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
      const int64_t n = doc["kinds"][kKinds[k]].get<int64_t>();
      if (n == 0) continue;
      s += base::Format("%s %lld %s", first ? "" : ",", static_cast<long long>(n), words[k]);
      first = false;
    }
  }
  const int64_t stored = doc["stored_differently"].get<int64_t>();
  if (stored > 0 && !doc["storage_compared"].get<bool>())
    s += "; " + std::to_string(stored) + " stored differently (--storage counts them)";
  if (const int64_t d = doc["damaged_both"].get<int64_t>(); d > 0) s += "; " + std::to_string(d) + " damaged in both";
  return s + "\n";
}

}  // namespace kit
