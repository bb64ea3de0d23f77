#include "kit/libraries.h"

#include <algorithm>

#include "base/format.h"
#include "kit/paths.h"
#include "formats/formats.h"

namespace kit {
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

std::vector<std::string> FindLibraries(const std::vector<std::string>& inputs, Reporter& reporter,
                                       bool& failed) {
  std::vector<std::string> out;
  for (const std::string& in : inputs) {
    if (!IsDirectory(in)) {
      out.push_back(in);
      continue;
    }
    auto names = FilesIn(in);
    if (!names.ok()) {
      reporter.Problem(names.error().text);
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
      reporter.Problem(in + ": no library (" + DataNames() + ") in this folder" + SubfolderHint(in));
      failed = true;
    }
  }
  return out;
}

std::string FileNames(const std::string& pair) {
  std::string s;
  for (const library::Format& f : Formats()) {
    if (f.data_names.empty()) continue;
    std::string name(f.data_names.front());
    if (f.TwoFiles()) name += pair + std::string(f.index_ext);
    if (s.find(name) != std::string::npos) continue;
    s += (s.empty() ? "" : ", ") + name;
  }
  return s;
}

std::vector<std::string> WrittenExtensions() {
  std::vector<std::string> out;
  for (const library::Format& f : Formats())
    if (f.writer != nullptr && !f.data_names.empty()) out.emplace_back(f.data_names.front().substr(1));
  return out;
}

std::string OneOfWords(const std::vector<std::string>& words) {
  std::string s;
  for (size_t i = 0; i < words.size(); ++i)
    s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return s;
}

library::Outcome<library::Opened> OpenLibrary(const std::string& path) {
  return library::Open(path, Formats());
}

}  // namespace kit
