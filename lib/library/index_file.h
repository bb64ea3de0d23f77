// The index file of the two-file formats (.wzx beside .wzl, .wix beside
// .wil), read and written here alone:
//
//   0    44 bytes   a header of no fixed content (kept as it is)
//   44   i32        N, the number of entries
//   48   N x i32    each frame's record position in the data file; 0: no frame
//
// The one check of N against what the file holds is made here; each reading
// words what it finds its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "library/format.h"

namespace library {

inline constexpr size_t kIndexHeaderBytes = 44;
inline constexpr size_t kIndexEntriesAt = 48;

struct IndexFile {
  base::ByteView header;           // the 44 header bytes
  int32_t count = 0;               // N as stored
  std::vector<int32_t> positions;  // the entries; none for a negative N
};

// What is wrong with an index file, with the numbers a message needs.
struct IndexFault {
  bool short_header = false;  // fewer than 48 bytes: `size` of them
  size_t size = 0;            // the file's size
  int32_t count = 0;          // N as stored (when the header is whole)
  int64_t room = 0;           // entries the file holds after the header
};

// Checks an index file without reading its entries: a header cut short, or
// an N the file cannot hold. A negative N is a fault too (a tolerant
// reading refuses it); NegativeMeansNone lets spritedump's reading take it as no
// entries, as it always did.
enum class Negative { kFault, kMeansNone };
std::optional<IndexFault> CheckIndex(const base::ByteView& bytes, Negative negative);

// Reads the entries of an index file that passed CheckIndex (with the same
// `negative`).
IndexFile ReadIndex(const base::ByteView& bytes);

// The file for `positions`, with `header` (44 bytes; zeros where shorter).
std::vector<uint8_t> WriteIndex(const base::ByteView& header, const std::vector<int32_t>& positions);

// The files of a two-file library whose data file keeps the count at byte
// 44 too (WZL, WIL): that count set to `frames`, or kept where a base's
// data file (`base_size` its size) counts more, so that its old index
// still reads beside the data; and the index of `positions` with
// `index_header`. The data file is unchanged when it is the base's as it was.
WrittenFiles FinishPair(std::vector<uint8_t> data, std::optional<size_t> base_size, size_t frames,
                        const std::vector<uint8_t>& index_header, const std::vector<int32_t>& positions);

}  // namespace library
