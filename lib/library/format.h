// A format as the programs see it: one row of a table (lib/formats has the
// table of every format the programs read). A row names the format, the
// extensions it goes by, how its content is recognised, how it is opened,
// and, where there is one, how it is written. Opening by name (open.h)
// works over any table, so a format is added by adding a row.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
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
// for a record without pixels), with its drawing offsets.
struct FrameIn {
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  const uint8_t* rgba = nullptr;
};

// The files a writer makes: the data file and, for a two-file format, its index.
struct WrittenFiles {
  std::vector<uint8_t> data, index;
};

// Writes a library record by record. Encode may run on any thread (so that
// frames are compressed in parallel); Add takes the records in index order.
class LibWriter {
 public:
  virtual ~LibWriter() = default;
  // The stored form of a frame's pixels; an error for pixels the format
  // cannot hold.
  virtual base::Result<std::vector<uint8_t>> Encode(const FrameIn& frame) const = 0;
  // The next record: the frame's sizes and offsets with what Encode made
  // of it (empty for a record without pixels).
  virtual base::Status Add(const FrameIn& frame, const std::vector<uint8_t>& stored) = 0;
  // The whole files; an error when fewer records were added than announced.
  virtual base::Result<WrittenFiles> Finish() = 0;
};

struct Format {
  std::string_view name;   // "wzl": in info and frames.json
  std::string_view title;  // "WZL": in messages
  // Extensions (lower case, with the dot) that make a data file this
  // format by its name alone, when no format recognises the content.
  std::vector<std::string_view> data_names;
  // The index file's extension of a two-file format; empty for one file.
  std::string_view index_ext;
  // The content test, or null for a format without a signature.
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
  std::unique_ptr<LibWriter> (*writer)(size_t frames) = nullptr;

  bool TwoFiles() const { return !index_ext.empty(); }
};

using FormatTable = std::span<const Format>;

}  // namespace library
