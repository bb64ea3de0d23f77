#include "completion.h"

#include <vector>

namespace spritekit {
namespace {

struct Entry {
  std::string name;                  // the command
  std::vector<std::string> options;  // its options' names (-o, --output, ...)
  bool files = false;                // it takes file names as positionals
  std::string about;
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
    for (const CLI::Option* o : sub->get_options())
      if (o->get_positional()) e.files = true;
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

std::string Bash(const CLI::App& app, const std::vector<Entry>& table) {
  std::vector<std::string> commands;
  for (const Entry& e : table) commands.push_back(e.name);
  std::string s = "# bash completion for spritekit, made by 'spritekit completion bash'.\n";
  s += "_spritekit() {\n";
  s += "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" cmd=\"\" i\n";
  s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  s += "    case \"${COMP_WORDS[i]}\" in -*) ;; *) cmd=\"${COMP_WORDS[i]}\"; break ;; esac\n";
  s += "  done\n";
  s += "  local global=" + Quoted(Join(Names(app))) + "\n";
  s += "  case \"$cmd\" in\n";
  s += "    \"\") COMPREPLY=($(compgen -W \"" + Join(commands) + " $global\" -- \"$cur\")); return ;;\n";
  for (const Entry& e : table) {
    s += "    " + e.name + ")\n";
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

std::string Zsh(const CLI::App& app, const std::vector<Entry>& table) {
  std::string s = "#compdef spritekit\n# zsh completion for spritekit, made by 'spritekit completion zsh'.\n";
  s += "_spritekit() {\n";
  s += "  local -a commands\n  commands=(\n";
  for (const Entry& e : table) s += "    " + Quoted(e.name + ":" + e.about) + "\n";
  s += "  )\n";
  s += "  if (( CURRENT == 2 )); then\n    _describe -t commands 'spritekit command' commands\n    return\n  fi\n";
  s += "  local -a global\n  global=(" + Join(Names(app)) + ")\n";
  s += "  case ${words[2]} in\n";
  for (const Entry& e : table) {
    s += "    " + e.name + ")\n";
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

std::string CompletionScript(const CLI::App& app, const std::string& shell) {
  const std::vector<Entry> table = Table(app);
  if (shell == "bash") return Bash(app, table);
  if (shell == "zsh") return Zsh(app, table);
  std::string s;
  for (const Entry& e : table) s += e.name + "\n";
  return s;
}

}  // namespace spritekit
