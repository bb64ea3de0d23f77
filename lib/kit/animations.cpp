#include "kit/animations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "base/format.h"
#include "flag/strconv.h"
#include "kit/libraries.h"
#include "kit/words.h"
#include "sequence/naming.h"

namespace kit {
namespace {

constexpr int64_t kDirections = 8;

bool HasPixels(const library::LibImage* f) {
  return f != nullptr && f->GetWidth() >= 1 && f->GetHeight() >= 1;
}

// Whether frame `f` takes part: it has pixels and is no placeholder, or
// placeholders are kept.
bool TakesPart(const library::LibImage* f, bool keep_placeholders) {
  return HasPixels(f) && (keep_placeholders || !IsPlaceholder(f->GetWidth(), f->GetHeight()));
}

// The action names files (with anim, one per direction): a plain name only.
std::string CheckActionName(const std::string& a) {
  if (a.empty()) return "an action has a name";
  if (a == "." || a == ".." || a.find_first_of("/\\") != std::string::npos)
    return "the action names files: no / or \\ and not . or ..";
  return {};
}

std::string FrameName(const std::string& action, int64_t direction, int64_t frame) {
  return base::Format("%s_%lld_%02lld.png", action.c_str(), static_cast<long long>(direction),
                      static_cast<long long>(frame));
}

std::string AnimationName(const std::string& action, int64_t direction) {
  return base::Format("%s_%lld", action.c_str(), static_cast<long long>(direction));
}

// NAME or NAME:FIRST; the reason it is not one, or empty.

// The smallest fraction p/q with q <= bound nearest to x (x > 0), from
// its continued fraction.
sheet::Delay Approximate(double x, uint32_t bound) {
  uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double v = x;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(v);
    if (a > 4e9) break;
    const uint64_t ai = static_cast<uint64_t>(a);
    const uint64_t p2 = ai * p1 + p0, q2 = ai * q1 + q0;
    if (q2 > bound || p2 > bound) break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    if (v - a < 1e-12) break;
    v = 1.0 / (v - a);
  }
  if (q1 == 0 || p1 == 0) return {1, static_cast<uint32_t>(std::max<uint64_t>(1, std::llround(1.0 / x)))};
  return {static_cast<uint32_t>(p1), static_cast<uint32_t>(q1)};
}

sheet::Delay Reduced(uint64_t num, uint64_t den) {
  const uint64_t g = std::gcd(num, den);
  num /= g, den /= g;
  if (num <= UINT32_MAX && den <= UINT32_MAX) return {static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
  return Approximate(static_cast<double>(num) / static_cast<double>(den), UINT32_MAX);
}

}  // namespace

std::string ParsePreset(const std::string& text, const Preset*& preset, int64_t& first) {
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  preset = nullptr;
  for (const Preset& p : Presets())
    if (name == p.name) preset = &p;
  if (preset == nullptr) {
    std::string names;
    std::vector<std::string> words;
    for (const Preset& p : Presets()) {
      names += (names.empty() ? "" : ", ") + std::string(p.name);
      words.emplace_back(p.name);
    }
    const std::string near = Nearest(name, words);
    return "no preset " + name + "; there are " + names + (near.empty() ? "" : "; did you mean " + near + "?");
  }
  first = 0;
  if (colon != std::string::npos) {
    const flag::IntResult v = flag::ParseInt(base::TrimSpace(std::string_view(text).substr(colon + 1)));
    if (!v.ok() || v.value < 0) return "the preset's first frame is a whole number of 0 or more, as in " + name + ":280";
    first = v.value;
  }
  return {};
}

std::string ParseBlockNaming(const std::string& text, BlockNaming& out) {
  const char* kShape =
      "expected ACTION:DIRECTIONS:FRAMES or ACTION:DIRECTIONS:FRAMES:BLOCK, whole numbers above 0 (BLOCK at "
      "least FRAMES), as in walk:8:6 or walk:8:6:8";
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t p = text.find(':', start);
    parts.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return kShape;
  // The first three parts read as spritedump reads its rule.
  const sequence::ParsedNaming p = sequence::ParseNaming(parts[0] + ":" + parts[1] + ":" + parts[2], 0);
  if (!p.three_parts || p.bad_number || p.rule.Directions < 1 || p.rule.Count < 1 || p.rule.Action.empty())
    return kShape;
  out.action = p.rule.Action;
  out.directions = p.rule.Directions;
  out.frames = out.block = p.rule.Count;
  if (parts.size() == 4) {
    const flag::IntResult b = flag::ParseInt(base::TrimSpace(parts[3]));
    if (!b.ok() || b.value < out.frames) return kShape;
    out.block = b.value;
  }
  if (std::string why = CheckActionName(out.action); !why.empty()) return why;
  return {};
}

const std::vector<Preset>& Presets() {
  // Read off the real libraries (see the README): blocks of 8 entries a
  // direction, 8 directions, frames first and placeholders after them.
  static const std::vector<Preset> kPresets = {
      {"monster", "a monster of Mon1.wil's layout (280 entries a monster)", 280,
       {{"stand", 0, 8, 4, 8}, {"walk", 64, 8, 6, 8}, {"attack", 128, 8, 6, 8}, {"struck", 192, 8, 2, 2},
        {"die", 208, 8, 4, 8}}},
      {"human", "a character or its hair layer, Hair.wil's and hair2.wil's layout (600 entries a look)", 600,
       {{"stand", 0, 8, 4, 8},
        {"walk", 64, 8, 6, 8},
        {"run", 128, 8, 6, 8},
        {"stance", 192, 8, 1, 1},
        {"attack", 200, 8, 6, 8},
        {"heavyattack", 264, 8, 6, 8},
        {"bigattack", 328, 8, 8, 8},
        {"spell", 392, 8, 6, 8},
        {"sitdown", 456, 8, 2, 2},
        {"struck", 472, 8, 3, 8},
        {"die", 536, 8, 4, 8}}},
  };
  return kPresets;
}

std::string ParseLayer(const std::string& text, LayerOption& out) {
  out = {text, 0};
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && colon + 1 < text.size()) {
    // A shift is what follows the last colon when it is a number; a path
    // such as C:\data\Hair.wil keeps its colon.
    const std::string_view tail = std::string_view(text).substr(colon + 1);
    const bool numeric = tail.find_first_not_of("+-0123456789") == std::string_view::npos;
    if (numeric) {
      const flag::IntResult v = flag::ParseInt(tail.front() == '+' ? tail.substr(1) : tail);
      if (!v.ok() || (tail.front() == '+' && tail.size() > 1 && (tail[1] == '-' || tail[1] == '+')))
        return "a layer is LIB or LIB:SHIFT, SHIFT a whole number, as in Hair.wil:+600";
      out = {text.substr(0, colon), v.value};
    }
  }
  if (out.path.empty()) return "a layer names a library";
  return {};
}

