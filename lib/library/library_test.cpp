// What every format shares: the index file, the limits in both programs'
// words, and spritedump's rules for names. Opening by name over the real
// table is tested in lib/formats.
#include <gtest/gtest.h>

#include "library/index_file.h"
#include "library/limits.h"
#include "library/open.h"

namespace library {
namespace {

base::ByteView Bytes(std::vector<uint8_t> v) { return base::ByteView::Adopt(std::move(v)); }

std::vector<uint8_t> Index(int32_t count, std::vector<int32_t> positions, size_t header = 44) {
  std::vector<uint8_t> b(header, 'h');
  for (int32_t v : std::vector<int32_t>{count}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  for (int32_t v : positions)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return b;
}

TEST(IndexFile, ReadsWritesAndChecksTheCountOnce) {
  const base::ByteView good = Bytes(Index(3, {48, 0, 100}));
  EXPECT_FALSE(CheckIndex(good, Negative::kFault));
  const IndexFile index = ReadIndex(good);
  EXPECT_EQ(index.count, 3);
  EXPECT_EQ(index.positions, (std::vector<int32_t>{48, 0, 100}));
  EXPECT_EQ(index.header.str(), std::string(44, 'h'));
  // Written back from what was read: the same bytes, header kept.
  const std::vector<uint8_t> again = WriteIndex(index.header, index.positions);
  EXPECT_EQ(std::vector<uint8_t>(good.data(), good.data() + good.size()), again);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Negative negative;
    bool fault, short_header;
    int64_t room;
  } cases[] = {
      {"header cut", std::vector<uint8_t>(47), Negative::kFault, true, true, 0},
      {"count past the entries", Index(3, {1, 2}), Negative::kFault, true, false, 2},
      {"huge count", Index(0x7FFFFFFF, {1}), Negative::kFault, true, false, 1},
      {"negative count refused", Index(-1, {1}), Negative::kFault, true, false, 1},
      {"negative count as none", Index(-1, {1}), Negative::kMeansNone, false, false, 0},
      {"entries to spare", Index(1, {1, 2, 3}), Negative::kFault, false, false, 0},
  };
  for (const Case& c : cases) {
    const base::ByteView b = Bytes(c.bytes);
    const auto fault = CheckIndex(b, c.negative);
    ASSERT_EQ(fault.has_value(), c.fault) << c.name;
    if (fault) {
      EXPECT_EQ(fault->short_header, c.short_header) << c.name;
      EXPECT_EQ(fault->room, c.room) << c.name;
      EXPECT_EQ(fault->size, c.bytes.size()) << c.name;
    } else {
      EXPECT_EQ(ReadIndex(b).positions.size(), c.negative == Negative::kMeansNone ? 0u : 1u) << c.name;
    }
  }
}

TEST(Limits, EachCheckInBothProgramsWords) {
  const Limits limits;
  EXPECT_FALSE(CheckFrame(16384, 16384, limits));
  EXPECT_FALSE(CheckFrame(-5, 1 << 30, limits));  // a side of 0 or less is never past it
  const auto frame = CheckFrame(16385, 16384, limits);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->fatal);
  EXPECT_EQ(frame->Text(Wording::kChinese), "图片尺寸超出上限: 16385 x 16384 = 268451840像素，单帧上限为268435456像素");
  EXPECT_EQ(frame->Text(Wording::kEnglish), "16385 x 16384 = 268451840 pixels, past the limit of 268435456 pixels a frame");
  Limits small;
  small.canvas_pixels = 100;
  const auto canvas = CheckCanvas(11, 10, small);
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->Text(Wording::kChinese), "统一画布尺寸超出上限: 11 x 10 = 110像素，画布上限为100像素");
  EXPECT_EQ(canvas->Text(Wording::kEnglish), "the common canvas of 11x10 is too large (at most 100 pixels)");
  EXPECT_FALSE(CheckCanvas(10, 10, small));
  // The fill rule: only rectangles above 64 KiB, only data under an eighth.
  EXPECT_FALSE(CheckDataFill(256, 256, 0, 65536));
  EXPECT_FALSE(CheckDataFill(512, 512, 32768, 262144));
  const auto fill = CheckDataFill(512, 512, 32767, 262144);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->Text(Wording::kChinese), "数据长度不足: 实际32767字节，512 x 512的图片需要262144字节");
  EXPECT_EQ(Inflated(4, 2, 10, 65552).Text(Wording::kChinese),
            "解压后数据超出上限: 4 x 2的图片，10字节的数据最多解压65552字节");
  EXPECT_EQ(Failure::Of("plain").Text(Wording::kEnglish), "plain");
  EXPECT_EQ(Prefixed("a.wil", "x"), "a.wil: x");
  EXPECT_EQ(Prefixed("", "x"), "x");
}

TEST(Names, SpritedumpsExtensionAndPartnerRules) {
  EXPECT_EQ(ExtensionOf("00.Lib"), ".Lib");
  EXPECT_EQ(ExtensionOf("a/b.c/d"), "");
  EXPECT_EQ(ExtensionOf("a\\b.wzl\\d"), "");
  EXPECT_EQ(ExtensionOf("noext"), "");
  EXPECT_EQ(ExtensionOf("x.tar.WZX"), ".WZX");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(PartnerNames("ABC.WZL"), (P{"ABC.WZX", "ABC.WZL"}));
  EXPECT_EQ(PartnerNames("abc.wzx"), (P{"abc.wzx", "abc.wzl"}));
  EXPECT_EQ(PartnerNames("a.Wzl"), (P{"a.Wzx", "a.Wzl"}));
  EXPECT_EQ(PartnerNames("x.wil"), (P{"x.wix", "x.wil"}));
  EXPECT_EQ(PartnerNames("x.WIX"), (P{"x.WIX", "x.WIL"}));
  EXPECT_FALSE(PartnerNames("x.wzq"));
}

}  // namespace
}  // namespace library
