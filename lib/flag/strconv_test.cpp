#include "flag/strconv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace flag {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct IntCase {
  const char* in;
  int64_t value;
  NumError err;
};

TEST(ParseIntTest, AutomaticBaseSignsUnderscoresAndErrors) {
  const IntCase cases[] = {
      // Prefixes.
      {"0", 0, NumError::kNone},
      {"-0", 0, NumError::kNone},
      {"00", 0, NumError::kNone},
      {"10", 10, NumError::kNone},
      {"+5", 5, NumError::kNone},
      {"-5", -5, NumError::kNone},
      {"0x10", 16, NumError::kNone},
      {"0X1f", 31, NumError::kNone},
      {"-0xA", -10, NumError::kNone},
      {"010", 8, NumError::kNone},
      {"0o17", 15, NumError::kNone},
      {"0O17", 15, NumError::kNone},
      {"0b101", 5, NumError::kNone},
      {"0B101", 5, NumError::kNone},
      // Limits.
      {"9223372036854775807", kMax, NumError::kNone},
      {"-9223372036854775808", kMin, NumError::kNone},
      {"-0x8000000000000000", kMin, NumError::kNone},
      {"9223372036854775808", kMax, NumError::kRange},
      {"-9223372036854775809", kMin, NumError::kRange},
      {"0xffffffffffffffff", kMax, NumError::kRange},   // fits unsigned only
      {"0x10000000000000000", kMax, NumError::kRange},  // overflows unsigned
      {"18446744073709551616", kMax, NumError::kRange},
      // Overflow is reported before the rest of the text is looked at.
      {"99999999999999999999x", kMax, NumError::kRange},
      {"-99999999999999999999x", kMin, NumError::kRange},
      {"1__99999999999999999999", kMax, NumError::kRange},
      {"x99999999999999999999", 0, NumError::kSyntax},
      // Underscores: only between digits or after a base prefix.
      {"1_000", 1000, NumError::kNone},
      {"1_2_3", 123, NumError::kNone},
      {"0_1", 1, NumError::kNone},
      {"07_7", 63, NumError::kNone},
      {"0x_1", 1, NumError::kNone},
      {"-0x_1", -1, NumError::kNone},
      {"0b_1_0", 2, NumError::kNone},
      {"1__0", 0, NumError::kSyntax},
      {"_1", 0, NumError::kSyntax},
      {"1_", 0, NumError::kSyntax},
      {"0_", 0, NumError::kSyntax},
      {"0x_", 0, NumError::kSyntax},
      {"-_1", 0, NumError::kSyntax},
      {"1_000_", 0, NumError::kSyntax},
      // Syntax errors.
      {"", 0, NumError::kSyntax},
      {"+", 0, NumError::kSyntax},
      {"-", 0, NumError::kSyntax},
      {"+-1", 0, NumError::kSyntax},
      {"--1", 0, NumError::kSyntax},
      {"0x", 0, NumError::kSyntax},
      {"0b", 0, NumError::kSyntax},
      {"0o", 0, NumError::kSyntax},
      {"abc", 0, NumError::kSyntax},
      {"08", 0, NumError::kSyntax},
      {"0o8", 0, NumError::kSyntax},
      {"0b2", 0, NumError::kSyntax},
      {"0xg", 0, NumError::kSyntax},
      {"1e3", 0, NumError::kSyntax},
      {" 1", 0, NumError::kSyntax},
      {"1 ", 0, NumError::kSyntax},
      {"1.0", 0, NumError::kSyntax},
      {"\xef\xbc\x91", 0, NumError::kSyntax},  // full-width digit one
  };
  for (const IntCase& c : cases) {
    IntResult r = ParseInt(c.in);
    EXPECT_EQ(r.err, c.err) << '"' << c.in << '"';
    EXPECT_EQ(r.value, c.value) << '"' << c.in << '"';
    EXPECT_EQ(r.ok(), c.err == NumError::kNone) << '"' << c.in << '"';
  }
}

