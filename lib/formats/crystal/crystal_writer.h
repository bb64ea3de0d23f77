// Writing Crystal libraries, versions 2 and 3. Records are laid out back to
// back after the index in index order (the reader requires positions that
// never go back), each with its pixels as one gzip member of B, G, R, A
// bytes, as the reader expects; version 3 ends with its frame table, right
// after the last record, where the reader looks for it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "library/library.h"

namespace crystal {

class MImage;

// The 17 bytes that open an image record.
struct RecordHeader {
  uint16_t width = 0, height = 0;
  int16_t offset_x = 0, offset_y = 0, shadow_x = 0, shadow_y = 0;
  uint8_t shadow = 0;
  uint32_t length = 0;  // of the data that follow
};
void AppendRecordHeader(std::vector<uint8_t>& out, const RecordHeader& h);

// A record as the file holds it, from what the reader made of it: the same
// bytes (header, data, mask record), with other offsets when given.
void AppendRecord(std::vector<uint8_t>& out, const MImage& image,
                  const std::optional<std::pair<int16_t, int16_t>>& offsets = std::nullopt);

// Pixel data as stored: one gzip member (level 6) of `n` bytes of B, G, R, A.
std::vector<uint8_t> CompressPixels(const uint8_t* bgra, size_t n);

class LibFileWriter {
 public:
  // A library of `total` records, to be added in index order; version 3
  // carries `frame_table` (none: an empty one).
  LibFileWriter(uint32_t total, uint32_t version,
                std::optional<std::vector<library::Action>> frame_table = std::nullopt);

  // Adds the next record from its pixels (width * height * 4 bytes of B, G,
  // R, A, straight alpha). A width or height of 0 is an empty record
  // without data. Sizes or offsets the record cannot hold, and records
  // beyond `total`, are errors.
  base::Status Add(int64_t width, int64_t height, int64_t offset_x, int64_t offset_y,
                   const uint8_t* bgra);
  // The same with the data already compressed by CompressPixels (so that
  // callers can compress frames in parallel).
  base::Status AddStored(int64_t width, int64_t height, int64_t offset_x, int64_t offset_y,
                         const std::vector<uint8_t>& stored);
  // The next record as AppendRecord makes it.
  base::Status AddRecord(const MImage& image, const std::optional<std::pair<int16_t, int16_t>>& offsets);

  // The whole file; an error when fewer than `total` records were added.
  base::Result<std::vector<uint8_t>> Finish();
  // Room for a file of about `bytes`, so that adding records copies nothing.
  void Reserve(uint64_t bytes) { out_.reserve(static_cast<size_t>(bytes)); }

 private:
  base::Status Next(size_t bytes);
  uint32_t total_, version_;
  uint32_t added_ = 0;
  size_t index_at_;
  std::optional<std::vector<library::Action>> frame_table_;
  std::vector<uint8_t> out_;
};

// Version 2, the form every reader of the game takes.
class LibV2Writer final : public LibFileWriter {
 public:
  explicit LibV2Writer(uint32_t total) : LibFileWriter(total, 2) {}
};

}  // namespace crystal