std::vector<Animation> ActionAnimations(const std::string& name, int64_t start, int64_t count,
                                        int64_t skip, int64_t interval, int64_t total) {
  std::vector<Animation> out;
  if (count < 1) return out;
  for (int64_t d = 0; d < kDirections; ++d) {
    Animation a;
    a.name = base::Format("%s_%lld", name.c_str(), static_cast<long long>(d));
    a.interval_ms = interval > 0 ? interval : 0;
    a.action = name, a.direction = d;
    // Only the frames the library has: a table that claims more (a count
    // of two billion) costs nothing beyond them.
    const int64_t first = start + d * (count + skip);
    for (int64_t k = std::max<int64_t>(0, -first), end = std::min(count, total - first); k < end; ++k) {
      const int64_t i = first + k;
      a.frames.push_back({i, sequence::IndexFileName(i, "png")});
    }
    out.push_back(std::move(a));
  }
  return out;
}

base::Result<std::vector<Animation>> AnimationOptions::Resolve(const library::Opened& lib, bool keep_placeholders,
                                                             const std::function<bool(int64_t)>& has_pixels) const {
  const library::LibFile& file = *lib.lib;
  std::vector<Animation> raw;
  if (!action.empty()) {
    if (!file.CarriesFrameTable())
      return base::Error{lib.path + ": has no frame table, so no action " + action +
                         " (only version-3 Crystal libraries carry one; use --range)"};
    const std::vector<library::Action>* table = file.FrameTable();
    if (table == nullptr || table->empty())
      return base::Error{lib.path + ": its frame table is empty, so no action " + action +
                         " (use --range)"};
    const std::string want = base::AsciiLower(action);
    std::string names;
    bool found = false;
    for (const library::Action& f : *table) {
      const std::string name = action_name ? action_name(f.number) : describe::NumberedAction(f.number);
      names += (names.empty() ? "" : ", ") + name;
      const std::string lower = base::AsciiLower(name);
      if (!found && (lower == want || lower == "action" + want)) {
        raw = ActionAnimations(name, f.start, f.count, f.skip, f.interval, file.GetTotal());
        found = true;
      }
    }
    if (!found) return base::Error{lib.path + ": no action " + action + "; its frame table has " + names};
  } else if (!preset.empty()) {
    const Preset* p = nullptr;
    int64_t first = 0;
    ParsePreset(preset, p, first);
    for (const PresetAction& a : p->actions)
      for (int64_t d = 0; d < a.directions; ++d) {
        Animation anim{AnimationName(a.name, d), {}, 0, a.name, d};
        for (int64_t k = 0; k < a.frames; ++k) {
          const int64_t i = first + a.start + d * a.block + k;
          if (i < file.GetTotal()) anim.frames.push_back({i, FrameName(a.name, d, k)});
        }
        raw.push_back(std::move(anim));
      }
  } else {
    const std::vector<int64_t> indexes = select.Indexes(file);
    if (naming.empty()) {
      Animation a;
      for (int64_t i : indexes) a.frames.push_back({i, sequence::IndexFileName(i, "png")});
      raw.push_back(std::move(a));
    } else {
      BlockNaming n;
      ParseBlockNaming(naming, n);
      // Frames past the last direction would make a direction the rule
      // does not have: refused, rather than guessed at.
      const int64_t takes = n.directions * n.block;
      if (static_cast<int64_t>(indexes.size()) > takes)
        return base::Error{base::Format(
            "%s: the naming rule %s takes %lld entries (%lld directions of %lld), but the range holds %lld: "
            "frames past the last direction are refused (give a range of %lld entries, or a block size, "
            "ACTION:DIRECTIONS:FRAMES:BLOCK)",
            lib.path.c_str(), naming.c_str(), static_cast<long long>(takes), static_cast<long long>(n.directions),
            static_cast<long long>(n.block), static_cast<long long>(indexes.size()), static_cast<long long>(takes))};
      for (size_t j = 0; j < indexes.size(); ++j) {
        const int64_t d = static_cast<int64_t>(j) / n.block, k = static_cast<int64_t>(j) % n.block;
        if (k == 0) raw.push_back({AnimationName(n.action, d), {}, 0, n.action, d});
        if (k < n.frames) raw.back().frames.push_back({indexes[j], FrameName(n.action, d, k)});
      }
    }
  }
  std::vector<Animation> out;
  for (Animation& a : raw) {
    std::erase_if(a.frames, [&](const AnimFrame& f) {
      return has_pixels ? !has_pixels(f.index) : !TakesPart(file.GetImage(f.index), keep_placeholders);
    });
    if (!a.frames.empty()) out.push_back(std::move(a));
  }
  return out;
}

