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
// Input layouts for seeds.
// A pair (WZL or WIL) as one input: index, then data file.
std::vector<uint8_t> WzlInput(const std::vector<uint8_t>& wzx, const std::vector<uint8_t>& wzl);
std::vector<uint8_t> SheetInput(uint8_t reader, const std::vector<uint8_t>& library);
std::vector<uint8_t> ExportInput(uint8_t options, int64_t offset, uint32_t count,
                                 const std::vector<uint8_t>& library);

}  // namespace fuzz
