// The completion scripts spritekit makes, run in their shells: bash with
// COMP_WORDS set and the function called, zsh with its completion builtins
// replaced by functions that print what they are given. Each line is
// completed as a user would type it, and what the shell offers is compared.
#include <unistd.h>

#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

class Completion : public KitTestBase {
 protected:
  // The script for `shell`, written into the test's directory.
  std::string Script(const std::string& shell) {
    const RunResult r = Kit({"completion", shell});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string path = dir_ / ("spritekit." + shell);
    dir_.Write("spritekit." + shell, std::vector<uint8_t>(r.out.begin(), r.out.end()));
    return path;
  }
};

struct Case {
  std::vector<std::string> words;  // the line up to the word completed, which is last
  std::string offered;             // what the shell offers, one word after another
};

// Bash splits a word at '=' itself (COMP_WORDBREAKS): "--format=ph" comes as
// three words, "--format", "=", "ph".
TEST_F(Completion, BashOffersTheValuesOfOptionsAndTheCommands) {
  const std::string script = Script("bash");
  const Case cases[] = {
      {{"sheet", "a.wil", "--format", "ph"}, "phaser"},
      {{"sheet", "a.wil", "--format", ""}, "json-hash json-array aseprite pixi phaser godot3 godot4 libgdx"},
      {{"sheet", "a.wil", "--format", "=", "p"}, "pixi phaser"},
      {{"anim", "a.wil", "--format", ""}, "apng webp gif"},
      {{"convert", "a.wil", "--format", "w"}, "wzl wil"},
      {{"sheet", "--preset", "m"}, "monster"},
      {{"anim", "--preset", ""}, "monster human"},
      {{"export", "--compression", "s"}, "small"},
      {{"pack", "out/a.wil", "--mode", ""}, "16 24 8"},
      {{"edit", "a.wzl", "--mode", "2"}, "24"},
      {{"convert", "--mode", "=", "8"}, "8"},
      // Options of the program before the command, and the command found after them.
      {{"--json", "sheet", "--format", "go"}, "godot3 godot4"},
      {{"--quiet", "ex"}, "export"},
      {{"--js"}, "--json"},  // every command's option, before the name too
      {{"ex"}, "export"},
      {{"sheet", "--pow"}, "--power-of-two"},
      {{"help", "sh"}, "sheet"},
  };
  for (const Case& c : cases) {
    std::string line = "COMP_WORDS=(spritekit";
    for (const std::string& w : c.words) line += " '" + w + "'";
    line += "); COMP_CWORD=" + std::to_string(c.words.size()) + "; _spritekit; echo \"${COMPREPLY[*]}\"";
    SCOPED_TRACE(line);
    const RunResult r = fixture::Run("/bin/bash", {"-c", "source \"$1\"; " + line, "bash", script}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.offered + "\n");
  }
}

// In zsh the word being completed is PREFIX; compadd, compset, _describe and
// _files print what they are given (compset -P '*=' takes the option off
// PREFIX, as zsh's does).
TEST_F(Completion, ZshOffersTheValuesOfOptionsAndTheCommands) {
  if (access("/usr/bin/zsh", X_OK) != 0 && access("/bin/zsh", X_OK) != 0) GTEST_SKIP() << "zsh is not installed";
  const std::string script = Script("zsh");
  const Case cases[] = {
      {{"sheet", "a.wil", "--format", "ph"}, "json-hash json-array aseprite pixi phaser godot3 godot4 libgdx"},
      {{"sheet", "a.wil", "--format=ph"}, "json-hash json-array aseprite pixi phaser godot3 godot4 libgdx (ph)"},
      {{"anim", "a.wil", "--format", ""}, "apng webp gif"},
      {{"convert", "a.wil", "--format=w"}, "lib wzl wil (w)"},
      {{"sheet", "--preset", "m"}, "monster human"},
      {{"export", "--compression", ""}, "fast default small"},
      {{"pack", "out/a.wil", "--mode", ""}, "16 24 8"},
      {{"--json", "anim", "--format", ""}, "apng webp gif"},
      {{"--json", "info", "a"}, "files"},
      {{"--quiet", "e"}, "commands"},
      {{"--"}, "-h --help --version -q --quiet --progress --no-progress --json"},
      {{"e"}, "commands"},
  };
  for (const Case& c : cases) {
    std::string line = "words=(spritekit";
    for (const std::string& w : c.words) line += " '" + w + "'";
    line += "); CURRENT=" + std::to_string(c.words.size() + 1) + "; PREFIX='" + c.words.back() + "'";
    SCOPED_TRACE(line);
    const std::string stubs =
        "compadd() { [[ $1 == -- ]] && shift; print -rn -- \"$*\"; [[ $PREFIX == *=* || -z $set ]] || print -rn -- \" ($PREFIX)\"; print; }; "
        "compset() { [[ $1 == -P ]] && { PREFIX=${PREFIX#*=}; set=1; }; }; "
        "_describe() { print commands; }; _files() { print files; }; ";
    const RunResult r =
        fixture::Run("/usr/bin/zsh", {"-f", "-c", stubs + line + "; source \"$1\"", "zsh", script}, dir_.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.offered + "\n");
  }
}

}  // namespace
