// `spritekit sheet LIB [--range A-B | --action NAME | --naming RULE] -o OUT.png`:
// the frames packed onto one RGBA sheet (or pages OUT-1.png, OUT-2.png, ...
// when they do not fit on one of --max-size), each page with its JSON-hash
// description beside it (OUT.json, OUT-1.json, ...).
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "animations.h"
#include "base/format.h"
#include "codec/encode.h"
#include "command.h"
#include "decoded.h"
#include "files.h"
#include "libraries.h"
#include "sheet/sheet.h"

namespace spritekit {
namespace {

struct SheetOptions {
  std::string library;
  std::string output;
  int64_t max_size = 4096;
  int64_t padding = 0;
  AnimationOptions frames;
};

// "out/walk.png" -> "out/walk": pages and documents are named from it.
std::string Stem(const std::string& output) {
  const std::string lower = base::AsciiLower(output);
  return lower.ends_with(".png") ? output.substr(0, output.size() - 4) : output;
}

std::string PageName(const std::string& stem, size_t page, const char* ext) {
  return page == 0 ? stem + ext : base::Format("%s-%zu%s", stem.c_str(), page, ext);
}

int RunSheet(const SheetOptions& o, const Global& g) {
  Console console(!g.quiet);
  int status = kExitOk;
  auto opened = OpenAnimations(o.library, o.frames, "to put on a sheet", console, status);
  if (!opened.ok()) return status;
  const library::Opened& lib = opened.value().lib;

  // Each name once, in the order of the animations; a frame in two
  // animations (or named twice) is stored under its first name.
  std::vector<AnimFrame> frames;
  std::set<std::string> names;
  std::vector<std::pair<std::string, std::vector<std::string>>> tag_frames;
  for (const Animation& a : opened.value().animations) {
    if (!a.name.empty()) tag_frames.push_back({a.name, {}});
    for (const AnimFrame& f : a.frames) {
      if (names.insert(f.name).second) frames.push_back(f);
      if (!a.name.empty()) tag_frames.back().second.push_back(f.name);
    }
  }
  std::vector<int64_t> indexes;
  for (const AnimFrame& f : frames) indexes.push_back(f.index);
  sheet::Builder builder;
  std::vector<bool> placed(frames.size(), false);
  std::string failure;
  console.Start(BaseName(lib.path), static_cast<int64_t>(frames.size()));
  int64_t done = 0;
  const int64_t damaged = DecodeInOrder(
      *lib.lib, lib.path, indexes, console,
      [&](size_t k, const library::LibImage& f, const std::vector<uint8_t>& rgba) {
        const base::Status st = builder.Add(frames[k].name, f.GetWidth(), f.GetHeight(),
                                            f.GetOffsetX(), f.GetOffsetY(), rgba.data(), rgba.size());
        if (!st.ok() && failure.empty()) failure = st.error().text;
        placed[k] = st.ok();
        console.Step(++done);
      });
  console.Finish();
  if (!failure.empty()) {
    console.Problem(failure);
    return kExitDamaged;
  }

  sheet::PackOptions po;
  po.max_width = po.max_height = o.max_size;
  po.padding = o.padding;
  auto built = builder.Finish(po);
  if (!built.ok()) {
    console.Problem(lib.path + ": " + built.error().text);
    return kExitUsage;
  }
  const sheet::Sheet& s = built.value();

  // Animation tags count positions among the frames stored (damaged ones left out).
  std::vector<sheet::Tag> tags;
  {
    std::unordered_map<std::string, int64_t> position;
    for (size_t k = 0; k < frames.size(); ++k)
      if (placed[k]) position.emplace(frames[k].name, static_cast<int64_t>(position.size()));
    for (const auto& [name, members] : tag_frames) {
      int64_t from = -1, to = -1;
      for (const std::string& m : members) {
        auto it = position.find(m);
        if (it == position.end()) continue;
        if (from < 0) from = it->second;
        to = it->second;
      }
      if (from >= 0) tags.push_back({name, from, to});
    }
  }

  const std::string stem = Stem(o.output);
  if (base::Status st = MakeParentDirectories(stem); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  std::vector<std::string> documents;
  for (size_t p = 0; p < s.pages.size(); ++p) documents.push_back(BaseName(PageName(stem, p, ".json")));
  uint64_t bytes = 0;
  for (size_t p = 0; p < s.pages.size(); ++p) {
    const sheet::Page& page = s.pages[p];
    std::vector<uint8_t> png;
    base::MemorySink png_sink(png);
    if (base::Status st = codec::EncodePNGRGBA(page.rgba.data(), static_cast<size_t>(page.width),
                                               static_cast<size_t>(page.height), png_sink);
        !st.ok()) {
      console.Problem(st.error().text);
      return kExitDamaged;
    }
    std::vector<std::string> others;
    for (size_t q = 0; q < documents.size(); ++q)
      if (q != p) others.push_back(documents[q]);
    const std::string json = sheet::PageJson(s, static_cast<int64_t>(p),
                                             BaseName(PageName(stem, p, ".png")), others, tags);
    for (auto [path, data, n] :
         {std::tuple{PageName(stem, p, ".png"), static_cast<const uint8_t*>(png.data()), png.size()},
          std::tuple{PageName(stem, p, ".json"), reinterpret_cast<const uint8_t*>(json.data()),
                     json.size()}}) {
      if (base::Status st = WriteWholeFile(path, data, n); !st.ok()) {
        console.Problem(st.error().text);
        return kExitDamaged;
      }
      bytes += n;
    }
  }
  int64_t distinct = 0;
  for (const sheet::SheetFrame& f : s.frames) distinct += f.same_as < 0;
  console.Info(base::Format("%s: %zu frames (%lld distinct) on %zu page%s, fill %.1f %%, %llu bytes written",
                            BaseName(PageName(stem, 0, ".png")).c_str(), s.frames.size(),
                            static_cast<long long>(distinct), s.pages.size(),
                            s.pages.size() == 1 ? "" : "s", 100 * sheet::FillRatio(s),
                            static_cast<unsigned long long>(bytes)),
               g.quiet);
  return damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace

Command RegisterSheet(CLI::App& parent, const Global& global) {
  return MakeCommand<SheetOptions>(
      parent, global, RunSheet, "sheet",
      "Pack frames onto an RGBA sprite sheet with a JSON-hash description (OUT.json)",
      [](CLI::App* cmd, SheetOptions* o) {
        AddLibraryInput(*cmd, o->library);
        cmd->add_option("-o,--output", o->output, "The sheet; further pages are OUT-1.png, OUT-2.png, ...")
            ->required()
            ->check(CLI::Validator(
                [](std::string& s) -> std::string {
                  // The pages and their JSON are named after a file name.
                  if (s.empty() || s.back() == '/' || s.back() == '\\' || IsDirectory(s))
                    return "-o names the sheet's file (OUT.png), not a folder";
                  return {};
                },
                "", "sheet file"))
            ->type_name("OUT.png");
        cmd->add_option("--max-size", o->max_size, "Largest page width and height")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{1}, int64_t{1} << 16).description(""))
            ->type_name("N");
        cmd->add_option("--padding", o->padding, "Empty pixels between frames")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{256}).description(""))
            ->type_name("N");
        o->frames.AddOptions(*cmd);
      });
}

}  // namespace spritekit
