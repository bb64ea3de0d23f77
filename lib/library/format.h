// A format as the programs see it: one row of a table (lib/formats has the
// table of every format the programs read). A row names the format, the
// extensions it goes by, how its content is recognised, how it is opened,
// and, where there is one, how it is written. Opening by name (open.h)
// works over any table, so a format is added by adding a row.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "library/failure.h"
#include "library/library.h"
#include "library/reporter.h"

namespace library {

// How a library's bytes are read.
enum class Reading : uint8_t {
  // spritedump's reading: its layouts only (WZL as it reads it, .wil names
  // with the WZL layout), its lines at its points, its fatal conditions
  // (Failure::fatal) at the first fault.
  kSpritedump,
  // As game clients store frames, tolerant of damaged records (each costs
  // only its frame), nothing said: spritekit's reading.
  kClient,
};

struct OpenOptions {
  Reading reading = Reading::kClient;
  Reporter* reporter = nullptr;  // null: Silent()
  Reporter& Report() const { return reporter != nullptr ? *reporter : Silent(); }
};

// The files of one library, read when the format's opener asks for them (so
// that spritedump's reading reads and reports them in its order). Failures
// come worded for the reading they were made for.
class Files {
 public:
  virtual ~Files() = default;
  // The data file and, for a two-file format, the index file, as named to
  // the user (empty when the bytes come from memory without names).
  virtual const std::string& DataName() const = 0;
  virtual const std::string& IndexName() const = 0;
  virtual Outcome<base::ByteView> Data() = 0;
  virtual Outcome<base::ByteView> Index() = 0;
};

// The bytes of a library already in memory, with the names messages use.
class BytesFiles final : public Files {
 public:
  BytesFiles(base::ByteView data, base::ByteView index, std::string data_name = {},
             std::string index_name = {})
      : data_(std::move(data)), index_(std::move(index)), data_name_(std::move(data_name)),
        index_name_(std::move(index_name)) {}
  const std::string& DataName() const override { return data_name_; }
  const std::string& IndexName() const override { return index_name_; }
  Outcome<base::ByteView> Data() override { return data_; }
  Outcome<base::ByteView> Index() override { return index_; }

