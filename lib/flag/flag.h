// Go-style command-line options: typed options with defaults, one- or
// two-dash syntax, a replaceable usage function and a generated listing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace flag {

enum class ParseStatus {
  kOk,
  kHelp,   // -h / -help asked for (and not defined): the usage function has run
  kError,  // the message and "\n" are on standard error, then the usage function ran
};

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  std::string message;  // the error text without its line break; empty otherwise
  bool ok() const { return status == ParseStatus::kOk; }
  bool help() const { return status == ParseStatus::kHelp; }
  bool error() const { return status == ParseStatus::kError; }
};

class FlagSet {
 public:
  // The name only appears in the default usage heading.
  explicit FlagSet(std::string name = "");
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Define an option set to its default; the returned pointer stays valid for
  // the life of the set. Defining a name twice raises base::Fatal.
  std::string* String(std::string name, std::string def, std::string usage);
  int64_t* Int64(std::string name, int64_t def, std::string usage);
  bool* Bool(std::string name, bool def, std::string usage);

  // Replaces the function called for -h/-help and after every parse error.
  void SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }
  void Usage() const;

  // Parses options from args (program name excluded). Options only change
  // when they appear; the positional arguments are replaced at every call.
  ParseResult Parse(const std::vector<std::string>& args);
  // Positional arguments left by the last Parse.
  const std::vector<std::string>& Args() const { return args_; }

  // The option listing, options in ascending byte order of their names.
  std::string DefaultsText() const;
  // Writes DefaultsText() to standard error.
  void PrintDefaults() const;

 private:
  enum class Kind { kString, kInt64, kBool };
  struct Option {
    std::string name;
    std::string usage;
    Kind kind;
    std::string defText;  // the default as Go's Value.String() would print it
    std::string s;
    int64_t i = 0;
    bool b = false;
  };

  Option& define(std::string name, Kind kind, std::string usage);
  // One argument; true when an option was consumed and parsing goes on.
  bool parseOne(ParseResult& result);
  ParseResult fail(std::string message) const;

  std::string name_;
  std::vector<std::unique_ptr<Option>> options_;  // definition order
  std::map<std::string, Option*, std::less<>> formal_;  // byte order of names
  std::function<void()> usage_;
  std::vector<std::string> args_;
};

}  // namespace flag
