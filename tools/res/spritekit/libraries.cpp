#include "libraries.h"

#include "kit/paths.h"

namespace spritekit {

namespace {

// A library is a file, or a pair of them: it cannot come from standard input.
std::string NotStandardInput(const std::string& s) {
  if (s == "-") return "a library cannot come from standard input (a library is a file, or a pair of them): name it";
  return {};
}

}  // namespace

void AddLibraryInputs(CLI::App& cmd, std::vector<std::string>& inputs) {
  cmd.add_option("libraries", inputs, "Library files (" + FileNames("/") + ") or folders")
      ->required()
      ->type_name("LIB|DIR")
      ->check(CLI::Validator(NotStandardInput, "", "library"));
}

void AddLibraryInput(CLI::App& cmd, std::string& input) {
  const std::string command = cmd.get_name();
  cmd.add_option("library", input, "Library file (" + FileNames("/") + ")")
      ->required()
      ->type_name("LIB")
      ->check(CLI::Validator(
          [command](std::string& s) -> std::string {
            if (std::string why = NotStandardInput(s); !why.empty()) return why;
            if (IsDirectory(s)) return command + " takes one library file, not a folder (export takes folders)";
            return {};
          },
          "", "library"));
}

CLI::Validator NotStandardOutput(std::string writes) {
  return CLI::Validator(
      [writes](std::string& s) -> std::string {
        if (s != "-") return {};
        return "-o - is standard output, which takes one file; this command writes " + writes + ": name it";
      },
      "", "output");
}


}  // namespace spritekit