 private:
  base::ByteView data_, index_;
  std::string data_name_, index_name_;
};

// What a data file's first bytes say about a format.
enum class Sniff : uint8_t {
  kNo,   // nothing of it (or no content test: the format goes by name)
  kYes,  // its signature
};

// One frame given to a writer: straight 8-bit RGBA, top row first (null
// for a record without pixels), with its drawing offsets and, when known,
// how it was stored before (a writer of the same format stores it so).
struct FrameIn {
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  const uint8_t* rgba = nullptr;
  Storage storage;
  // No record at this index, where the format can say so (an index entry of
  // 0); a format that cannot writes an empty record instead.
  bool absent = false;
  // The palette the pixels were indexes into where the frame comes from
  // (LibImage::IndexedOver); null for true colour or not known.
  const image::Palette* indexed_over = nullptr;
};

// What storing a frame changed of its pixels, in a format that cannot hold
// every straight RGBA pixel (no alpha channel, fewer colours). Each changed
// pixel counts once, under the first of these that applies.
struct Changes {
  int64_t partial_alpha = 0;    // alpha between 0 and 255: made opaque (128 and up) or transparent
  int64_t hidden_colour = 0;    // fully transparent with a colour under it: stored as plain transparent
  int64_t on_transparent = 0;   // opaque, but its nearest stored value is the transparent one: moved to the nearest visible
  int64_t rounded_565 = 0;      // opaque, stored in 5/6/5 bits: the nearest such colour
  int64_t nearest_entry = 0;    // opaque, stored as a palette index: the nearest entry's colour
  int64_t Total() const { return partial_alpha + hidden_colour + on_transparent + rounded_565 + nearest_entry; }
};

// A frame stored exactly as given, in a form that not every reader of the
// format may take as meant: said, as a change is, though no pixel changes.
enum class Caveat : uint8_t {
  kNone,
  // WIL: a width that is not a multiple of 4 (but for the 1x1 placeholder).
  // Every real frame's is one, so rows are stored unpadded as the reader
  // reads them; a client that pads rows to 4 bytes draws such a frame sheared.
  kWidthNotMultipleOf4,
};

// A frame's stored form, as Encode makes it, what it changed and what it risks.
struct Encoded {
  std::vector<uint8_t> stored;
  Changes changes;
  Caveat caveat = Caveat::kNone;
  // The bits a pixel (8, 16, 24) of the colour mode chosen for the frame
  // (WriterOptions::new_mode); 0 where nothing was chosen (the frame kept
  // the mode it had, or the format has no modes).
  int mode_bits = 0;
};

// The files a writer makes: the data file and, for a two-file format, its index.
struct WrittenFiles {
  std::vector<uint8_t> data, index;
  // The data file is the base's as it is (WriterOptions::base): it need not
  // be written again.
  bool data_unchanged = false;
};

// How a writer writes.
struct WriterOptions {
  // What to keep of the library being written again (its version, frame
  // table, headers, palette), where known.
  Container keep;
  // Bits per pixel of frames that come without a stored mode of this
  // format: 16 (RGB565), 24 or 8 (the game palette); 0: 8 for a frame
  // indexed over a palette (FrameIn::indexed_over) whose every colour the
  // 8-bit mode holds exactly, so that nothing changes, else 16. WZL only.
  int new_mode = 16;
  // The library now under the name being written, of this format, when its
  // records are to stay where they are (two-file formats): the new data file
  // then begins with its data file byte for byte, new records after it, and
  // AddRecord of one of its frames keeps that record in its place. So,
  // beside the old index, the new data file still reads as before. Its
  // headers and palette are the ones kept. Null: a library of its own.
  const LibFile* base = nullptr;
  // About the bytes the data file will take (the library's it replaces),
  // reserved at once: 0 when not known.
  uint64_t size_hint = 0;
};

// Writes a library record by record. Encode may run on any thread (so that
// frames are compressed in parallel); Add and AddRecord take the records in
// index order.
class LibWriter {
 public:
  virtual ~LibWriter() = default;
  // The stored form of a frame's pixels, with what it changed of them; an
  // error for pixels the format cannot hold at all (a size past its fields).
  virtual base::Result<Encoded> Encode(const FrameIn& frame) const = 0;
  // The next record: the frame's sizes, offsets and storage with what
  // Encode made of it (empty for a record without pixels; its pixels are
  // not read again).
  virtual base::Status Add(const FrameIn& frame, const std::vector<uint8_t>& stored) = 0;
  // The next record: `frame` (a frame of a library of this format) as its
  // file stores it, byte for byte, but for its offsets when `offsets` is
  // given. An error for a frame of another format or one whose record
  // cannot be read.
  virtual base::Status AddRecord(const LibImage& frame,
                                 const std::optional<std::pair<int64_t, int64_t>>& offsets = std::nullopt) = 0;
  // Whether AddRecord of `frame` reads the same in the library being written
  // as where it comes from, whatever else the library holds.
  virtual bool CanKeep(const LibImage& frame) const = 0;
  // The whole files; an error when fewer records were added than announced.
  virtual base::Result<WrittenFiles> Finish() = 0;
};

// A choice a format's writer offers beside what every writer takes, as the
// command line gives it: `--OPTION VALUE`, VALUE one of `values`. It is the
// format's own (Crystal's version), so it is a part of its row and not a
// field of every write.
struct WriterChoice {
  std::string_view option;  // "crystal-version"
  std::string_view help;
  std::vector<std::string_view> values;  // "2", "3"
  // What a value (one of `values`) asks of a write.
  void (*apply)(std::string_view value, WriterOptions& options) = nullptr;
};

// How much of a data file a format's content test (Format::sniff) sees.
inline constexpr size_t kSniffBytes = 4096;

struct Format {
  std::string_view name;   // "wzl": in info and frames.json
  std::string_view title;  // "WZL": in messages
  // Extensions (lower case, with the dot) that make a data file this
  // format by its name alone, when no format recognises the content.
  std::vector<std::string_view> data_names;
  // The index file's extension of a two-file format; empty for one file.
  std::string_view index_ext;
  // The content test, or null for a format without a signature: it is
  // given the first kSniffBytes of the data file (all of a shorter one).
  Sniff (*sniff)(const base::ByteView& data) = nullptr;
  // Loads the library. Never raises (but for std::bad_alloc), never prints
  // but through options.reporter.
  Outcome<std::unique_ptr<LibFile>> (*open)(Files& files, const OpenOptions& options) = nullptr;
  // spritedump's reading: the extensions (lower case; data and index
  // names) it opens with this format, and whether it opens every other name
  // so. Formats spritedump does not read have neither.
  std::vector<std::string_view> spritedump_names;
  bool spritedump_default = false;
  // A writer of `frames` records, for a format that can be written; null
  // for one that cannot (yet).
  std::unique_ptr<LibWriter> (*writer)(size_t frames, const WriterOptions& options) = nullptr;
  // The choices its writer offers (WriterChoice); none for most.
  std::vector<WriterChoice> writer_choices;

  bool TwoFiles() const { return !index_ext.empty(); }
};

using FormatTable = std::span<const Format>;

}  // namespace library
