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
#include "crystalres/crystal_writer.h"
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

struct Entry {
  std::string file;  // the frame's PNG, relative to the folder; empty: no picture
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
};

// Offsets from a placements file: X on the first line, Y on the second.
base::Result<std::pair<int64_t, int64_t>> ReadPlacement(const std::string& path) {
  auto bytes = fs::ReadFile(path);
  if (!bytes.ok()) return bytes.error();
  const std::string text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
  long long x = 0, y = 0;
  if (std::sscanf(text.c_str(), "%lld %lld", &x, &y) != 2)
    return base::Error{path + ": expected the offset X on the first line and Y on the second"};
  return std::pair<int64_t, int64_t>{x, y};
}

// The frames of the folder: from frames.json when there is one, else from
// the PNG files named by index. A placements file, when there is one for a
// frame (in Placements/ or beside its PNG), gives its offsets: it is what
// library editors change.
base::Result<std::vector<Entry>> ReadFolder(const std::string& dir) {
  std::vector<Entry> entries;
  const std::string json_path = Join(dir, "frames.json");
  if (Exists(json_path)) {
    auto bytes = fs::ReadFile(json_path);
    if (!bytes.ok()) return bytes.error();
    nlohmann::json doc = nlohmann::json::parse(bytes.value().data(),
                                               bytes.value().data() + bytes.value().size(), nullptr,
                                               /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object() || !doc["frames"].is_array())
      return base::Error{json_path + ": not a frames.json as export writes it"};
    int64_t total = doc.value("frame_count", int64_t{0});
    for (const auto& f : doc["frames"]) total = std::max(total, f.value("index", int64_t{-1}) + 1);
    if (total > (int64_t{1} << 24)) return base::Error{json_path + ": too many frames"};
    entries.resize(static_cast<size_t>(total));
    for (const auto& f : doc["frames"]) {
      const int64_t i = f.value("index", int64_t{-1});
      if (i < 0) continue;
      Entry& e = entries[static_cast<size_t>(i)];
      auto num = [&](const char* key) { return f.contains(key) && f[key].is_number_integer() ? f[key].get<int64_t>() : 0; };
      e.width = num("width"), e.height = num("height");
      e.offset_x = num("offset_x"), e.offset_y = num("offset_y");
      if (f.contains("file") && f["file"].is_string()) e.file = f["file"].get<std::string>();
    }
  } else {
    auto files = FilesIn(dir);
    if (!files.ok()) return files.error();
    for (const std::string& name : files.value()) {
      const auto i = IndexOfFrameFile(name, "png");
      if (!i || *i >= (int64_t{1} << 24)) continue;
      if (static_cast<size_t>(*i) >= entries.size()) entries.resize(static_cast<size_t>(*i) + 1);
      entries[static_cast<size_t>(*i)].file = name;
    }
    if (entries.empty())
      return base::Error{dir + ": neither frames.json nor frame files named by index (00012.png)"};
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string txt = base::Format("%05zu.txt", i);
    for (const std::string& p : {Join(Join(dir, "Placements"), txt), Join(dir, txt)}) {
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

// Memory packing a frame needs: the file read whole, its pixels decoded
// (4 bytes a pixel, the size its header gives) and their compressed form
// (at most about as much again). A file whose header cannot be read costs
// its size: reading it fails soon enough.
int64_t PackCost(const std::string& path) {
  auto file = fs::File::Open(path);
  if (!file.ok()) return 0;
  auto size = file.value().Size();
  const int64_t bytes = size.ok() ? size.value() : 0;
  // Signature, IHDR length and type, then width and height, big-endian.
  uint8_t head[24];
  auto got = file.value().Read(head, sizeof head);
  if (!got.ok() || got.value() < sizeof head) return bytes;
  auto be32 = [&](int at) {
    return int64_t{head[at]} << 24 | int64_t{head[at + 1]} << 16 | int64_t{head[at + 2]} << 8 | head[at + 3];
  };
  return bytes + be32(16) * be32(20) * 8;
}

// Ends packing at a frame that cannot be added: its reason is in `failure`.
struct StopPacking {};

// Reads one PNG and compresses its pixels as a Crystal record stores them.
Packed PackFrame(const std::string& path) {
  Packed p;
  auto bytes = fs::ReadFile(path);
  if (!bytes.ok()) {
    p.error = bytes.error().text;
    return p;
  }
  std::vector<uint8_t> px;
  // A Crystal record holds at most 65535 pixels a side.
  if (base::Status st = codec::DecodePNGRGBA(bytes.value().data(), bytes.value().size(), 65535,
                                             p.width, p.height, px);
      !st.ok()) {
    p.error = path + ": " + st.error().text;
    return p;
  }
  for (size_t i = 0; i < px.size(); i += 4) std::swap(px[i], px[i + 2]);  // RGBA -> BGRA
  p.stored = crystalres::CompressPixels(px.data(), px.size());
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
  crystalres::LibV2Writer writer(static_cast<uint32_t>(entries.size()));
  int64_t frames = 0, empty = 0, done = 0;
  std::vector<int64_t> costs(entries.size(), 0);
  for (size_t k = 0; k < entries.size(); ++k)
    if (!entries[k].file.empty()) costs[k] = PackCost(Join(o.input, entries[k].file));
  console.Start(BaseName(o.output), static_cast<int64_t>(entries.size()));
  std::string failure;
  pipeline::OrderedWork<Packed> w;
  w.cost = [&](size_t k) { return costs[k]; };
  w.produce = [&](size_t k, pipeline::Scratch&) {
    if (entries[k].file.empty()) return Packed{};
    return PackFrame(Join(o.input, entries[k].file));
  };
  w.held = [](const Packed& p) { return static_cast<int64_t>(p.stored.capacity()); };
  w.commit = [&](size_t k, pipeline::Outcome<Packed>& packed) {
    const Entry& e = entries[k];
    base::Status st;
    if (!packed.ok()) {
      failure = base::Format("frame %zu: out of memory", k);
      throw StopPacking{};
    }
    if (!e.file.empty()) {
      Packed& p = *packed.result;
      if (!p.error.empty()) {
        failure = p.error;
        throw StopPacking{};
      }
      st = writer.AddStored(p.width, p.height, e.offset_x, e.offset_y, p.stored);
      ++frames;
    } else {
      // No picture: an empty record that keeps the frame's size fields and
      // offsets only when no pixels would be expected from it.
      const bool keep = e.width == 0 || e.height == 0;
      st = writer.AddStored(keep ? e.width : 0, keep ? e.height : 0, e.offset_x, e.offset_y, {});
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
  auto bytes = writer.Finish();
  if (!bytes.ok()) {
    console.Problem(bytes.error().text);
    return kExitDamaged;
  }
  if (base::Status st = MakeParentDirectories(o.output); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  if (base::Status st = WriteWholeFile(o.output, bytes.value().data(), bytes.value().size()); !st.ok()) {
    console.Problem(st.error().text);
    return kExitDamaged;
  }
  console.Info(base::Format("%s: %lld frames, %lld empty records, %zu bytes written", o.output.c_str(),
                            static_cast<long long>(frames), static_cast<long long>(empty),
                            bytes.value().size()),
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
