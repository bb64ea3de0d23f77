#include "placement.h"

#include <algorithm>

namespace spritekit {
namespace {

// The option of `a` called `name` (-o, --output), not a positional.
const CLI::Option* OptionNamed(const CLI::App& a, const std::string& name) {
  for (const CLI::Option* o : a.get_options())
    if (!o->get_positional() && o->check_name(name)) return o;
  return nullptr;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i)
    s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return s;
}

}  // namespace

std::vector<std::string> SharedOptions(const std::vector<const CLI::App*>& commands) {
  std::vector<std::string> out;
  if (commands.empty()) return out;
  for (const CLI::Option* o : commands.front()->get_options()) {
    if (o->get_positional() || o == commands.front()->get_help_ptr()) continue;
    std::vector<std::string> names;
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
    for (const std::string& n : o->get_snames()) names.push_back("-" + n);
    if (std::all_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return OptionNamed(*c, names.front()); }))
      out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

Placed PlaceOptions(const CLI::App& app, const std::vector<const CLI::App*>& commands, std::vector<std::string> args) {
  Placed out;
  std::vector<std::string> kept, moved;  // the words before the command that stay, and those that move after it
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--" || a.size() < 2 || a[0] != '-') break;
    const std::string name = a.substr(0, a.find('='));
    // Its value is the next word when it takes one and is not given as --name=value.
    const auto with_value = [&](const CLI::Option* o, std::vector<std::string>& into) {
      into.push_back(a);
      if (o->get_expected_min() > 0 && a.find('=') == std::string::npos && i + 1 < args.size()) into.push_back(args[++i]);
    };
    if (const CLI::Option* o = OptionNamed(app, name)) {
      with_value(o, kept);
      continue;
    }
    std::vector<std::string> owners;
    const CLI::Option* theirs = nullptr;
    for (const CLI::App* c : commands)
      if (const CLI::Option* o = OptionNamed(*c, name)) {
        owners.push_back(c->get_name());
        theirs = o;
      }
    if (theirs == nullptr) {
      kept.push_back(a);  // no option of anything: the parser refuses it with a guess
      continue;
    }
    if (owners.size() == commands.size()) {
      with_value(theirs, moved);
      continue;
    }
    // Another command's option: where it goes, with the command named on the
    // line when it takes it.
    std::string named;
    for (size_t k = i + 1; k < args.size() && named.empty(); ++k)
      if (std::find(owners.begin(), owners.end(), args[k]) != owners.end()) named = args[k];
    if (named.empty() && owners.size() == 1) named = owners.front();
    out.refusal = name + " is an option of " + Listed(owners) + ": it goes after the command's name";
    if (!named.empty()) out.refusal += ", as in 'spritekit " + named + " " + name + " ...'";
    out.help = named.empty() ? "spritekit --help" : "spritekit " + named + " --help";
    return out;
  }
  if (!moved.empty()) {
    const bool command = i < args.size() && std::any_of(commands.begin(), commands.end(), [&](const CLI::App* c) {
                           return c->get_name() == args[i];
                         });
    if (!command) {
      std::vector<std::string> names;
      for (const CLI::App* c : commands) names.push_back(c->get_name());
      out.refusal = moved.front() + " goes with a command, before or after its name: " + Listed(names);
      out.help = "spritekit --help";
      return out;
    }
    kept.push_back(args[i++]);
    kept.insert(kept.end(), moved.begin(), moved.end());
  }
  kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  out.args = std::move(kept);
  return out;
}

}  // namespace spritekit
