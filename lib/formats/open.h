// Opening any library the programs read, by name: Crystal (.lib), WZL
// (.wzl + .wzx) and WIL (.wil + .wix), the partner file of a pair found
// whatever the case of its extension.
//
// How a file is recognised:
//   - an index name (.wzx, .wix, any case) stands for its pair: the data
//     partner is found and recognised as below;
//   - by content where it can tell: "#ILIB" at the start, or the palette
//     header (256 colours, 1024 bytes at 48 and 52), is WIL; a first 32-bit
//     word of 2 or 3 is a Crystal library of that version;
//   - else by extension: .wzl and .wil are WZL (spritedump reads .wil names
//     with the WZL layout too), anything else with a .lib extension Crystal.
//
// The concrete types behind `lib` are public for tools that show details:
// crystal::LibV2 / LibV3 (MImage: Shadow, MaskRecord; LibV3::Frames),
// wzl::WzlLib (WzlImage: ColorMode, RawDataSize, RawData, profile) and
// wil::WilLib (WilImage).
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "library/library.h"

namespace formats {

enum class Format { kCrystal, kWzl, kWil };

struct Library {
  Format format;
  std::string kind;        // shown to users: "Crystal v2", "Crystal v3", "WZL", "WZL (client)", "WIL"
  std::string path;        // the data file (.lib/.wzl/.wil) as found on disk
  std::string index_path;  // its index partner as found on disk (.wzx/.wix, any case); empty for Crystal
  std::unique_ptr<library::LibFile> lib;  // owns the file bytes
};

// Reads the file(s) whole and loads the library. Never prints and never
// raises: every failure is an error value whose text begins with the name
// the caller gave ("Hair.wil: index file Hair.wix not found (also tried any
// case of .wix)", a file-system error, an unknown format, a truncated
// header, a damaged container).
base::Result<Library> OpenLibrary(const std::string& path);

// True for names whose extension (any case) is a library's data file:
// .lib, .wzl, .wil (for scanning folders).
bool IsLibraryName(const std::string& path);

}  // namespace formats
