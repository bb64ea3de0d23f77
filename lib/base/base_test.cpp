#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/arith.h"
#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "base/sink.h"
#include "base/utf8.h"

namespace base {
namespace {

// A memory sink appends; a whole buffer handed to an empty one becomes its
// contents without a copy, and is appended to anything already there.
TEST(MemorySink, AppendsAndAdoptsWholeBuffers) {
  std::vector<uint8_t> out;
  MemorySink sink(out);
  std::vector<uint8_t> first = {1, 2, 3};
  const uint8_t* storage = first.data();
  ASSERT_TRUE(sink.Take(std::move(first)).ok());
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(out.data(), storage);
  ASSERT_TRUE(sink.Take(std::vector<uint8_t>{4, 5}).ok());
  const uint8_t six[] = {6};
  ASSERT_TRUE(sink.Write(six, 1).ok());
  ASSERT_TRUE(sink.Write(nullptr, 0).ok());
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Utf8, DecodesLikeGo) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t width;
  } cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE6\xB5\x8B", 0x6D4B, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xFF", kRuneError, 1},
      {"\xC3", kRuneError, 1},          // truncated
      {"\xC0\x80", kRuneError, 1},      // overlong
      {"\xED\xA0\x80", kRuneError, 1},  // surrogate
      {"\xEF\xBF\xBD", 0xFFFD, 3},      // a real U+FFFD
  };
  for (const Case& c : cases) {
    DecodedRune r = DecodeRune(c.in);
    EXPECT_EQ(r.rune, c.rune) << c.in;
    EXPECT_EQ(r.width, c.width) << c.in;
  }
}

TEST(Text, TrimSpaceAndFieldsUseUnicodeWhiteSpace) {
  // U+3000 ideographic space, U+00A0 no-break space, U+2028 line separator.
  const std::string s = "\xE3\x80\x80 x\t--offset=5\xC2\xA0" "a.lib \xE2\x80\xA8";
  EXPECT_EQ(TrimSpace(s), "x\t--offset=5\xC2\xA0" "a.lib");
  EXPECT_EQ(Fields(s), (std::vector<std::string>{"x", "--offset=5", "a.lib"}));
  EXPECT_EQ(TrimSpace(" \r\n"), "");
  EXPECT_TRUE(Fields("  ").empty());
  // An invalid byte is not space.
  EXPECT_EQ(Fields("\xFF \xFF"), (std::vector<std::string>{"\xFF", "\xFF"}));
}

TEST(Format, PrintfVerbsMatchTheProgramsTexts) {
  EXPECT_EQ(Format("%05lld", -3LL), "-0003");
  EXPECT_EQ(Format("%05lld", 123456LL), "123456");
  EXPECT_EQ(Format("%5lld.", 7LL), "    7.");
  EXPECT_EQ(Format("%.2f", static_cast<double>(48.0f / 40.0f)), "1.20");
  std::string long_text(1000, 'x');
  EXPECT_EQ(Format("%s!", long_text.c_str()), long_text + "!");
  EXPECT_EQ(HexBytes("RGB565(0x105)"), "52474235363528307831303529");
  EXPECT_EQ(AsciiLower("Attack嗜血Buff"), "attack嗜血buff");
}

TEST(Fatal, CarriesMessageAndStack) {
  try {
    Raise("boom");
    FAIL();
  } catch (const Fatal& f) {
    EXPECT_EQ(f.message(), "boom");
    EXPECT_FALSE(f.StackTrace().empty());
  }
}

TEST(Arith, WrapsInsteadOfOverflowing) {
  EXPECT_EQ(WrapAdd(INT64_MAX, 1), INT64_MIN);
  EXPECT_EQ(WrapSub(INT64_MIN, 1), INT64_MAX);
  EXPECT_EQ(WrapMul(int64_t{1} << 62, 4), 0);
}

// Reads what `write` sends to standard output while fd 1 is a pipe.
template <class F>
std::string CaptureFd1(F write) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  const int saved = dup(1);
  dup2(p[1], 1);
  write();
  dup2(saved, 1);
  close(saved);
  close(p[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(p[0]);
  return got;
}

TEST(Console, CaptureHoldsBackThisThreadsLinesInOrder) {
  ConsoleLines held;
  const std::string direct = CaptureFd1([&] {
    {
      ConsoleCapture capture;
      Out("a");
      Out("b\n");
      Err("e\n");
      Out("c\n");
      // Another thread without a capture writes straight through.
      std::thread([] { Out("other\n"); }).join();
      {
        ConsoleCapture inner;
        Out("inner\n");
        EXPECT_EQ(inner.Take(), (ConsoleLines{{1, "inner\n"}}));
        Out("dropped\n");
      }
      Out("d\n");
      held = capture.Take();
      EXPECT_TRUE(capture.Take().empty());
    }
    Out("after\n");
  });
  EXPECT_EQ(direct, "other\nafter\n");
  EXPECT_EQ(held, (ConsoleLines{{1, "ab\n"}, {2, "e\n"}, {1, "c\nd\n"}}));

  // Replay writes the pieces as they were captured: into the current
  // capture, or to the console without one.
  {
    ConsoleCapture again;
    Replay(held);
    EXPECT_EQ(again.Take(), held);
  }
  EXPECT_EQ(CaptureFd1([&] { Replay({{1, "x\n"}, {1, "y\n"}}); }), "x\ny\n");
}

}  // namespace
}  // namespace base
