#include "write.h"

#include "choices.h"
#include "command.h"
#include "files.h"
#include "libraries.h"

namespace spritekit {

void AddWriteOptions(CLI::App& cmd, int& mode, bool& exact, bool chosen) {
  cmd.add_option("--mode", mode,
                 std::string("Bits per pixel of WZL frames that come without a colour mode: 16 (RGB565), 24, 8 (game "
                             "palette)") +
                     (chosen ? "; without it 8 for a frame over a palette that mode holds exactly, else 16" : ""))
      ->check(OneOf({"16", "24", "8"}))
      ->type_name("16|24|8");
  cmd.add_flag("--exact", exact,
               "Refuse (status 1, nothing written) rather than change a pixel the format cannot hold");
}

void AddWriterChoices(CLI::App& cmd, ChoicesGiven& given) {
  for (const library::Format& f : Formats()) {
    for (const library::WriterChoice& c : f.writer_choices) {
      std::string words, option(c.option);
      std::vector<std::string> values;
      for (std::string_view v : c.values) {
        if (!words.empty()) words.push_back('|');
        words.append(v);
        values.emplace_back(v);
      }
      cmd.add_option_function<std::string>(
             "--" + option, [&given, option](const std::string& v) { given[option] = v; }, std::string(c.help))
          ->check(OneOf(values))
          ->type_name(words);
    }
  }
}

CLI::Validator LibraryNameCheck() {
  return CLI::Validator([](std::string& s) { return CheckLibraryName(s); }, "", "library name");
}

CLI::Validator ExistingPathCheck(bool folder) {
  // Through the file layer: on Windows a name in any script.
  return CLI::Validator(
      [folder](std::string& s) -> std::string {
        if (folder) return IsDirectory(s) ? std::string() : "no folder " + s;
        return Exists(s) ? std::string() : "no file or folder " + s;
      },
      "", folder ? "folder" : "path");
}

void AddForceOption(CLI::App& cmd, bool& force) {
  cmd.add_flag("--force", force, "Replace a library already there with the new one (refused otherwise)");
}

std::string OverwriteRefusal(const Destination& dest) {
  const kit::DiskOutput disk;
  return kit::OverwriteRefusal(dest, disk);
}

Json WrittenJson(const Written& w, const Destination& dest) {
  const kit::DiskOutput disk;
  return kit::WrittenJson(w, dest, disk);
}

Written WriteLibrary(Destination& dest, const WriteJob& job, const std::string& label, Console& console) {
  kit::DiskOutput disk;
  return kit::WriteLibrary(dest, job, label, console, disk);
}

}  // namespace spritekit
