// The export folder of one library, as `spritekit export` writes it and
// `spritekit pack` reads it back: the frames as PNG files named by index
// (00012.png), frames.json describing the library and every index, and,
// on request, Placements/00012.txt with a frame's drawing offsets (X on the
// first line, Y on the second), the way library editors import them.
//
// frames.json, schema version 2 (schema_version): the library's path,
// index_path, format, kind, version and frame_count, what a writer keeps of
// it (frame_table for Crystal v3, as info shows it; data_header,
// index_header and palette as hexadecimal text of the bytes stored, null
// where the format has none), then `frames`, one entry per index: index,
// status (exported, empty, absent, damaged), file, width, height, offset_x,
// offset_y, placement, reason, color_mode and compressed (how a WZL frame
// is stored) (nulls where a value does not apply). Documents of version 1,
// which lack what a writer keeps, are read too. This module is its one
// definition.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "describe/describe.h"
#include "library/library.h"

namespace exportdir {

using Json = describe::Json;

inline constexpr int kSchemaVersion = 2;
inline constexpr const char kFramesJson[] = "frames.json";
inline constexpr const char kPlacementsDir[] = "Placements";
// The most frames a folder may describe: far above any real library
// (the largest hold about 100,000).
inline constexpr int64_t kMaxFrames = int64_t{1} << 24;
// The most frames a folder may leave undescribed below its highest index
// (neither listed in frames.json nor given a PNG file). Such gaps cost no
// bytes of input but a record each in the library made, so they are
// bounded apart: an export leaves none, a folder of PNGs one per empty
// frame.
inline constexpr int64_t kMaxUnlisted = int64_t{1} << 18;

enum class Status { kExported, kEmpty, kAbsent, kDamaged };
const char* StatusName(Status s);

// "00012.png" for index 12 and "png".
std::string FrameFile(int64_t index, const char* ext);
// "Placements/00012.txt".
std::string PlacementFile(int64_t index);
// "X\nY\n".
std::string PlacementText(int64_t x, int64_t y);
// X on the first line, Y on the second (any white space between).
std::optional<std::pair<int64_t, int64_t>> ParsePlacement(const std::string& text);

// One index as frames.json records it.
struct FrameRecord {
  int64_t index = 0;
  Status status = Status::kAbsent;
  bool has_file = false;  // exported, or kept from an earlier run
  std::optional<int64_t> width, height, offset_x, offset_y;  // absent frames have none
  bool has_placement = false;
  std::string reason;  // damaged frames
  library::Storage storage;  // how the frame is stored, where the format has a choice
};

// frames.json for `library` (describe::LibraryJson with what a writer
// keeps, its keys in their order) and its frames, as text.
std::string FramesJson(const Json& library, const std::vector<FrameRecord>& frames);

// What pack needs of a frames.json: one entry per index up to the last one
// it names; entries with a file name that file, relative to the folder.
struct Entry {
  std::string file;  // empty: no picture
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  bool absent = false;       // no frame at this index in the library exported
  library::Storage storage;  // how the frame was stored, where recorded
};
// What frames.json says of the library beside its frames (its format and
// what a writer keeps), as describe::ReadLibrary reads it.
using LibraryFacts = describe::Library;
// Reads frames.json text; an error for a document that is not one (its
// text names `name`, the frame's index where there is one, the key and the
// value as written), or of a later schema than this one. A document
// without schema_version is of the first layout (version 1, written before
// the key was). Values no library holds are errors, never wrapped or
// padded: an index listed twice, a width or height outside 0..65535, an
// offset outside -32768..32767, a palette of other than 1024 bytes. A
// frame's file must be a plain name of the folder (no folder part, no
// ".."). `facts`, when given, receives what it says of the library.
base::Result<std::vector<Entry>> ReadFramesJson(const std::string& text, const std::string& name,
                                                LibraryFacts* facts = nullptr);

// Whether `name` is a plain file name: no folder part, not "." or "..".
bool PlainName(const std::string& name);
// The index of a frame file named by index ("00012.png" -> 12 for ext
// "png", in any case); nothing for any other name.
std::optional<int64_t> IndexOfFrameFile(const std::string& name, const char* ext);

// An export folder as pack reads it, so that the same reading serves a
// folder on disk and one in memory (tests, fuzzing).
class Folder {
 public:
  virtual ~Folder() = default;
  // The names of the regular files of the folder (`sub` empty) or of its
  // Placements folder (`sub` "Placements"; none when it has none), sorted.
  virtual base::Result<std::vector<std::string>> Files(const std::string& sub) = 0;
  // The names there (as for Files) that are not regular files, each with
  // what it is ("a link", "a folder", ...), sorted.
  using Others = std::vector<std::pair<std::string, std::string>>;
  virtual base::Result<Others> NotFiles(const std::string& sub) = 0;
  // The bytes of a file named relative to the folder ("frames.json",
  // "Placements/00001.txt"), at most `max_bytes` of them.
  virtual base::Result<base::ByteView> Read(const std::string& name, uint64_t max_bytes) = 0;
  // The folder as named to the user, for messages.
  virtual const std::string& Name() const = 0;
};

// The most a frames.json (a real one of 100,000 frames holds about 20 MB)
// and a placements file may hold.
inline constexpr uint64_t kMaxFramesJsonBytes = uint64_t{256} << 20;
inline constexpr uint64_t kMaxPlacementBytes = 4096;

// The frames of an export folder: from frames.json when there is one, else
// from the PNG files named by index. A placements file, when there is one
// for a frame (in Placements/ or beside its PNG), gives its offsets: it is
// what library editors change. Only the folder's own regular files are read:
// a frames.json, a frame file named by index (without frames.json) or a
// placements file that is something else (a link, a folder, a pipe) is an
// error, not taken for missing.
// `facts`, when given, receives what frames.json says of the library
// (nothing without one).
base::Result<std::vector<Entry>> ReadFolder(Folder& folder, LibraryFacts* facts = nullptr);

// A folder held in memory: files put by name ("frames.json",
// "Placements/00001.txt").
class MemoryFolder final : public Folder {
 public:
  explicit MemoryFolder(std::string name) : name_(std::move(name)) {}
  void Put(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  // A name that is there as something else than a file (`what`: "a link").
  void PutOther(const std::string& name, std::string what) { others_[name] = std::move(what); }
  base::Result<std::vector<std::string>> Files(const std::string& sub) override;
  base::Result<Others> NotFiles(const std::string& sub) override;
  base::Result<base::ByteView> Read(const std::string& name, uint64_t max_bytes) override;
  const std::string& Name() const override { return name_; }

 private:
  std::string name_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> others_;
};

// The folder on disk: its regular files only, never following a link (a
// Placements folder that is a link is refused), never opening a pipe or a
// device.
class DiskFolder final : public Folder {
 public:
  explicit DiskFolder(std::string dir) : dir_(std::move(dir)) {}
  base::Result<std::vector<std::string>> Files(const std::string& sub) override;
  base::Result<Others> NotFiles(const std::string& sub) override;
  base::Result<base::ByteView> Read(const std::string& name, uint64_t max_bytes) override;
  const std::string& Name() const override { return dir_; }

 private:
  // Every name of the folder or of `sub`, with what it is (empty: a
  // regular file).
  base::Result<Others> List(const std::string& sub);
  std::string dir_;
};

}  // namespace exportdir
