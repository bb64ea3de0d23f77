#include "libraries.h"

#include <algorithm>

#include "base/format.h"
#include "files.h"
#include "formats/formats.h"

namespace spritekit {
namespace {

library::FormatTable g_formats;

}  // namespace

library::FormatTable Formats() { return g_formats.empty() ? formats::Builtin() : g_formats; }
void SetFormats(library::FormatTable table) { g_formats = table; }

namespace {

// Subfolders are not searched (a game folder holds far more than sprites);
// the user is told so, and which subfolders hold libraries of their own.
std::string SubfolderHint(const std::string& dir) {
  constexpr size_t kShown = 5;
  std::vector<std::string> holding;
  size_t more = 0;
  auto names = SubfoldersIn(dir);
  if (names.ok()) {
    for (const std::string& n : names.value()) {
      const std::string sub = Join(dir, n);
      auto files = FilesIn(sub);
      const auto is_library = [](const std::string& name) { return library::IsLibraryName(name, Formats()); };
      if (!files.ok() || std::none_of(files.value().begin(), files.value().end(), is_library))
        continue;
      if (holding.size() < kShown) holding.push_back(sub);
      else ++more;
    }
  }
  std::string hint = "; subfolders are not searched";
  if (holding.empty()) return hint;
  hint += ", name them: ";
  for (size_t i = 0; i < holding.size(); ++i) hint += (i ? " " : "") + holding[i];
  if (more > 0) hint += base::Format(" (and %zu more)", more);
  return hint;
}

// ".lib, .wzl, .wil": the data names of every format, once each.
std::string DataNames() {
  std::vector<std::string_view> names;
  for (const library::Format& f : Formats())
    for (std::string_view n : f.data_names)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  std::string s;
  for (std::string_view n : names) s += (s.empty() ? "" : ", ") + std::string(n);
  return s;
}

}  // namespace

std::vector<std::string> FindLibraries(const std::vector<std::string>& inputs, Console& console,
                                       bool& failed) {
  std::vector<std::string> out;
  for (const std::string& in : inputs) {
    if (!IsDirectory(in)) {
      out.push_back(in);
      continue;
    }
    auto names = FilesIn(in);
    if (!names.ok()) {
      console.Problem(names.error().text);
      failed = true;
      continue;
    }
    size_t found = 0;
    for (const std::string& name : names.value()) {
      if (!library::IsLibraryName(name, Formats())) continue;
      out.push_back(Join(in, name));
      ++found;
    }
    if (found == 0) {
      console.Problem(in + ": no library (" + DataNames() + ") in this folder" + SubfolderHint(in));
      failed = true;
    }
  }
  return out;
}

namespace {

// A library is a file, or a pair of them: it cannot come from standard input.
std::string NotStandardInput(const std::string& s) {
  if (s == "-") return "a library cannot come from standard input (a library is a file, or a pair of them): name it";
  return {};
}

}  // namespace

void AddLibraryInputs(CLI::App& cmd, std::vector<std::string>& inputs) {
  cmd.add_option("libraries", inputs, "Library files (.lib, .wzl/.wzx, .wil/.wix) or folders")
      ->required()
      ->type_name("LIB|DIR")
      ->check(CLI::Validator(NotStandardInput, "", "library"));
}

void AddLibraryInput(CLI::App& cmd, std::string& input) {
  const std::string command = cmd.get_name();
  cmd.add_option("library", input, "Library file (.lib, .wzl/.wzx, .wil/.wix)")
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

library::Outcome<library::Opened> OpenLibrary(const std::string& path) {
  return library::Open(path, Formats());
}

}  // namespace spritekit
