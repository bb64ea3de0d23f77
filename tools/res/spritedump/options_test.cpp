// The option parser through the program's own option table: syntax, error
// messages, help names, persistence and the listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "cli.h"
#include "flag/flag.h"
#include "listing_text.h"

namespace spritedump {
namespace {

using flag::FlagSet;
using flag::ParseResult;
using flag::ParseStatus;

// What the calling thread writes to standard error while alive.
class StderrCapture {
 public:
  std::string Take() {
    std::string text;
    for (const auto& [fd, piece] : capture_.Take()) {
      EXPECT_EQ(fd, 2) << piece;
      text += piece;
    }
    return text;
  }

 private:
  base::ConsoleCapture capture_;
};

class FlagSetTest : public ::testing::Test {
 protected:
  FlagSetTest() : opts(DefineOptions(fs)) {
    fs.SetUsage([this] {
      ++usageCalls;
      base::Err("USAGE\n");
    });
  }
  // Parses args with standard error captured into err.
  ParseResult Run(const std::vector<std::string>& args) {
    StderrCapture cap;
    ParseResult r = fs.Parse(args);
    err = cap.Take();
    return r;
  }
  FlagSet fs;
  Options opts;
  int usageCalls = 0;
  std::string err;
};

using Args = std::vector<std::string>;

struct SyntaxCase {
  Args args;
  Args positional;
  int64_t count;
  std::string output;
  bool version;
};

TEST_F(FlagSetTest, AcceptedSyntax) {
  const SyntaxCase cases[] = {
      {{}, {}, 0, "output", false},
      {{"-count=8"}, {}, 8, "output", false},
      {{"--count=8"}, {}, 8, "output", false},
      {{"-count", "8"}, {}, 8, "output", false},
      {{"--count", "8", "a.lib"}, {"a.lib"}, 8, "output", false},
      {{"-count=1", "-count=2"}, {}, 2, "output", false},
      {{"-count", "-3"}, {}, -3, "output", false},
      {{"-count=0x10"}, {}, 16, "output", false},
      {{"-count=010"}, {}, 8, "output", false},
      {{"-count=1_000"}, {}, 1000, "output", false},
      // "--" is dropped and ends the options; only the first one.
      {{"--", "-count=8"}, {"-count=8"}, 0, "output", false},
      {{"-count=1", "--", "--", "x"}, {"--", "x"}, 1, "output", false},
      // "-" alone, an empty argument or any non-option stops processing.
      {{"-", "-count=8"}, {"-", "-count=8"}, 0, "output", false},
      {{"", "-count=8"}, {"", "-count=8"}, 0, "output", false},
      {{"a.lib", "-count=8"}, {"a.lib", "-count=8"}, 0, "output", false},
      {{"-count=4", "a.lib", "b.lib"}, {"a.lib", "b.lib"}, 4, "output", false},
      // A text value is the next argument even when it looks like an option.
      {{"-output", "-count"}, {}, 0, "-count", false},
      {{"-output", "--"}, {}, 0, "--", false},
      {{"-output="}, {}, 0, "", false},
      {{"--output=a=b"}, {}, 0, "a=b", false},
      {{"-output", "帧序列", "x"}, {"x"}, 0, "帧序列", false},
      // The switch takes no separate argument.
      {{"-version"}, {}, 0, "output", true},
      {{"--version"}, {}, 0, "output", true},
      {{"-version", "false"}, {"false"}, 0, "output", true},
      {{"-version=T"}, {}, 0, "output", true},
      {{"-version=1"}, {}, 0, "output", true},
      {{"-version", "-version=false"}, {}, 0, "output", false},
      {{"-version", "--version=F"}, {}, 0, "output", false},
  };
  for (const SyntaxCase& c : cases) {
    FlagSet set;
    Options o = DefineOptions(set);
    int calls = 0;
    set.SetUsage([&calls] { ++calls; });
    StderrCapture cap;
    ParseResult r = set.Parse(c.args);
    std::string text = cap.Take();
    std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, ParseStatus::kOk) << label;
    EXPECT_EQ(r.message, "") << label;
    EXPECT_EQ(text, "") << label;
    EXPECT_EQ(calls, 0) << label;
    EXPECT_EQ(set.Args(), c.positional) << label;
    EXPECT_EQ(*o.count, c.count) << label;
    EXPECT_EQ(*o.output, c.output) << label;
    EXPECT_EQ(*o.version, c.version) << label;
  }
}

struct ErrorCase {
  Args args;
  std::string message;
};

TEST_F(FlagSetTest, ErrorMessagesThenUsage) {
  const ErrorCase cases[] = {
      {{"-nosuch"}, "flag provided but not defined: -nosuch"},
      {{"--nosuch=1", "a.lib"}, "flag provided but not defined: -nosuch"},
      {{"-Count=1"}, "flag provided but not defined: -Count"},
      {{"-count"}, "flag needs an argument: -count"},
      {{"--gif"}, "flag needs an argument: -gif"},
      {{"-output=x", "-naming"}, "flag needs an argument: -naming"},
      {{"-count=abc"}, "invalid value \"abc\" for flag -count: parse error"},
      {{"--offset", "1_"}, "invalid value \"1_\" for flag -offset: parse error"},
      {{"-count="}, "invalid value \"\" for flag -count: parse error"},
      {{"-count=8=9"}, "invalid value \"8=9\" for flag -count: parse error"},
      {{"-count=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -count: value out of range"},
      {{"-gifrate=-0x8000000000000001"},
       "invalid value \"-0x8000000000000001\" for flag -gifrate: value out of range"},
      {{"-count=a\tb\"\\\x01"},
       "invalid value \"a\\tb\\\"\\\\\\x01\" for flag -count: parse error"},
      {{"-count=\xff"}, "invalid value \"\\xff\" for flag -count: parse error"},
      {{"--version=x"}, "invalid boolean value \"x\" for -version: parse error"},
      {{"-version="}, "invalid boolean value \"\" for -version: parse error"},
      {{"-version=yes"}, "invalid boolean value \"yes\" for -version: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
  };
  for (const ErrorCase& c : cases) {
    usageCalls = 0;
    ParseResult r = Run(c.args);
    EXPECT_EQ(r.status, ParseStatus::kError) << c.message;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(err, c.message + "\nUSAGE\n");
    EXPECT_EQ(usageCalls, 1) << c.message;
  }
}

TEST_F(FlagSetTest, ErrorStopsParsing) {
  ParseResult r = Run({"-offset=2", "-nosuch", "-count=5", "a.lib"});
  EXPECT_TRUE(r.error());
  EXPECT_EQ(*opts.offset, 2);
  EXPECT_EQ(*opts.count, 0);
}

TEST_F(FlagSetTest, HelpNamesCallUsage) {
  for (const Args& args : {Args{"-h"}, Args{"--h"}, Args{"-help"}, Args{"--help"},
                           Args{"-help=1"}, Args{"-count=3", "-h", "-nosuch"}}) {
    usageCalls = 0;
    ParseResult r = Run(args);
    EXPECT_EQ(r.status, ParseStatus::kHelp) << args[0];
    EXPECT_TRUE(r.help());
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(err, "USAGE\n") << args[0];
    EXPECT_EQ(usageCalls, 1) << args[0];
  }
}

TEST_F(FlagSetTest, ValuesPersistAcrossParsesPositionalsDoNot) {
  ASSERT_TRUE(Run({"-offset=5", "--output", "out", "a.lib"}).ok());
  EXPECT_EQ(fs.Args(), Args{"a.lib"});
  ASSERT_TRUE(Run({"-count=3", "b.lib", "c.lib"}).ok());
  EXPECT_EQ(*opts.offset, 5);
  EXPECT_EQ(*opts.output, "out");
  EXPECT_EQ(*opts.count, 3);
  EXPECT_EQ(fs.Args(), (Args{"b.lib", "c.lib"}));
  ASSERT_TRUE(Run({"-version"}).ok());
  EXPECT_TRUE(fs.Args().empty());
  ASSERT_TRUE(Run({"x.lib"}).ok());
  EXPECT_TRUE(*opts.version);
  EXPECT_EQ(*opts.offset, 5);
  EXPECT_EQ(*opts.format, "png");
  EXPECT_EQ(*opts.gifrate, 100);
}

TEST_F(FlagSetTest, ProgramListing) {
  EXPECT_EQ(fs.DefaultsText(), expected::kListing);
  StderrCapture cap;
  fs.PrintDefaults();
  EXPECT_EQ(cap.Take(), expected::kListing);
}

}  // namespace
}  // namespace spritedump
