#include "libraries.h"

#include "files.h"

namespace spritekit {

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
      if (!libopen::IsLibraryName(name)) continue;
      out.push_back(Join(in, name));
      ++found;
    }
    if (found == 0) {
      console.Problem(in + ": no library (.lib, .wzl, .wil) in this folder");
      failed = true;
    }
  }
  return out;
}

void AddLibraryInputs(CLI::App& cmd, std::vector<std::string>& inputs) {
  cmd.add_option("libraries", inputs, "Library files (.lib, .wzl/.wzx, .wil/.wix) or folders")
      ->required()
      ->type_name("LIB|DIR");
}

const char* FormatName(libopen::Format format) {
  switch (format) {
    case libopen::Format::kCrystal: return "crystal";
    case libopen::Format::kWzl: return "wzl";
    case libopen::Format::kWil: return "wil";
  }
  return "unknown";
}

}  // namespace spritekit
