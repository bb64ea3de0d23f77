// Opening a library by name through a table of formats.
//
// The client reading (spritekit), Open:
//   - an index name (the index extension of a two-file format, any case)
//     stands for its pair: its data partner is found and recognised as below,
//     among the two-file formats;
//   - by content where a format can tell (its Sniff), in table order;
//   - else by extension (Format::data_names, any case);
//   - the partner file of a pair is found whatever the case of its
//     extension: the data name with the last letter of its extension made
//     'x' (.wzl -> .wzx, .wil -> .wix), or the format's index extension for
//     a data file of another name.
//   Never prints and never raises: every failure is a value whose text
//   begins with the name the caller gave or the file concerned.
//
// spritedump's reading, OpenSpritedump: the format by extension alone
// (Format::spritedump_names, else the spritedump_default format); the
// partner name from the last letter (l <-> x, in its case); files read in
// the order the format asks for them, a file-system error printed through
// the reporter on its own line of standard output (and marked reported).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "library/format.h"

namespace library {

struct Opened {
  const Format* format = nullptr;
  std::string path;        // the data file as found on disk
  std::string index_path;  // its index partner as found on disk; empty for a one-file format
  std::unique_ptr<LibFile> lib;
};

Outcome<Opened> Open(const std::string& path, FormatTable formats);

Outcome<Opened> OpenSpritedump(const std::string& path, FormatTable formats, Reporter& reporter);

// Opens `format` from named files (the index empty for a one-file format),
// read as `reading` reads them.
Outcome<Opened> OpenFiles(const Format& format, const std::string& data_path,
                          const std::string& index_path, Reading reading, Reporter& reporter);

// spritedump's rules for names: the extension is the text from the last dot
// after the last separator ('/' or '\\'), or nothing; the two files of a
// pair differ in the last letter alone, l <-> x in its case (the index
// first, the data file second; nothing for a name ending otherwise).
std::string_view ExtensionOf(std::string_view path);
std::optional<std::pair<std::string, std::string>> PartnerNames(const std::string& path);

// True for names whose extension (any case) some format of the table opens
// a data file by (for scanning folders).
bool IsLibraryName(const std::string& path, FormatTable formats);

// Writing by name: the format a library named `path` is written in, the
// format of the table with a writer whose first data name is the name's
// extension (any case: .lib, .wzl, .wil); null for any other name.
const Format* WriterFor(const std::string& path, FormatTable formats);
// The index file that goes with the data file `data_path` of a two-file
// `format` being written: an existing partner of the pair in any case (so
// that a pair is written over, not doubled), else the data name with the
// last letter of its extension made 'x' in its case (Mon2.WIL -> Mon2.WIX),
// or the format's index extension for a data file of another name.
std::string IndexPathFor(const Format& format, const std::string& data_path, FormatTable formats);

// "not Crystal, WZL or WIL": the table's titles, for messages.
std::string NoneOf(FormatTable formats);

}  // namespace library
