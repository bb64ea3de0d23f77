// Writing Crystal libraries: version 2, the form every reader of the game
// takes. Records are laid out back to back after the index, each with its
// pixels as one gzip member of B, G, R, A bytes, as the reader expects.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace crystal {

// The 17 bytes that open an image record.
struct RecordHeader {
  uint16_t width = 0, height = 0;
  int16_t offset_x = 0, offset_y = 0, shadow_x = 0, shadow_y = 0;
  uint8_t shadow = 0;
  uint32_t length = 0;  // of the data that follow
};
void AppendRecordHeader(std::vector<uint8_t>& out, const RecordHeader& h);

// Pixel data as stored: one gzip member (level 6) of `n` bytes of B, G, R, A.
std::vector<uint8_t> CompressPixels(const uint8_t* bgra, size_t n);

class LibV2Writer {
 public:
  // A library of `total` records, to be added in index order.
  explicit LibV2Writer(uint32_t total);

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

  // The whole file; an error when fewer than `total` records were added.
  base::Result<std::vector<uint8_t>> Finish();

 private:
  uint32_t total_;
  uint32_t added_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace crystal
