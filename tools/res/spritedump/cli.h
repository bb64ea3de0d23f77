// The program's entry: marker files, options, usage and version texts,
// batch test mode, the choice of reader, and the top-level handling of
// failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flag {
class FlagSet;
}

namespace spritedump {

// The program's options, defined in their order with their defaults and
// help texts; the pointers stay valid as long as the set.
struct Options {
  std::string* output;
  std::string* framesize;
  std::string* format;
  int64_t* offset;
  int64_t* count;
  int64_t* gifrate;
  std::string* naming;
  std::string* gif;
  bool* version;
};
Options DefineOptions(flag::FlagSet& flags);

// Exit statuses: 0 success (also -h/-help and usage for no arguments), 1 a
// step failed, 2 an option error or a fatal condition in debug mode.
int Run(const std::vector<std::string>& args);

// Build information recorded at build time; any item may be missing.
struct BuildInfo {
  std::optional<std::string> revision;
  std::optional<std::string> modified;
  std::optional<std::string> time;  // RFC 3339
};
BuildInfo CompiledBuildInfo();
// "<revision>[ (dirty)] <YYYY-MM-DD hh:mm:ss in local time>\n".
std::string VersionLine(const BuildInfo& info);

// The introduction printed before the option listing: 18 lines, the last
// "【参数】", each with its line break, and nothing after them.
extern const char kIntroduction[];

}  // namespace spritedump