DrawnFrame OpenedAnimations::Drawn(int64_t index) const {
  std::vector<compose::Source> sources{{lib.lib.get(), &lib.path, 0}};
  for (size_t j = 0; j < layers.size(); ++j) sources.push_back({layers[j].lib.get(), &layers[j].path, shifts[j]});
  return compose::Layered(sources, index,
                          [&](const library::LibImage& f) { return TakesPart(&f, keep_placeholders); });
}

void FrameProblems::LeftOut(size_t, const Piece& piece, const std::string& reason) {
  reporter_.Problem(base::Format("%s: frame %lld: %s", piece.lib_name->c_str(), static_cast<long long>(piece.index),
                                reason.c_str()));
}

base::Result<OpenedAnimations> OpenAnimations(const std::string& path, const AnimationOptions& options,
                                              bool keep_placeholders, const char* what, Reporter& reporter,
                                              int& status) {
  auto fail = [&](const std::string& text, int st) -> base::Error {
    reporter.Problem(text);
    status = st;
    return base::Error{text, true};
  };
  OpenedAnimations out;
  out.keep_placeholders = keep_placeholders;
  auto opened = OpenLibrary(path);
  if (!opened.ok()) return fail(opened.error().text, kDamaged);
  out.lib = std::move(opened).value();
  for (const std::string& text : options.layers) {
    LayerOption given;
    ParseLayer(text, given);
    auto layer = OpenLibrary(given.path);
    if (!layer.ok()) return fail(layer.error().text, kDamaged);
    out.layers.push_back(std::move(layer).value());
    out.shifts.push_back(given.shift);
  }
  std::function<bool(int64_t)> has_pixels;
  if (!out.layers.empty()) has_pixels = [&out](int64_t i) { return !out.Drawn(i).pieces.empty(); };
  auto resolved = options.Resolve(out.lib, keep_placeholders, has_pixels);
  if (!resolved.ok()) return fail(resolved.error().text, kUsage);
  if (resolved.value().empty()) return fail(out.lib.path + ": no frame with pixels " + what, kUsage);
  out.animations = std::move(resolved).value();
  return out;
}

sheet::Delay DelayOf(const Animation& a, const std::string& fps_text, bool fps_given) {
  if (a.interval_ms > 0 && !fps_given) return Reduced(static_cast<uint64_t>(a.interval_ms), 1000);
  // The rate as the decimal written: DIGITS[.DIGITS] is p / 10^n exactly,
  // and a frame shows for 10^n / p seconds.
  const std::string_view t = base::TrimSpace(fps_text);
  const size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot), frac = dot == std::string_view::npos ? "" : t.substr(dot + 1);
  const bool decimal = (!whole.empty() || !frac.empty()) && whole.size() + frac.size() <= 18 &&
                       whole.find_first_not_of("0123456789") == std::string_view::npos &&
                       frac.find_first_not_of("0123456789") == std::string_view::npos;
  if (decimal) {
    uint64_t p = 0, q = 1;
    for (char c : whole) p = p * 10 + static_cast<uint64_t>(c - '0');
    for (char c : frac) p = p * 10 + static_cast<uint64_t>(c - '0'), q *= 10;
    if (p > 0) return Reduced(q, p);
  }
  const double fps = std::strtod(std::string(t).c_str(), nullptr);
  return Approximate(1.0 / (fps > 0 ? fps : 10), UINT32_MAX);
}


}  // namespace kit
