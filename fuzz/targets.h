// The fuzz targets as plain functions, so that the libFuzzer entry points
// and the test that replays inputs which once failed run the same code.
// Each takes any bytes, turns them into a library and works it the way the
// program would; a fatal condition (the program's refusal of a bad file)
// counts as a normal end. Anything else (a crash, a sanitizer report, an
// escaping exception, a hang, memory past the fuzzer's limit) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// A Crystal library: load, then decode every frame (paletted and RGBA).
int Crystal(const uint8_t* data, size_t size);

// A WZL pair: the first two bytes (little-endian) give the index file's
// length, the index follows, the data file is the rest. Load, then decode
// every frame.
int Wzl(const uint8_t* data, size_t size);

// The same pair read as loaders of game-client folders read it (each frame
// in the profile its bytes call for): load, then decode every frame.
int WzlClient(const uint8_t* data, size_t size);

// A WIL pair, split like a WZL pair: load, then decode every frame.
int Wil(const uint8_t* data, size_t size);

// Any format of the table: the first byte's low 7 bits choose the row (as
// an index into the table, wrapping), its top bit spritedump's reading
// instead of the client one; the library follows as above (two-file formats
// split like a WZL pair). A format added to the table is fuzzed here.
int Formats(const uint8_t* data, size_t size);
// An export: the first byte chooses the reader (bit 0: WZL), the formats
// (bits 1-2: PNG, BMP, JPEG, all three), the common canvas (bit 3) and the
// GIF (bit 4); the next 8 bytes are the range's first index and the 4 after
// them its length (little-endian; 0 means to the end). The library follows,
// as for the targets above.
int Export(const uint8_t* data, size_t size);

// What spritekit makes of a library: the first byte chooses the format (an
// index into the table, wrapping: 0 Crystal, 1 WZL, 2 WIL), read as
// game-client folders hold it; the library follows as for the targets above. Every frame
// with pixels is decoded in true colour, the frames are trimmed, shared and
// packed onto sheet pages, and each page is written as PNG with its JSON.
int Sheet(const uint8_t* data, size_t size);

// A PNG file as `spritekit pack` reads one back. A picture it accepts must
// come back unchanged through our RGBA writer and the reader again; a
// difference is a finding.
int PngRead(const uint8_t* data, size_t size);

// An export folder as `spritekit pack` reads it, from memory: frames.json up
// to the first NUL byte, then placements files separated by NUL bytes
// (Placements/00000.txt, 00001.txt, ...), and a PNG name for every index
// below 64. What it lists must stay bounded by what the input holds.
int ExportFolder(const uint8_t* data, size_t size);
// The actions of a version-3 Crystal library's frame table as `sheet` and
// `anim --action` resolve them: never more frames than the library has,
// eight times over.
int Actions(const uint8_t* data, size_t size);
// `spritekit convert` of a library into every format spritekit writes, in
// memory: the first byte's bits 0-1 choose the source's row (an index into
// the table, wrapping), bits 2-3 --mode (16, 24, 8, 16) and bit 4 --exact;
// the library follows as for Formats. What the conversion writes must open
// through the table with as many frames, each with pixels where the source
// has them and at the same size and offsets, and differ from the source in
// no more pixels than the conversion said it changed (and, written into
// its own format, keep the source's container); else it must refuse.
int Convert(const uint8_t* data, size_t size);

// `spritekit edit` of a library, in memory. The first byte chooses the
// edit (modulo 6: replace, append, insert, delete, set-offset, from); the
// second the library's row (bits 0-1), --mode (bits 2-3), --exact (bit 4),
// --offset or --at given (bit 5) and the row of --from's library (bits
// 6-7); then a frame N, a count K (append: 1 + K % 2 pictures; insert:
// --count; delete and from: the range N to N+K, 255 meaning to the end) and
// X, Y (two little-endian int32: the offsets, or --at X % 1024); then the
// library's length (4 bytes), the library (as for Formats) and the rest:
// the PNG, or --from's library. The edit is refused, or what it writes
// opens with a frame at each index it planned and the container planned:
// the frames it keeps as they were, the new ones as given (but for what it
// said it changed), and, for a pair, the new data file beside the old index
// still reading as before.
int Edit(const uint8_t* data, size_t size);

// A map file of any layout of the table: read, then described as
// `spritekit map info` describes it (its document and its text). What it
// reads must stay within the grid its header gives and the cells the bytes
// hold.
int Map(const uint8_t* data, size_t size);

// Input layouts for seeds.
// A pair (WZL or WIL) as one input: index, then data file.
std::vector<uint8_t> WzlInput(const std::vector<uint8_t>& wzx, const std::vector<uint8_t>& wzl);
std::vector<uint8_t> SheetInput(uint8_t reader, const std::vector<uint8_t>& library);
// An input of Edit: the header's bytes as above, the library and the rest.
std::vector<uint8_t> EditInput(uint8_t edit, uint8_t flags, uint8_t n, uint8_t k, int32_t x, int32_t y,
                               const std::vector<uint8_t>& library, const std::vector<uint8_t>& rest);
std::vector<uint8_t> ExportInput(uint8_t options, int64_t offset, uint32_t count,
                                 const std::vector<uint8_t>& library);

}  // namespace fuzz
