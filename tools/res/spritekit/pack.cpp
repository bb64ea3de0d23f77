// `spritekit pack DIR -o OUT.lib`: the way back into the game. A folder as
// `export` writes it (frame PNGs and frames.json, or frame PNGs with
// placements files) becomes a Crystal version-2 library: every index in
// its place, frames without a picture as empty records, and each frame's
// pixels as they are in its PNG (straight alpha, as Crystal stores them).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "codec/png_read.h"
#include "command.h"
#include "libraries.h"
#include "library/limits.h"
#include "exportdir/exportdir.h"
#include "files.h"
#include "fs/fs.h"
#include "pipeline/ordered.h"
#include "progress.h"

namespace spritekit {
namespace {

struct PackCmdOptions {
  std::string input;
  std::string output;
};

using exportdir::Entry;

struct Packed {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> stored;
  std::string error;
};

// The most a frame's PNG may hold: more than any picture within the frame
// limit compresses to.
constexpr uint64_t kMaxPngBytes = uint64_t{2} << 30;

// Memory packing a frame needs, from what frames.json says of its size (its
// file read whole, its pixels, their stored form); a folder without sizes
// costs a fixed amount a frame. The PNG reader refuses pictures past the
// frame limit from their header, so no frame costs more than that.
int64_t PackCost(const Entry& e) {
  if (e.file.empty()) return 0;
  const int64_t pixels = std::clamp<int64_t>(e.width * e.height, 0, library::Limits{}.frame_pixels);
  return pixels > 0 ? pixels * 10 : int64_t{4} << 20;
}

// Ends packing at a frame that cannot be added: its reason is in `failure`.
struct StopPacking {};

// Reads one PNG (a regular file of the folder, nothing else) and stores its
// pixels as the writer's format stores them.
Packed PackFrame(exportdir::Folder& folder, const std::string& name, const library::LibWriter& writer) {
  Packed p;
  const std::string path = Join(folder.Name(), name);
  auto bytes = folder.Read(name, kMaxPngBytes);
  if (!bytes.ok()) {
    p.error = bytes.error().text;
    return p;
  }
  std::vector<uint8_t> px;
  // A Crystal record holds at most 65535 pixels a side, a frame at most the
  // frame limit: both refused from the PNG's header, before any buffer.
  if (base::Status st = codec::DecodePNGRGBA(bytes.value().data(), bytes.value().size(), 65535,
                                             p.width, p.height, px, library::Limits{}.frame_pixels);
      !st.ok()) {
    p.error = path + ": " + st.error().text;
    return p;
  }
  library::FrameIn frame;
  frame.width = p.width, frame.height = p.height, frame.rgba = px.data();
  auto stored = writer.Encode(frame);
  if (!stored.ok()) {
    p.error = path + ": " + stored.error().text;
    return p;
  }
  p.stored = std::move(stored).value();
  return p;
}

int RunPack(const PackCmdOptions& o, const Global& g) {
  Console console(!g.quiet);
  exportdir::DiskFolder folder(o.input);
  auto read = exportdir::ReadFolder(folder);
  if (!read.ok()) {
    console.Problem(read.error().text);
    return kExitUsage;
  }
  const std::vector<Entry>& entries = read.value();
  const library::Format* format = nullptr;
  for (const library::Format& f : Formats())
    if (f.name == "crystal") format = &f;
  std::unique_ptr<library::LibWriter> writer = format->writer(entries.size());
  int64_t frames = 0, empty = 0, done = 0;
  console.Start(BaseName(o.output), static_cast<int64_t>(entries.size()));
  std::string failure;
  pipeline::OrderedWork<Packed> w;
  w.cost = [&](size_t k) { return PackCost(entries[k]); };
  w.produce = [&](size_t k, pipeline::Scratch&) {
    if (entries[k].file.empty()) return Packed{};
    return PackFrame(folder, entries[k].file, *writer);
  };
  w.held = [](const Packed& p) { return static_cast<int64_t>(p.stored.capacity()); };
  w.commit = [&](size_t k, pipeline::Outcome<Packed>& packed) {
    const Entry& e = entries[k];
    if (!packed.ok()) {
      failure = base::Format("frame %zu: out of memory", k);
      throw StopPacking{};
    }
    base::Status st;
    if (!e.file.empty()) {
      const Packed& p = *packed.result;
      if (!p.error.empty()) {
        failure = p.error;
        throw StopPacking{};
      }
      library::FrameIn in;
      in.width = p.width, in.height = p.height, in.offset_x = e.offset_x, in.offset_y = e.offset_y;
      st = writer->Add(in, p.stored);
      ++frames;
    } else {
      // No picture: an empty record that keeps the frame's size fields and
      // offsets only when no pixels would be expected from it.
      const bool keep = e.width == 0 || e.height == 0;
      library::FrameIn in;
      in.width = keep ? e.width : 0, in.height = keep ? e.height : 0;
      in.offset_x = e.offset_x, in.offset_y = e.offset_y;
      st = writer->Add(in, {});
      ++empty;
    }
    if (!st.ok()) {
      failure = base::Format("frame %zu: %s", k, st.error().text.c_str());
      throw StopPacking{};
    }
    console.Step(++done);
  };
  try {
    pipeline::RunOrdered(entries.size(), w);
  } catch (const StopPacking&) {
  }
  console.Finish();
  if (!failure.empty()) {
    console.Problem(failure);
    return kExitDamaged;
  }
  auto files = writer->Finish();
  if (!files.ok()) {
    console.Problem(files.error().text);
    return kExitDamaged;
  }
  const std::vector<uint8_t>& bytes = files.value().data;
  if (base::Status st = MakeParentDirectories(o.output); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  if (base::Status st = WriteWholeFile(o.output, bytes.data(), bytes.size(), /*durable=*/true); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  console.Info(base::Format("%s: %lld frames, %lld empty records, %zu bytes written", o.output.c_str(),
                            static_cast<long long>(frames), static_cast<long long>(empty),
                            bytes.size()),
               g.quiet);
  return kExitOk;
}

}  // namespace

Command RegisterPack(CLI::App& parent, const Global& global) {
  return MakeCommand<PackCmdOptions>(
      parent, global, RunPack, "pack",
      "Make a Crystal library (version 2) from a folder that 'export' wrote",
      [](CLI::App* cmd, PackCmdOptions* o) {
        cmd->add_option("folder", o->input, "The folder: frame PNGs with frames.json or placements files")
            ->required()
            // Through the file layer: on Windows a name in any script.
            ->check(CLI::Validator(
                [](std::string& s) { return IsDirectory(s) ? std::string() : "no folder " + s; }, "", "folder"))
            ->type_name("DIR");
        cmd->add_option("-o,--output", o->output, "The library to write")->required()->type_name("OUT.lib");
      });
}

}  // namespace spritekit
