// `spritekit pack DIR -o OUT.lib`: the way back into the game. A folder as
// `export` writes it (frame PNGs and frames.json, or frame PNGs with
// placements files) becomes a Crystal version-2 library: every index in
// its place, frames without a picture as empty records, and each frame's
// pixels as they are in its PNG (straight alpha, as Crystal stores them).
#include <nlohmann/json.hpp>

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
#include "pipeline/pipeline.h"
#include "progress.h"

namespace spritekit {
namespace {

struct PackCmdOptions {
  std::string input;
  std::string output;
};

using exportdir::Entry;

// Offsets from a placements file: X on the first line, Y on the second.
base::Result<std::pair<int64_t, int64_t>> ReadPlacement(const std::string& path) {
  auto bytes = fs::ReadFile(path);
  if (!bytes.ok()) return bytes.error();
  const std::string text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
  auto at = exportdir::ParsePlacement(text);
  if (!at) return base::Error{path + ": expected the offset X on the first line and Y on the second"};
  return *at;
}

// The frames of the folder: from frames.json when there is one, else from
// the PNG files named by index. A placements file, when there is one for a
// frame (in Placements/ or beside its PNG), gives its offsets: it is what
// library editors change.
base::Result<std::vector<Entry>> ReadFolder(const std::string& dir) {
  std::vector<Entry> entries;
  const std::string json_path = Join(dir, exportdir::kFramesJson);
  if (Exists(json_path)) {
    auto bytes = fs::ReadFile(json_path);
    if (!bytes.ok()) return bytes.error();
    auto read = exportdir::ReadFramesJson(std::string(bytes.value().str()), json_path);
    if (!read.ok()) return read.error();
    entries = std::move(read).value();
  } else {
    auto files = FilesIn(dir);
    if (!files.ok()) return files.error();
    for (const std::string& name : files.value()) {
      const auto i = IndexOfFrameFile(name, "png");
      if (!i || *i >= exportdir::kMaxFrames) continue;
      if (static_cast<size_t>(*i) >= entries.size()) entries.resize(static_cast<size_t>(*i) + 1);
      entries[static_cast<size_t>(*i)].file = name;
    }
    if (entries.empty())
      return base::Error{dir + ": neither frames.json nor frame files named by index (00012.png)"};
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string txt = exportdir::FrameFile(static_cast<int64_t>(i), "txt");
    for (const std::string& p : {Join(dir, exportdir::PlacementFile(static_cast<int64_t>(i))), Join(dir, txt)}) {
      if (!fs::IsFile(p)) continue;
      auto at = ReadPlacement(p);
      if (!at.ok()) return at.error();
      entries[i].offset_x = at.value().first, entries[i].offset_y = at.value().second;
      break;
    }
  }
  return entries;
}

struct Packed {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> stored;
  std::string error;
};

// Reads one PNG and stores its pixels as the writer's format stores them.
Packed PackFrame(const std::string& path, const library::LibWriter& writer) {
  Packed p;
  auto bytes = fs::ReadFile(path);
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
  auto read = ReadFolder(o.input);
  if (!read.ok()) {
    console.Problem(read.error().text);
    return kExitUsage;
  }
  const std::vector<Entry>& entries = read.value();
  const library::Format* format = nullptr;
  for (const library::Format& f : Formats())
    if (f.name == "crystal") format = &f;
  std::unique_ptr<library::LibWriter> writer = format->writer(entries.size());
  pipeline::OrderedQueue<size_t, Packed> queue(pipeline::WorkerPool::Shared().threads() * 2);
  size_t next = 0;
  int64_t frames = 0, empty = 0, done = 0;
  console.Start(BaseName(o.output), static_cast<int64_t>(entries.size()));
  std::string failure;
  while (next < entries.size() || !queue.Empty()) {
    while (next < entries.size() && queue.HasRoom()) {
      if (entries[next].file.empty()) {
        queue.Push(next);
      } else {
        const std::string path = Join(o.input, entries[next].file);
        queue.Push(next, [path, &writer] { return PackFrame(path, *writer); });
      }
      ++next;
    }
    auto slot = queue.Pop();
    const Entry& e = entries[slot.item];
    base::Status st;
    if (slot.result) {
      Packed p = slot.result->get();
      if (!p.error.empty()) {
        failure = p.error;
        break;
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
      failure = base::Format("frame %zu: %s", slot.item, st.error().text.c_str());
      break;
    }
    console.Step(++done);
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
  if (base::Status st = WriteWholeFile(o.output, bytes.data(), bytes.size()); !st.ok()) {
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
            ->check(CLI::Validator(CLI::ExistingDirectory).description(""))
            ->type_name("DIR");
        cmd->add_option("-o,--output", o->output, "The library to write")->required()->type_name("OUT.lib");
      });
}

}  // namespace spritekit
