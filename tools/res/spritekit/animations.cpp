#include "animations.h"

#include <algorithm>

#include "base/format.h"
#include "command.h"
#include "describe.h"
#include "libraries.h"
#include "sequence/naming.h"

namespace spritekit {
namespace {

constexpr int64_t kDirections = 8;

bool HasPixels(const library::LibImage* f) {
  return f != nullptr && f->GetWidth() >= 1 && f->GetHeight() >= 1;
}

// A rule of three parts with whole numbers above 0, or the reason it is not.
std::string CheckNaming(const std::string& text) {
  const sequence::ParsedNaming p = sequence::ParseNaming(text, 0);
  if (!p.three_parts || p.bad_number || p.rule.Directions < 1 || p.rule.Count < 1 ||
      p.rule.Action.empty())
    return "expected ACTION:DIRECTIONS:FRAMES, two whole numbers above 0, as in walk:8:6";
  // The action names files (with anim, one per direction): a plain name only.
  const std::string& a = p.rule.Action;
  if (a == "." || a == ".." || a.find_first_of("/\\") != std::string::npos)
    return "the action names files: no / or \\ and not . or ..";
  return {};
}

}  // namespace

std::vector<Animation> ActionAnimations(const std::string& name, int64_t start, int64_t count,
                                        int64_t skip, int64_t interval, int64_t total) {
  std::vector<Animation> out;
  if (count < 1) return out;
  for (int64_t d = 0; d < kDirections; ++d) {
    Animation a;
    a.name = base::Format("%s_%lld", name.c_str(), static_cast<long long>(d));
    a.interval_ms = interval > 0 ? interval : 0;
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

void AnimationOptions::AddOptions(CLI::App& cmd) {
  select.AddOptions(cmd);
  CLI::Option* range = cmd.get_option("--range");
  CLI::Option* act = cmd.add_option("--action", action,
                                    "The frames of one action of the library's frame table, one "
                                    "animation per direction (names as 'info' lists them, any case)")
                         ->type_name("NAME")
                         ->check(CLI::Validator(
                             [](std::string& s) { return s.empty() ? std::string("an action has a name") : std::string(); },
                             "", "action name"));
  CLI::Option* nam =
      cmd.add_option("--naming", naming,
                     "Name frames ACTION_DIRECTION_FRAME, one animation per direction, frames "
                     "stored one direction after the other")
          ->type_name("ACTION:DIRS:FRAMES")
          ->check(CLI::Validator([](std::string& s) { return CheckNaming(s); }, "", "naming rule"));
  act->excludes(range)->excludes(nam);
}

base::Result<std::vector<Animation>> AnimationOptions::Resolve(const library::Opened& lib) const {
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
      const std::string name = ActionNameOf(f.number);
      names += (names.empty() ? "" : ", ") + name;
      const std::string lower = base::AsciiLower(name);
      if (!found && (lower == want || lower == "action" + want)) {
        raw = ActionAnimations(name, f.start, f.count, f.skip, f.interval, file.GetTotal());
        found = true;
      }
    }
    if (!found) return base::Error{lib.path + ": no action " + action + "; its frame table has " + names};
  } else {
    const std::vector<int64_t> indexes = select.Indexes(file);
    if (naming.empty()) {
      Animation a;
      for (int64_t i : indexes) a.frames.push_back({i, sequence::IndexFileName(i, "png")});
      raw.push_back(std::move(a));
    } else {
      const sequence::NamingRule rule =
          sequence::ParseNaming(naming, static_cast<int64_t>(indexes.size())).rule;
      for (size_t j = 0; j < indexes.size(); ++j) {
        const auto at = sequence::PositionOf(static_cast<int64_t>(j), rule);
        if (raw.empty() || at.frame == 0)
          raw.push_back({sequence::NamedAnimation(rule, at.direction), {}, 0});
        raw.back().frames.push_back({indexes[j], sequence::NamedFrame(rule, static_cast<int64_t>(j), "png")});
      }
    }
  }
  std::vector<Animation> out;
  for (Animation& a : raw) {
    std::erase_if(a.frames, [&](const AnimFrame& f) { return !HasPixels(file.GetImage(f.index)); });
    if (!a.frames.empty()) out.push_back(std::move(a));
  }
  return out;
}

base::Result<OpenedAnimations> OpenAnimations(const std::string& path,
                                              const AnimationOptions& options, const char* what,
                                              Console& console, int& status) {
  auto fail = [&](const std::string& text, int st) -> base::Error {
    console.Problem(text);
    status = st;
    return base::Error{text, true};
  };
  auto opened = OpenLibrary(path);
  if (!opened.ok()) return fail(opened.error().text, kExitDamaged);
  auto resolved = options.Resolve(opened.value());
  if (!resolved.ok()) return fail(resolved.error().text, kExitUsage);
  if (resolved.value().empty())
    return fail(opened.value().path + ": no frame with pixels " + what, kExitUsage);
  return OpenedAnimations{std::move(opened).value(), std::move(resolved).value()};
}

}  // namespace spritekit
