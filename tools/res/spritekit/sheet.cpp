// `spritekit sheet LIB [--range A-B | --action NAME | --naming RULE |
// --preset NAME] [--layer LIB]... [--format FORMAT] -o OUT.png`: the frames
// packed onto one RGBA sheet (or pages OUT-1.png, OUT-2.png, ... when they
// do not fit on one of --max-size), described in one of the sheet data
// formats (lib/sheet): a document per page (OUT.json, OUT-1.json, ...) or
// one for all (OUT.json, OUT.tres, OUT.atlas).
//
// The frames are decoded twice: once to measure them (what of each is
// stored, and which are alike), and again page by page to draw the pages,
// so that only one page is held at a time however many frames there are.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "animations.h"
#include "base/format.h"
#include "codec/encode.h"
#include "command.h"
#include "decoded.h"
#include "files.h"
#include "libraries.h"
#include "sheet/data_formats.h"
#include "sheet/sheet.h"

namespace spritekit {
namespace {

struct SheetOptions {
  std::string library;
  std::string output;
  std::string format = "json-hash";
  int64_t max_size = 4096;
  int64_t padding = 0;
  int64_t border = 0;
  int64_t extrude = 0;
  int64_t scale = 1;
  bool no_trim = false;
  bool no_merge = false;
  bool power_of_two = false;
  RateOption rate;
  AnimationOptions frames;
};

// "out/walk.png" -> "out/walk": pages and documents are named from it.
std::string Stem(const std::string& output) {
  const std::string lower = base::AsciiLower(output);
  return lower.ends_with(".png") ? output.substr(0, output.size() - 4) : output;
}

std::string PageName(const std::string& stem, size_t page, std::string_view ext) {
  return page == 0 ? stem + std::string(ext) : base::Format("%s-%zu%.*s", stem.c_str(), page,
                                                            static_cast<int>(ext.size()), ext.data());
}

int RunSheet(const SheetOptions& o, const Global& g) {
  Console console(!g.quiet);
  int status = kExitOk;
  const sheet::DataFormat& format = *sheet::FindDataFormat(o.format);
  // A plain range without layers is the frames one by one, as `export`
  // writes them, placeholders included; animations leave them out.
  const bool keep_placeholders = o.frames.placeholders || (!o.frames.Grouped() && o.frames.layers.empty());
  auto opened = OpenAnimations(o.library, o.frames, keep_placeholders, "to put on a sheet", console, status);
  if (!opened.ok()) return status;
  const OpenedAnimations& lib = opened.value();

  // Each name once, in the order of the animations; a frame in two
  // animations (or named twice) is stored under its first name.
  std::vector<AnimFrame> frames;
  struct Tagged {
    const Animation* animation;
    std::vector<size_t> members;  // in `frames`
  };
  std::vector<Tagged> tagged;
  {
    std::unordered_map<std::string, size_t> number;
    for (const Animation& a : lib.animations) {
      if (!a.name.empty()) tagged.push_back({&a, {}});
      for (const AnimFrame& f : a.frames) {
        auto [it, fresh] = number.try_emplace(f.name, frames.size());
        if (fresh) frames.push_back(f);
        if (!a.name.empty()) tagged.back().members.push_back(it->second);
      }
    }
  }

  sheet::Options so;
  so.trim = !o.no_trim;
  so.merge_duplicates = !o.no_merge;
  so.extrude = o.extrude;
  so.scale = o.scale;
  so.pack.max_width = so.pack.max_height = o.max_size;
  so.pack.padding = o.padding;
  so.pack.border = o.border;
  so.pack.power_of_two = o.power_of_two;

  // First pass: what each frame stores, measured where it is decoded.
  std::vector<int64_t> added(frames.size(), -1);  // the builder's number of each frame
  std::vector<int64_t> index_of;                  // and the frame index of each of those
  sheet::Builder builder(so);
  std::string failure;
  const std::string label = BaseName(PageName(Stem(o.output), 0, ".png"));
  int64_t damaged = 0;
  {
    std::vector<DrawnFrame> drawn;
    drawn.reserve(frames.size());
    for (const AnimFrame& f : frames) drawn.push_back(lib.Drawn(f.index));
    std::vector<sheet::Measure> measures(frames.size());
    console.Start(label, static_cast<int64_t>(frames.size()));
    int64_t done = 0;
    damaged = DecodeInOrder(
        drawn, console,
        [&](size_t k, const DrawnFrame& d, const uint8_t*) {
          const base::Status st = builder.Add(frames[k].name, d.width, d.height, d.offset_x, d.offset_y, measures[k]);
          if (!st.ok() && failure.empty()) failure = st.error().text;
          if (st.ok()) added[k] = static_cast<int64_t>(index_of.size()), index_of.push_back(frames[k].index);
          console.Step(++done);
        },
        [&](size_t k, const uint8_t* rgba) {
          measures[k] = sheet::MeasureFrame(rgba, drawn[k].width, drawn[k].height, so.trim);
        });
    console.Finish();
  }
  if (!failure.empty()) {
    console.Problem(failure);
    return kExitDamaged;
  }
  // Animations hold the frames stored (damaged ones left out).
  for (const Tagged& t : tagged) {
    sheet::Animation a{t.animation->name, {}, DelayOf(*t.animation, o.rate.text, o.rate.given)};
    for (size_t k : t.members)
      if (added[k] >= 0) a.frames.push_back(added[k]);
    if (!a.frames.empty()) builder.AddAnimation(std::move(a));
  }
  std::vector<Tagged>().swap(tagged);
  std::vector<int64_t>().swap(added);
  std::vector<AnimFrame>().swap(frames);
  if (builder.size() == 0) {
    console.Problem(lib.lib.path + ": no frame could be decoded");
    return kExitDamaged;
  }

  const std::string stem = Stem(o.output);
  if (base::Status st = MakeParentDirectories(stem); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  // Second pass: each page drawn from its frames, written, and let go.
  uint64_t bytes = 0;
  bool decode_failed = false, write_failed = false;
  auto fetch = [&](const std::vector<int64_t>& needs, const sheet::DrawFrame& draw) -> base::Status {
    std::vector<DrawnFrame> subset;
    subset.reserve(needs.size());
    for (int64_t n : needs) subset.push_back(lib.Drawn(index_of[static_cast<size_t>(n)]));
    bool go = true;
    const int64_t lost = DecodeInOrder(subset, console, [&](size_t j, const DrawnFrame& d, const uint8_t* rgba) {
      if (go) go = draw(needs[j], rgba, d.width, d.height);
    });
    if (lost > 0) {
      decode_failed = true;
      return base::Error{"a frame that decoded before no longer does"};
    }
    return std::nullopt;
  };
  auto take = [&](int64_t page, const sheet::PagePainter& painted) -> base::Status {
    std::vector<uint8_t> png;
    base::MemorySink png_sink(png);
    write_failed = true;
    if (base::Status st = codec::EncodePNGRGBA(painted.Pixels().data(), static_cast<size_t>(painted.width()),
                                               static_cast<size_t>(painted.height()), png_sink);
        !st.ok())
      return st;
    const std::string path = PageName(stem, static_cast<size_t>(page), ".png");
    if (base::Status st = WriteWholeFile(path, png.data(), png.size()); !st.ok()) return st;
    write_failed = false;
    bytes += png.size();
    return std::nullopt;
  };
  base::Result<sheet::Sheet> made = sheet::Make(builder, fetch, take);
  if (!made.ok()) {
    if (decode_failed) return kExitDamaged;  // reported frame by frame
    if (!write_failed) {  // the packer's: a frame larger than a page
      console.Problem(lib.lib.path + ": " + made.error().text);
      return kExitUsage;
    }
    console.Problem(made.error().text);
    return kExitDamaged;
  }
  const sheet::Sheet& s = made.value();

  sheet::Files files;
  files.stem = BaseName(stem);
  files.delay = DelayOf(Animation{}, o.rate.text, o.rate.given);
  for (size_t p = 0; p < s.pages.size(); ++p) files.images.push_back(BaseName(PageName(stem, p, ".png")));
  const size_t documents = format.per_page ? s.pages.size() : 1;
  for (size_t p = 0; p < documents; ++p) files.documents.push_back(BaseName(PageName(stem, p, format.extension)));
  for (size_t p = 0; p < documents; ++p) {
    const std::string text = format.write(s, files, format.per_page ? static_cast<int64_t>(p) : -1);
    if (base::Status st = WriteWholeFile(PageName(stem, p, format.extension), text); !st.ok()) {
      console.Problem(st.error().text);
      return kExitDamaged;
    }
    bytes += text.size();
  }
  int64_t distinct = 0;
  for (const sheet::SheetFrame& f : s.frames) distinct += f.same_as < 0;
  console.Info(base::Format("%s: %zu frames (%lld distinct) on %zu page%s, fill %.1f %%, %llu bytes written",
                            label.c_str(), s.frames.size(), static_cast<long long>(distinct), s.pages.size(),
                            s.pages.size() == 1 ? "" : "s", 100 * sheet::FillRatio(s),
                            static_cast<unsigned long long>(bytes)),
               g.quiet);
  return damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace

Command RegisterSheet(CLI::App& parent, const Global& global) {
  return MakeCommand<SheetOptions>(
      parent, global, RunSheet, "sheet",
      "Pack frames onto an RGBA sprite sheet described for engines (OUT.json, or the --format's document)",
      [](CLI::App* cmd, SheetOptions* o) {
        AddLibraryInput(*cmd, o->library);
        cmd->add_option("-o,--output", o->output, "The sheet; further pages are OUT-1.png, OUT-2.png, ...")
            ->required()
            ->check(CLI::Validator(
                [](std::string& s) -> std::string {
                  // The pages and their documents are named after a file name.
                  if (s.empty() || s.back() == '/' || s.back() == '\\' || IsDirectory(s))
                    return "-o names the sheet's file (OUT.png), not a folder";
                  return {};
                },
                "", "sheet file"))
            ->type_name("OUT.png");
        std::vector<std::string> names;
        std::string about = "The sheet's data format:";
        for (const sheet::DataFormat& f : sheet::DataFormats()) {
          names.emplace_back(f.name);
          about += base::Format(" %.*s (%.*s, %.*s);", static_cast<int>(f.name.size()), f.name.data(),
                                static_cast<int>(f.extension.size()), f.extension.data(),
                                static_cast<int>(f.title.size()), f.title.data());
        }
        about.pop_back();
        cmd->add_option("--format", o->format, about)
            ->capture_default_str()
            ->check(CLI::IsMember(names))
            ->type_name("FORMAT");
        cmd->add_option("--max-size", o->max_size, "Largest page width and height")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{1}, int64_t{1} << 16).description(""))
            ->type_name("N");
        cmd->add_option("--padding", o->padding, "Empty pixels between frames")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{256}).description(""))
            ->type_name("N");
        cmd->add_option("--border-padding", o->border, "Empty pixels between the frames and the page's edges")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{256}).description(""))
            ->type_name("N");
        cmd->add_option("--extrude", o->extrude,
                        "Repeat each stored part's edge pixels N pixels around it (against seams when "
                        "engines filter); the frame's rectangle stays the part itself")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{0}, int64_t{64}).description(""))
            ->type_name("N");
        cmd->add_option("--scale", o->scale,
                        "Draw every pixel as N x N (nearest neighbour, for pixel art); sizes and offsets "
                        "in the description are the scaled ones")
            ->capture_default_str()
            ->check(CLI::Range(int64_t{1}, int64_t{16}).description(""))
            ->type_name("N");
        cmd->add_flag("--no-trim", o->no_trim, "Store every frame whole, margins included");
        cmd->add_flag("--no-merge-duplicates", o->no_merge,
                      "Give every frame a rectangle of its own, also when it is identical to another");
        cmd->add_flag("--power-of-two", o->power_of_two, "Page widths and heights are powers of two");
        o->rate.AddOption(*cmd,
                          "Frames per second of the animations, for formats with durations (default 10; "
                          "with --action the frame table's interval)");
        o->frames.AddOptions(*cmd);
      });
}

}  // namespace spritekit
