#include "flag/flag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/fatal.h"

namespace flag {
namespace {

// Sends file descriptor 2 to a temporary file while alive; Take() returns what
// was written so far.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    saved_ = dup(2);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    Restore();
    std::fclose(file_);
  }
  std::string Take() {
    Restore();
    std::string text;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

TEST(FlagSetHelp, DefinedHelpIsAnOrdinaryOption) {
  FlagSet fs;
  bool* h = fs.Bool("h", false, "help");
  int calls = 0;
  fs.SetUsage([&calls] { ++calls; });
  ParseResult r = fs.Parse({"-h", "x"});
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(*h);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fs.Args(), std::vector<std::string>{"x"});
}

TEST(FlagSetListing, GoLayoutRules) {
  FlagSet fs;
  fs.Bool("v", false, "one-letter switch");
  fs.Bool("on", true, "defaults to true");
  fs.Int64("n", -7, "one-letter int");
  fs.String("q", "a\"b\n", "multi\nline");
  fs.String("dir", "", "a `path` to use");
  fs.Int64("z", 0, "only one ` back quote");
  fs.String("B", "x", "upper case sorts first");
  EXPECT_EQ(fs.DefaultsText(),
            "  -B string\n"
            "    \tupper case sorts first (default \"x\")\n"
            "  -dir path\n"
            "    \ta path to use\n"
            "  -n int\n"
            "    \tone-letter int (default -7)\n"
            "  -on\n"
            "    \tdefaults to true (default true)\n"
            "  -q string\n"
            "    \tmulti\n"
            "    \tline (default \"a\\\"b\\n\")\n"
            "  -v\tone-letter switch\n"
            "  -z int\n"
            "    \tonly one ` back quote\n");
}

TEST(FlagSetListing, DefaultUsageHeading) {
  FlagSet fs;
  fs.Int64("count", 0, "frames");
  StderrCapture cap;
  ParseResult r = fs.Parse({"-x"});
  EXPECT_TRUE(r.error());
  EXPECT_EQ(cap.Take(),
            "flag provided but not defined: -x\n"
            "Usage:\n"
            "  -count int\n"
            "    \tframes\n");
}

TEST(FlagSetDefine, RedefinitionIsFatal) {
  FlagSet fs;
  fs.String("output", "a", "");
  EXPECT_THROW(fs.Int64("output", 0, ""), base::Fatal);
}

}  // namespace
}  // namespace flag