TEST(ParseIntTest, ReasonTexts) {
  EXPECT_STREQ(ParseInt("12").reason(), "");
  EXPECT_STREQ(ParseInt("1_").reason(), "parse error");
  EXPECT_STREQ(ParseInt("9223372036854775808").reason(), "value out of range");
}

TEST(ParseBoolTest, TruthWords) {
  for (const char* s : {"1", "t", "T", "TRUE", "true", "True"}) {
    BoolResult r = ParseBool(s);
    EXPECT_TRUE(r.ok()) << s;
    EXPECT_TRUE(r.value) << s;
  }
  for (const char* s : {"0", "f", "F", "FALSE", "false", "False"}) {
    BoolResult r = ParseBool(s);
    EXPECT_TRUE(r.ok()) << s;
    EXPECT_FALSE(r.value) << s;
  }
  for (const char* s : {"", "tRUE", "yes", "2", "true ", " 1", "on", "fALSE", "01"}) {
    BoolResult r = ParseBool(s);
    EXPECT_FALSE(r.ok()) << '"' << s << '"';
    EXPECT_FALSE(r.value) << '"' << s << '"';
  }
}

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"hello world", R"("hello world")"},
      {"中文文本", "\"中文文本\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\x00", 1), R"("\x00")"},
      {"\x01", R"("\x01")"},
      {"\x1f", R"("\x1f")"},
      {"\x7f", R"("\x7f")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"a\tb\nc", R"("a\tb\nc")"},
      // Invalid UTF-8: each bad byte on its own.
      {"\xff", R"("\xff")"},
      {"a\xc0\xafz", R"("a\xc0\xafz")"},
      {"\xe4\xb8", R"("\xe4\xb8")"},              // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // encoded surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},       // a real U+FFFD is printable
      // Non-printable runes.
      {"\xc2\x85", R"("\u0085")"},                // C1 control
      {"\xc2\xa0", R"("\u00a0")"},                // no-break space
      {"\xc2\xad", R"("\u00ad")"},                // soft hyphen (format)
      {"\xe2\x80\xa8", R"("\u2028")"},            // line separator
      {"\xe3\x80\x80", R"("\u3000")"},            // ideographic space
      {"\xef\xbb\xbf", R"("\ufeff")"},            // byte-order mark
      {"\xee\x80\x80", R"("\ue000")"},            // private use
      {"\xcd\xb8", R"("\u0378")"},                // unassigned
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},    // language tag
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},    // noncharacter
      // Printable non-ASCII runes are kept.
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji
      {"e\xcc\x81", "\"e\xcc\x81\""},                // combining mark
      {"\xe5\xb8\xa7\xe6\x95\xb0\xe9\x87\x8f", "\"帧数量\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.out;
}

TEST(IsPrintTest, GeneratedTableBoundaries) {
  struct Case {
    char32_t r;
    bool print;
  };
  const Case cases[] = {
      {0x1F, false},    {0x20, true},     {0x7E, true},     {0x7F, false},
      {0x9F, false},    {0xA0, false},    {0xA1, true},     {0x300, true},
      {0x378, false},   {0x4E00, true},   {0x9FFF, true},   {0xAC00, true},
      {0xD7A3, true},   {0xD7A4, false},  {0xD800, false},  {0xE000, false},
      {0xF8FF, false},  {0xF900, true},   {0xFFFD, true},   {0xFFFE, false},
      {0x10000, true},  {0x1F600, true},  {0x1E030, true},  {0x20000, true},
      {0x2A6DF, true},  {0x2A6E0, false}, {0x31350, true},  {0x323AF, true},
      {0x323B0, false}, {0xE0001, false}, {0xE0100, true},  {0xF0000, false},
      {0x10FFFF, false}, {0x110000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrint(c.r), c.print) << std::hex << uint32_t(c.r);
}

}  // namespace
}  // namespace flag
