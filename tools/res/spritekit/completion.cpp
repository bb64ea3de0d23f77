#include "completion.h"

#include <utility>
#include <vector>

#include "choices.h"

namespace spritekit {
namespace {

struct Entry {
  std::string name;                  // the command
  std::vector<std::string> options;  // its options' names (-o, --output, ...)
  bool files = false;                // it takes file names as positionals
  std::string about;
  // The options that take one of a few words, each with its names and the words.
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> values;
};

std::vector<std::string> Names(const CLI::App& a) {
  std::vector<std::string> out;
  for (const CLI::Option* o : a.get_options()) {
    for (const std::string& s : o->get_snames()) out.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) out.push_back("--" + l);
  }
  return out;
}

std::vector<Entry> Table(const CLI::App& app) {
  std::vector<Entry> out;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
    Entry e;
    e.name = sub->get_name();
    e.about = sub->get_description();
    e.options = Names(*sub);
    for (const CLI::Option* o : sub->get_options()) {
      if (o->get_positional()) e.files = true;
      std::vector<std::string> words = WordsOf(*o);
      if (o->get_positional() || words.empty()) continue;
      std::vector<std::string> names;
      for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
      for (const std::string& n : o->get_snames()) names.push_back("-" + n);
      e.values.emplace_back(std::move(names), std::move(words));
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Single quotes for the shells, with any single quote in the text closed,
// escaped and reopened.
std::string Quoted(const std::string& text) {
  std::string s = "'";
  for (char c : text) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

std::string Bash(const CLI::App& app, const std::vector<Entry>& table, const std::vector<std::string>& shared) {
  std::vector<std::string> commands;
  for (const Entry& e : table) commands.push_back(e.name);
  std::string s = "# bash completion for spritekit, made by 'spritekit completion bash'.\n";
  s += "_spritekit() {\n";
  s += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" cmd=\"\" i\n";
  // bash splits --format=phaser at the '=' (COMP_WORDBREAKS): the option is then two words back.
  s += "  if [[ \"$prev\" == = && COMP_CWORD -ge 2 ]]; then prev=\"${COMP_WORDS[COMP_CWORD-2]}\"; fi\n";
  s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "    case \"${COMP_WORDS[i]}\" in -*) ;; *) cmd=\"${COMP_WORDS[i]}\"; break ;; esac\n";
  s += "  done\n";
  s += "  local global=" + Quoted(Join(Names(app))) + "\n";
  s += "  case \"$cmd\" in\n";
  s += "    \"\") COMPREPLY=($(compgen -W \"" + Join(commands) + " $global " + Join(shared) + "\" -- \"$cur\")); return ;;\n";
  for (const Entry& e : table) {
    s += "    " + e.name + ")\n";
    if (!e.values.empty()) {
      s += "      case \"$prev\" in\n";
      for (const auto& [names, words] : e.values) {
        std::string pattern;
        for (const std::string& n : names) pattern += (pattern.empty() ? "" : "|") + n;
        s += "        " + pattern + ") COMPREPLY=($(compgen -W " + Quoted(Join(words)) + " -- \"$cur\")); return ;;\n";
      }
      s += "      esac\n";
    }
    s += "      if [[ \"$cur\" == -* ]]; then COMPREPLY=($(compgen -W " + Quoted(Join(e.options)) +
         "\" $global\" -- \"$cur\"))\n";
    if (e.name == "help") {
      s += "      else COMPREPLY=($(compgen -W \"" + Join(commands) + "\" -- \"$cur\"))\n";
    } else if (e.files) {
      s += "      else COMPREPLY=($(compgen -f -- \"$cur\"))\n";
    } else {
      s += "      else COMPREPLY=()\n";
    }
    s += "      fi ;;\n";
  }
  s += "  esac\n}\n";
  s += "complete -o filenames -F _spritekit spritekit\n";
  return s;
}

std::string Zsh(const CLI::App& app, const std::vector<Entry>& table, const std::vector<std::string>& shared) {
  std::string s = "#compdef spritekit\n# zsh completion for spritekit, made by 'spritekit completion zsh'.\n";
  s += "_spritekit() {\n";
  s += "  local -a commands\n  commands=(\n";
  for (const Entry& e : table) s += "    " + Quoted(e.name + ":" + e.about) + "\n";
  s += "  )\n";
  s += "  local -a global\n  global=(" + Join(Names(app)) + ")\n";
  // The command is the first word that is no option (options may come before it).
  s += "  local cmd= i\n";
  s += "  for (( i = 2; i < CURRENT; i++ )); do\n    [[ ${words[i]} != -* ]] && { cmd=${words[i]}; break }\n  done\n";
  s += "  if [[ -z $cmd ]]; then\n";
  s += "    if [[ $PREFIX == -* ]]; then compadd -- $global " + Join(shared) + "; else _describe -t commands 'spritekit command' commands; fi\n";
  s += "    return\n  fi\n";
  s += "  case $cmd in\n";
  for (const Entry& e : table) {
    s += "    " + e.name + ")\n";
    for (const auto& [names, words] : e.values) {
      // The value as the next word, or after '=' in the same one.
      std::string pattern, joined;
      for (const std::string& n : names) pattern += (pattern.empty() ? "" : "|") + n;
      for (const std::string& n : names)
        if (n.starts_with("--")) joined += (joined.empty() ? "" : "|") + n + "=*";
      s += "      case ${words[CURRENT-1]} in " + pattern + ") compadd -- " + Join(words) + "; return ;; esac\n";
      if (!joined.empty())
        s += "      case $PREFIX in " + joined + ") compset -P '*='; compadd -- " + Join(words) + "; return ;; esac\n";
    }
    if (e.name == "help") {
      s += "      _describe -t commands 'spritekit command' commands ;;\n";
    } else {
      s += "      if [[ $PREFIX == -* ]]; then compadd -- " + Join(e.options) + " $global; ";
      s += e.files ? "else _files; fi ;;\n" : "fi ;;\n";
    }
  }
  s += "  esac\n}\n";
  s += "_spritekit \"$@\"\n";
  return s;
}

}  // namespace

std::string CompletionScript(const CLI::App& app, const std::string& shell, const std::vector<std::string>& shared) {
  const std::vector<Entry> table = Table(app);
  if (shell == "bash") return Bash(app, table, shared);
  if (shell == "zsh") return Zsh(app, table, shared);
  std::string s;
  for (const Entry& e : table) s += e.name + "\n";
  return s;
}

}  // namespace spritekit
