// The WZL reader on pairs written by the fixture writer: the index and the
// container (counts, absent frames, the zero-size rule, diagnostics) and the
// decoding of frames (raw or compressed data, row length, row order, modes).
#include "formats/wzl/wzl.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "codec/compress.h"
#include "codec/decompress.h"
#include "fixture.h"
#include "frames.h"
#include "library/decode.h"
#include "testing.h"
#include "zuncolor/palette.h"
#include "zuncolor/zuncolor.h"

namespace wzl {
namespace {

using fixture::RawWzlFrame;
using fixture::WzlFrame;
using fixture::WzlLibrary;
using fixture::WzlStore;

// Diagnostics, as spritedump's debug mode asks for them.
bool Verbose = false;
library::ConsoleReporter& Reporter() {
  static library::ConsoleReporter reporter;
  reporter.verbose = Verbose;
  return reporter;
}

// Turns Verbose on for one scope.
struct VerboseOn {
  VerboseOn() { Verbose = true; }
  ~VerboseOn() { Verbose = false; }
};

struct Console {
  std::string out, err;
};

Console Split(const base::ConsoleLines& lines) {
  Console c;
  for (const auto& [fd, text] : lines) (fd == 1 ? c.out : c.err) += text;
  return c;
}

std::vector<uint8_t> Iota(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Bytes that compress well, so that no compressed form is as long as the
// frame's raw size (which would make it raw).
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + i % 10 * 3 + i / 20);
  return v;
}

// The result of loading a pair: the library or the fatal message, and what
// was printed.
struct Loaded {
  std::unique_ptr<library::LibFile> file;
  std::optional<base::Error> error;
  std::optional<std::string> fatal;
  Console console;
  const WzlLib& lib() const { return dynamic_cast<const WzlLib&>(*file); }
  const WzlImage* frame(int64_t i) const { return static_cast<const WzlImage*>(file->GetImage(i)); }
};

class WzlTest : public testing::Test {
 protected:
  Loaded LoadFiles(const std::string& wzx, const std::string& wzl) {
    Loaded l;
    base::ConsoleCapture capture;
    try {
      auto r = testsupport::LoadFiles(Row(), wzl, wzx, Verbose);
      if (r.ok()) {
        l.file = std::move(r).value();
      } else {
        l.error = r.error();
      }
    } catch (const base::Fatal& f) {
      l.fatal = f.message();
    }
    l.console = Split(capture.Take());
    if (!l.error) ExpectSameFromBytes(l, wzx, wzl);  // file-system errors have no counterpart
    return l;
  }
  // Loading the same files from memory gives the same library, error or
  // fatal condition and the same lines, with views into the buffer it was
  // given.
  void ExpectSameFromBytes(const Loaded& l, const std::string& wzx, const std::string& wzl) {
    const base::ByteView data = base::ByteView::Adopt(fixture::ReadBytes(wzl));
    Loaded m;
    base::ConsoleCapture capture;
    try {
      auto r = testsupport::LoadBytes(Row(), data, base::ByteView::Adopt(fixture::ReadBytes(wzx)), Verbose);
      if (r.ok()) {
        m.file = std::move(r).value();
      } else {
        m.error = r.error();
      }
    } catch (const base::Fatal& f) {
      m.fatal = f.message();
    }
    m.console = Split(capture.Take());
    EXPECT_EQ(m.fatal, l.fatal);
    EXPECT_EQ(m.error.has_value(), l.error.has_value());
    EXPECT_EQ(m.console.out, l.console.out);
    EXPECT_EQ(m.console.err, l.console.err);
    ASSERT_EQ(m.file != nullptr, l.file != nullptr);
    if (!l.file) return;
    EXPECT_EQ(m.lib().Signature, l.lib().Signature);
    EXPECT_EQ(m.file->GetTotal(), l.file->GetTotal());
    ASSERT_EQ(m.lib().Images.size(), l.lib().Images.size());
    const uint8_t* const l_base = l.lib().Unknow.data() - 19;
    for (size_t i = 0; i < l.lib().Images.size(); ++i) {
      const WzlImage* a = l.lib().Images[i].get();
      const WzlImage* b = m.lib().Images[i].get();
      ASSERT_EQ(a != nullptr, b != nullptr) << i;
      if (a == nullptr) continue;
      EXPECT_EQ(std::tie(b->ColorMode, b->Width, b->Height, b->OffsetX, b->OffsetY, b->RawDataSize),
                std::tie(a->ColorMode, a->Width, a->Height, a->OffsetX, a->OffsetY, a->RawDataSize));
      ASSERT_EQ(b->RawData.size(), a->RawData.size());
      if (!a->RawData.empty()) {
        EXPECT_EQ(b->RawData.data() - data.data(), a->RawData.data() - l_base) << i;
      }
    }
  }
  Loaded Load(const WzlLibrary& lib) {
    const fixture::WzlFiles files = fixture::BuildWzl(lib);
    dir_.Write("t.wzx", files.wzx);
    dir_.Write("t.wzl", files.wzl);
    return LoadFiles(dir_ / "t.wzx", dir_ / "t.wzl");
  }
  // Loads a library of one frame and asserts that it loaded.
  Loaded LoadOne(const WzlFrame& f) {
    WzlLibrary lib;
    lib.frames = {f};
    Loaded l = Load(lib);
    EXPECT_FALSE(l.fatal) << *l.fatal;
    return l;
  }
  fixture::TempDir dir_;
};

// The image of a frame, the fatal message if decoding raised one, and the
// console lines it printed.
struct Decoded {
  std::unique_ptr<image::Image> img;
  std::optional<std::string> fatal;
  Console console;
};

Decoded Decode(const WzlImage& f) {
  Decoded d;
  base::ConsoleCapture capture;
  try {
    d.img = testsupport::StoredImage(f, Verbose);
  } catch (const base::Fatal& e) {
    d.fatal = e.message();
  }
  d.console = Split(capture.Take());
  return d;
}

// Palette indexes of a paletted image, row by row.
std::vector<uint8_t> Indexes(const image::Image& img) {
  const auto* p = img.AsPaletted();
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  std::vector<uint8_t> out;
  const image::Rect r = img.Bounds();
  for (int64_t y = r.y0; y < r.y1; ++y)
    for (int64_t x = r.x0; x < r.x1; ++x) out.push_back(p->IndexAt(x, y));
  return out;
}

// 16-bit pixel values of an ImageRGB565 or ImageARGB1555, row by row.
std::vector<uint16_t> Pixels16(const image::Image& img) {
  std::vector<uint16_t> out;
  const image::Rect r = img.Bounds();
  for (int64_t y = r.y0; y < r.y1; ++y)
    for (int64_t x = r.x0; x < r.x1; ++x) {
      if (auto* a = dynamic_cast<const zuncolor::ImageRGB565*>(&img)) {
        out.push_back(a->PixelAt(x, y).Pixel);
      } else if (auto* b = dynamic_cast<const zuncolor::ImageARGB1555*>(&img)) {
        out.push_back(b->PixelAt(x, y).Pixel);
      } else {
        ADD_FAILURE() << "not a 16-bit buffer";
        return out;
      }
    }
  return out;
}

// The bytes of `rows` rows of `row` bytes each, shown `width` bytes a row,
// rows in reverse order when `reverse`.
std::vector<uint8_t> Rows(const std::vector<uint8_t>& data, size_t row, size_t width, size_t rows,
                          bool reverse) {
  std::vector<uint8_t> out;
  for (size_t y = 0; y < rows; ++y) {
    const size_t src = reverse ? rows - 1 - y : y;
    for (size_t x = 0; x < width; ++x) out.push_back(data[src * row + x]);
  }
  return out;
}

// Little-endian 16-bit values of `bytes`.
std::vector<uint16_t> LE16(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
  return out;
}

// Big-endian 16-bit values of `bytes`.
std::vector<uint16_t> BE16(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  return out;
}

// ---- Colour modes and the interfaces ----------------------------------------

TEST(ColorModeTest, TextForms) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x103, "Palette(0x103)"},
      {0x105, "RGB565(0x105)"},
      {0x555, "RGB555(0x555)"},
      {0x4444, "ARGB4444(0x4444)"},
      {0x8888, "ARGB8888(0x8888)"},
      {0x905, "Unknown"},
      {0x0, "Unknown"},
      {0x3, "Unknown"},
      {0x5, "Unknown"},
      {0xFFFF, "Unknown"},
  };
  for (const auto& [mode, text] : cases) EXPECT_EQ(ColorMode(mode).String(), text) << mode;
}

TEST(WzlImageTest, EmptyComparesSignedSizes) {
  const struct {
    int16_t w, h;
    bool empty;
  } cases[] = {{2, 2, false},  {1, 5, true},  {5, 1, true},   {0, 0, true},
               {-2, -3, true}, {2, -1, true}, {300, 2, false}};
  for (const auto& c : cases) {
    WzlImage f;
    f.Width = c.w;
    f.Height = c.h;
    EXPECT_EQ(f.Empty(), c.empty) << c.w << "x" << c.h;
  }
  WzlImage f;
  f.OffsetX = -7;
  f.OffsetY = -32768;
  EXPECT_EQ(f.GetOffsetX(), -7);
  EXPECT_EQ(f.GetOffsetY(), -32768);
}

// ---- Loading ----------------------------------------------------------------

TEST_F(WzlTest, HeaderFieldsAreKeptByteForByte) {
  WzlLibrary lib;
  lib.signature = std::string("sig\0nature\xff", 11);
  lib.unknow = Iota(25, 100);
  lib.unknown = Iota(16, 200);
  lib.frames = {RawWzlFrame(0x103, 2, 2, {1, 2, 3, 4}, -5, 6)};
  Loaded l = Load(lib);
  ASSERT_TRUE(l.file);
  EXPECT_EQ(l.console.out, "索引文件包含1张图片\n");
  EXPECT_EQ(l.console.err, "");
  EXPECT_EQ(l.lib().Signature, std::string("sig\0nature\xff\0\0\0\0\0\0\0\0", 19));
  EXPECT_EQ(std::vector<uint8_t>(l.lib().Unknow.data(), l.lib().Unknow.data() + 25), lib.unknow);
  EXPECT_EQ(std::vector<uint8_t>(l.lib().Unknown.data(), l.lib().Unknown.data() + 16), lib.unknown);
  EXPECT_EQ(l.lib().Wzx->ImageOffsets, (std::vector<int32_t>{64}));
  const WzlImage* f = l.frame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ColorMode, 0x103);
  EXPECT_EQ(f->GetWidth(), 2);
  EXPECT_EQ(f->GetOffsetX(), -5);
  EXPECT_EQ(f->GetOffsetY(), 6);
  EXPECT_EQ(f->RawDataSize, 4u);
  // The data are a view of the file's bytes right after the 16-byte header.
  EXPECT_EQ(std::vector<uint8_t>(f->RawData.data(), f->RawData.data() + 4),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(f->RawData.data(), l.lib().Unknow.data() - 19 + 64 + 16);
}

TEST_F(WzlTest, CountsOfTheTwoFiles) {
  struct Case {
    const char* name;
    std::optional<int32_t> index_count, data_count;
    size_t entries;  // entries written into the index
    int64_t total;
    size_t images;
    std::string first_line;
    std::string err = "";
  } cases[] = {
      // The data file decides GetTotal; index entries past its count are never read.
      {"index longer", std::nullopt, 2, 4, 2, 2, "索引文件包含4张图片\n"},
      // Frames past the index's entries have no position: they do not exist,
      // and the total is the index's count.
      {"index shorter", 2, 4, 2, 2, 2, "索引文件包含2张图片\n",
       "WZL数据文件记录了4帧，索引只有2项，按2帧处理\n"},
      {"negative index count", -1, std::nullopt, 4, 0, 0, "索引文件包含-1张图片\n",
       "WZL数据文件记录了2帧，索引只有0项，按0帧处理\n"},
      {"negative data count", std::nullopt, -3, 4, -3, 0, "索引文件包含4张图片\n"},
      {"both zero", 0, 0, 4, 0, 0, "索引文件包含0张图片\n"},
      // A count no file backs: nothing is allocated for it, nor visited.
      {"huge data count", std::nullopt, 0x7FFFFFFF, 2, 2, 2, "索引文件包含2张图片\n",
       "WZL数据文件记录了2147483647帧，索引只有2项，按2帧处理\n"},
  };
  for (const Case& c : cases) {
    WzlLibrary lib;
    for (int i = 0; i < 2; ++i) lib.frames.push_back(RawWzlFrame(0x103, 2, 2, Iota(4)));
    // Entries past the frames point far outside the file: reading them would fail.
    lib.index_override.resize(c.entries);
    for (size_t i = 2; i < c.entries; ++i) lib.index_override[i] = 0x7FFFFFF0;
    lib.index_count = c.index_count;
    lib.data_count = c.data_count;
    Loaded l = Load(lib);
    ASSERT_TRUE(l.file) << c.name << ": " << l.fatal.value_or("");
    EXPECT_EQ(l.console.out, c.first_line) << c.name;
    EXPECT_EQ(l.console.err, c.err) << c.name;
    EXPECT_EQ(l.file->GetTotal(), c.total) << c.name;
    EXPECT_EQ(l.lib().Images.size(), c.images) << c.name;
    for (int64_t i = -1; i <= std::min<int64_t>(c.total, 8) + 1; ++i)
      EXPECT_EQ(l.file->GetImage(i) != nullptr, i >= 0 && i < static_cast<int64_t>(c.images))
          << c.name << " " << i;
  }
}

TEST_F(WzlTest, IndexCountTheFileCannotHoldFailsBeforeAllocating) {
  const struct {
    int32_t count;
    size_t entries;
    std::vector<uint8_t> trailer;
    std::string message;
  } cases[] = {
      {3, 2, {}, "runtime error: slice bounds out of range [56:60] with length 56"},
      {0x7FFFFFFF, 0, {}, "runtime error: slice bounds out of range [48:52] with length 48"},
      // Half an entry more: the failure is at the first entry that does not fit.
      {0x40000001, 1, {9, 9}, "runtime error: slice bounds out of range [52:56] with length 54"},
  };
  for (const auto& c : cases) {
    WzlLibrary lib;
    lib.index_override.assign(c.entries, 64);
    lib.index_count = c.count;
    lib.index_trailer = c.trailer;
    Loaded l = Load(lib);
    EXPECT_FALSE(l.file);
    EXPECT_EQ(l.fatal.value_or(""), c.message);
    EXPECT_EQ(l.console.out, "");  // the count line comes after the index is read
  }
}

TEST_F(WzlTest, TruncatedAndMisplacedRecordsAreBoundsFailures) {
  struct Case {
    const char* name;
    WzlLibrary lib;
    size_t cut_to;  // the data file's length when not 0
    std::string message;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, std::vector<WzlFrame> frames,
                       std::vector<std::optional<int32_t>> index, size_t cut_to,
                       const char* message) {
    Case c{name, {}, cut_to, message};
    c.lib.frames = std::move(frames);
    c.lib.index_override = std::move(index);
    cases.push_back(std::move(c));
  };
  const WzlFrame small = RawWzlFrame(0x103, 2, 2, Iota(4));  // a record of 20 bytes at 64
  WzlFrame oversized = small;
  oversized.size_field = 5;
  add("data file shorter than its header", {}, {}, 50,
      "runtime error: slice bounds out of range [48:64] with length 50");
  add("entry past the end", {small}, {1000}, 0,
      "runtime error: slice bounds out of range [1000:1002] with length 84");
  add("negative entry", {small}, {-8}, 0,
      "runtime error: slice bounds out of range [-8:-6] with length 84");
  add("data past the end", {oversized}, {}, 0,
      "runtime error: slice bounds out of range [80:85] with length 84");
  add("frame header cut short", {small}, {}, 78,
      "runtime error: slice bounds out of range [76:80] with length 78");
  for (const Case& c : cases) {
    fixture::WzlFiles files = fixture::BuildWzl(c.lib);
    if (c.cut_to != 0) files.wzl.resize(c.cut_to);
    dir_.Write("c.wzx", files.wzx);
    dir_.Write("c.wzl", files.wzl);
    Loaded l = LoadFiles(dir_ / "c.wzx", dir_ / "c.wzl");
    EXPECT_FALSE(l.file) << c.name;
    EXPECT_EQ(l.fatal.value_or(""), c.message) << c.name;
  }
}

TEST_F(WzlTest, FileSystemErrorsArePrintedOnceAndReturned) {
  fixture::WzlFiles files = fixture::BuildWzl(WzlLibrary{});
  dir_.Write("only.wzx", files.wzx);
  dir_.Write("only.wzl", files.wzl);

  // Missing index: its error only; the data file is not opened.
  Loaded l = LoadFiles(dir_ / "none.wzx", dir_ / "none.wzl");
  ASSERT_TRUE(l.error);
  EXPECT_TRUE(l.error->reported);
  EXPECT_EQ(l.error->text, "open " + (dir_ / "none.wzx") + ": no such file or directory");
  EXPECT_EQ(l.console.out, l.error->text + "\n");

  // Missing data file: the count line, then its error.
  l = LoadFiles(dir_ / "only.wzx", dir_ / "none.wzl");
  ASSERT_TRUE(l.error);
  EXPECT_TRUE(l.error->reported);
  EXPECT_EQ(l.console.out,
            "索引文件包含0张图片\nopen " + (dir_ / "none.wzl") + ": no such file or directory\n");

  // A directory opens but cannot be read.
  l = LoadFiles(dir_.path(), dir_ / "only.wzl");
  ASSERT_TRUE(l.error);
  EXPECT_EQ(l.console.out, "read " + dir_.path() + ": is a directory\n");
}

TEST_F(WzlTest, ZeroSizeRule) {
  struct Case {
    uint16_t mode;
    int16_t w, h;
    std::optional<uint32_t> size;  // nothing: the load fails
  } cases[] = {
      {0x103, 2, 2, 4},
      {0x105, 2, 2, 8},
      {0x103, 3, 5, 15},
      {0x105, 5, 3, 30},
      {0x905, 2, 2, {}},
      {0x555, 2, 2, {}},
      {0x4444, 2, 2, {}},
      {0x8888, 2, 2, {}},
      {0x3, 4, 4, {}},
      // At most one pixel in either direction: the size stays 0, whatever the mode.
      {0x905, 1, 5, 0},
      {0x555, 5, 1, 0},
      {0x103, 0, 0, 0},
      {0x105, -2, -2, 0},
  };
  for (const Case& c : cases) {
    WzlLibrary lib;
    WzlFrame f = RawWzlFrame(c.mode, c.w, c.h, {});
    f.size_field = 0;
    lib.frames = {f};
    lib.data_trailer = Iota(40, 50);  // the bytes after the header become the data
    Loaded l = Load(lib);
    const std::string what = base::Format("%X %dx%d", c.mode, c.w, c.h);
    if (!c.size) {
      EXPECT_FALSE(l.file) << what;
      EXPECT_EQ(l.fatal.value_or(""), "未能正确理解该帧格式 ......") << what;
      continue;
    }
    ASSERT_TRUE(l.file) << what << ": " << l.fatal.value_or("");
    const WzlImage* img = l.frame(0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->RawDataSize, *c.size) << what;
    ASSERT_EQ(img->RawData.size(), *c.size) << what;
    if (*c.size > 0) {
      EXPECT_EQ(img->RawData[0], 50) << what;
    }
    EXPECT_EQ(img->Empty(), *c.size == 0) << what;
  }
}

TEST_F(WzlTest, VerboseLinesOfEachKindOfFrame) {
  VerboseOn verbose;
  WzlLibrary lib;
  lib.frames.push_back(RawWzlFrame(0x105, 3, 2, Iota(12), -4, 7));  // 0
  lib.frames.back().unknown = 0xBEEF;
  lib.frames.push_back(RawWzlFrame(0x103, 2, 3, {}));  // 1: corrected
  lib.frames.back().size_field = 0;
  lib.frames.back().data = Iota(6);
  lib.frames.push_back(RawWzlFrame(0x905, 0, 5, {}));       // 2: 0 wide
  lib.frames.push_back(RawWzlFrame(0x4444, 1, 5, {}));      // 3: 1 wide, size 0
  lib.frames.push_back(RawWzlFrame(0x103, 2, 2, Iota(4)));  // 4: absent
  lib.index_override = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
  lib.frames.push_back(RawWzlFrame(0x8888, 5, 0, Iota(3)));  // 5: 0 high
  Loaded l = Load(lib);
  ASSERT_TRUE(l.file) << l.fatal.value_or("");
  const int64_t p1 = l.lib().Wzx->ImageOffsets[1] + 16, p3 = l.lib().Wzx->ImageOffsets[3] + 16;
  EXPECT_EQ(l.console.out,
            "索引文件包含6张图片\n"
            "读取第0张图片......\n"
            "HEAD[     0]:5 BEEF\n"
            "\t图片    0信息: WH=3 x 2, Offset=[-4,7], 颜色模式: RGB565(0x105), 未知: 0xBEEF, "
            "原始数据偏移: 80, 长度: 12\n"
            "读取第1张图片......\n"
            "\t原始数据长度自动修正: 0 --> 6 (2x3)\n"
            "HEAD[     1]:3 0\n"
            "\t图片    1信息: WH=2 x 3, Offset=[0,0], 颜色模式: Palette(0x103), 未知: 0x0, "
            "原始数据偏移: " +
                std::to_string(p1) +
                ", 长度: 6\n"
                "读取第2张图片......\n"
                "\t图片    2为空\n"
                "读取第3张图片......\n"
                "HEAD[     3]:44 0\n"
                "\t图片    3信息: WH=1 x 5, Offset=[0,0], 颜色模式: ARGB4444(0x4444), 未知: 0x0, "
                "原始数据偏移: " +
                std::to_string(p3) +
                ", 长度: 0\n"
                "\t图片    3数据长度异常: 0, steam.offset " +
                std::to_string(p3) +
                "\n"
                "读取第5张图片......\n"
                "\t图片    5为空\n");
  EXPECT_EQ(l.console.err, "");
  EXPECT_EQ(l.frame(4), nullptr);
  EXPECT_EQ(l.file->GetTotal(), 6);
}

TEST_F(WzlTest, SuspiciousSizeLineStartsAboveTwoToThe30) {
  VerboseOn verbose;
  for (uint32_t size : {1073741824u, 1073741825u}) {
    WzlLibrary lib;
    WzlFrame f = RawWzlFrame(0x103, 4, 4, Iota(4));
    f.size_field = size;
    lib.frames = {f};
    Loaded l = Load(lib);
    const std::string suspicious =
        base::Format("\t图片    0数据长度异常: %u, steam.offset 80\n", size);
    EXPECT_EQ(l.console.out.find(suspicious) != std::string::npos, size > (1u << 30)) << size;
    EXPECT_EQ(l.fatal.value_or(""),
              base::Format("runtime error: slice bounds out of range [80:%lld] with length 84",
                           80LL + size));
  }
}

TEST_F(WzlTest, RecordsMayLieAnywhere) {
  WzlLibrary lib;
  // Frame 0 starts inside the data file's header (over the 25 bytes after
  // the signature); frame 2's record lies inside frame 1's data.
  lib.frames.push_back(RawWzlFrame(0x103, 2, 2, Iota(4, 10)));
  lib.frames.back().at = 20;
  lib.frames.push_back(RawWzlFrame(0x103, 2, 2, Iota(40, 30)));
  lib.frames.back().at = 100;
  lib.frames.push_back(RawWzlFrame(0x105, 3, 2, Iota(12, 70)));
  lib.frames.back().at = 120;
  Loaded l = Load(lib);
  ASSERT_TRUE(l.file) << l.fatal.value_or("");
  EXPECT_EQ(l.file->GetTotal(), 3);
  EXPECT_EQ(l.lib().Wzx->ImageOffsets, (std::vector<int32_t>{20, 100, 120}));
  EXPECT_EQ(l.frame(0)->RawData[0], 10);
  EXPECT_EQ(l.frame(2)->Width, 3);
  EXPECT_EQ(l.frame(2)->RawData[0], 70);
  // Frame 1's data: its own first 4 bytes, then frame 2's record.
  const WzlImage& f1 = *l.frame(1);
  ASSERT_EQ(f1.RawDataSize, 40u);
  EXPECT_EQ(f1.RawData[3], 33);
  EXPECT_EQ(f1.RawData[4], 0x05);
  EXPECT_EQ(f1.RawData[5], 0x01);
  EXPECT_EQ(f1.RawData[8], 3);
}

// ---- Row reversal -------------------------------------------------------------

TEST(UpsideDownTest, ReversesOnlyExactLengths) {
  const struct {
    int64_t w, h;
    int bpp;
    size_t n;
    bool reversed;
  } cases[] = {
      {3, 2, 1, 6, true}, {3, 2, 2, 12, true}, {3, 2, 1, 7, false},   {3, 2, 2, 6, false},
      {1, 1, 1, 1, true}, {0, 2, 1, 0, false}, {-3, -2, 1, 6, false},
  };
  for (const auto& c : cases) {
    uint8_t* w = nullptr;
    base::ByteView data = base::ByteView::Allocate(c.n, &w);
    for (size_t i = 0; i < c.n; ++i) w[i] = static_cast<uint8_t>(i);
    base::ByteView out = upsideDown(c.w, c.h, data, c.bpp);
    ASSERT_EQ(out.size(), c.n);
    if (!c.reversed) {
      EXPECT_EQ(out.data(), data.data()) << c.w << "x" << c.h << " n=" << c.n;
      continue;
    }
    EXPECT_NE(out.data(), data.data());
    const size_t row = static_cast<size_t>(c.w) * c.bpp;
    const std::vector<uint8_t> in(data.data(), data.data() + c.n);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + c.n),
              Rows(in, row, row, static_cast<size_t>(c.h), true));
  }
}

// ---- Decoding -------------------------------------------------------------------

TEST_F(WzlTest, RawPaletteFramesAndTheRowLength) {
  struct Case {
    size_t stored;
    int64_t row;  // bytes a row used for decoding
    bool reversed;
    std::string line;
    std::string verbose_err;
  } cases[] = {
      {40, 10, true, "颜色模式:Palette(0x103)，数据长度关系: 40/(10x4) = 1.00...0\n", ""},
      {48, 12, true, "颜色模式:Palette(0x103)，数据长度关系: 48/(10x4) = 1.20...8\n",
       "数据长度异常: 实际48, 预期: 40 = (w10 x h4), 尝试修正宽度为12\n"},
      {45, 11, false, "颜色模式:Palette(0x103)，数据长度关系: 45/(10x4) = 1.12...5\n",
       "数据长度异常: 实际45, 预期: 40 = (w10 x h4), 尝试修正宽度为11\n"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = Iota(c.stored);
    Loaded l = LoadOne(RawWzlFrame(0x103, 10, 4, data));
    ASSERT_TRUE(l.file);
    const WzlImage& f = *l.frame(0);
    // 48 and 45 bytes are first tried as compressed data.
    EXPECT_EQ(f.IsCompressed(), c.stored != 40);
    for (bool verbose : {false, true}) {
      std::optional<VerboseOn> on;
      if (verbose) on.emplace();
      Decoded d = Decode(f);
      ASSERT_TRUE(d.img) << d.fatal.value_or("");
      const std::string fail = c.stored == 40 ? "" : "尝试了所有方法，未能正常解压数据\n";
      EXPECT_EQ(d.console.out,
                fail + (verbose ? base::Format("解压后长度: %zu\n", c.stored) : "") + c.line);
      EXPECT_EQ(d.console.err, verbose ? c.verbose_err : "");
      EXPECT_EQ(d.img->Bounds(), (image::Rect{0, 0, 10, 4}));
      EXPECT_EQ(&d.img->Model(), &zuncolor::GamePalette());
      EXPECT_EQ(Indexes(*d.img), Rows(data, static_cast<size_t>(c.row), 10, 4, c.reversed))
          << c.stored;
      const auto* p = d.img->AsPaletted();
      EXPECT_EQ(p->stride(), c.row);
      // Whole rows, as the encoders read them.
      std::vector<uint8_t> rows(40);
      for (int64_t y = 0; y < 4; ++y) p->ReadIndexRow(y, &rows[static_cast<size_t>(y) * 10]);
      EXPECT_EQ(rows, Indexes(*d.img)) << c.stored;
      // Rows kept in stored order are the stored bytes themselves.
      EXPECT_EQ(p->pix().data() == f.RawData.data(), !c.reversed) << c.stored;
    }
  }
}

TEST_F(WzlTest, SixteenBitModesAndTheirRowOrder) {
  const std::vector<uint8_t> data = Iota(80, 3);
  struct Case {
    uint16_t mode;
    bool reversed;
    std::string line;
  } cases[] = {
      {0x105, true, "颜色模式:RGB565(0x105)，数据长度关系: 80/(10x4) = 2.00...0\n"},
      {0x905, false, "颜色模式:Unknown，数据长度关系: 80/(10x4) = 2.00...0\n"},
  };
  for (const Case& c : cases) {
    Loaded l = LoadOne(RawWzlFrame(c.mode, 10, 4, data));
    const WzlImage& f = *l.frame(0);
    Decoded d = Decode(f);
    ASSERT_TRUE(d.img) << d.fatal.value_or("");
    EXPECT_EQ(d.console.out, c.line);
    EXPECT_EQ(d.img->Bounds(), (image::Rect{0, 0, 10, 4}));
    const std::vector<uint8_t> shown = Rows(data, 20, 20, 4, c.reversed);
    // RGB565 pixels are read low byte first, ARGB1555 high byte first.
    EXPECT_EQ(Pixels16(*d.img), c.mode == 0x105 ? LE16(shown) : BE16(shown));
    const auto* img = dynamic_cast<const zuncolor::ImageRGB565*>(d.img.get());
    if (c.mode == 0x905) {
      auto* argb = dynamic_cast<const zuncolor::ImageARGB1555*>(d.img.get());
      ASSERT_NE(argb, nullptr);
      // Stored order needs no copy: a view of the stored bytes.
      EXPECT_EQ(argb->Pix.data(), f.RawData.data());
      EXPECT_EQ(argb->Stride, 20);
      EXPECT_EQ(argb->PixelAt(0, 0).Pixel, 0x0304);
    } else {
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(img->Stride, 20);
      EXPECT_EQ(img->PixelAt(0, 3).Pixel, 0x0403);  // the stored first row at the bottom
    }
  }

  // The row length of 16-bit frames counts pixels: 88 bytes make rows of 11.
  VerboseOn verbose;
  for (uint16_t mode : {uint16_t{0x105}, uint16_t{0x905}}) {
    const std::vector<uint8_t> padded = Iota(88, 3);
    Loaded l = LoadOne(RawWzlFrame(mode, 10, 4, padded));
    Decoded d = Decode(*l.frame(0));
    ASSERT_TRUE(d.img);
    EXPECT_EQ(d.console.err, "数据长度异常: 实际88, 预期: 80 = (w10 x h4 x2), 尝试修正宽度为11\n");
    const std::vector<uint8_t> shown = Rows(padded, 22, 20, 4, mode == 0x105);
    EXPECT_EQ(Pixels16(*d.img), mode == 0x105 ? LE16(shown) : BE16(shown)) << mode;
  }
}

// A zlib stream of exactly `size` bytes (one stored block).
std::vector<uint8_t> StoredZlib(size_t size) {
  const size_t len = size - 11;
  std::vector<uint8_t> z = {0x78,
                            0x01,
                            0x01,
                            static_cast<uint8_t>(len),
                            static_cast<uint8_t>(len >> 8),
                            static_cast<uint8_t>(~len),
                            static_cast<uint8_t>(~len >> 8)};
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < len; ++i) {
    z.push_back(static_cast<uint8_t>(i * 7));
    a = (a + z.back()) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = b << 16 | a;
  for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<uint8_t>(adler >> s));
  return z;
}

TEST_F(WzlTest, FrameSizedDataAreNeverDecompressed) {
  VerboseOn verbose;
  const struct {
    uint16_t mode;
    int16_t w, h;
    size_t size;
  } cases[] = {{0x103, 10, 4, 40}, {0x105, 10, 4, 80}, {0x905, 8, 8, 128}, {0x103, 8, 8, 128}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> z = StoredZlib(c.size);
    {
      std::vector<uint8_t> check;
      ASSERT_TRUE(codec::Decompress(codec::Packing::kZlib, z.data(), z.size(), codec::Output::Growing(check))
                      .ok());  // a valid stream indeed
    }
    Loaded l = LoadOne(RawWzlFrame(c.mode, c.w, c.h, z));
    const WzlImage& f = *l.frame(0);
    EXPECT_FALSE(f.IsCompressed());
    EXPECT_EQ(f.GetImageBytes(Reporter()).data(), f.RawData.data());
    Decoded d = Decode(f);
    ASSERT_TRUE(d.img);
    EXPECT_EQ(d.console.out.find("decompressed"), std::string::npos) << d.console.out;
    EXPECT_EQ(d.console.out.rfind(base::Format("解压后长度: %zu\n", c.size), 0), 0u);
  }
}

TEST_F(WzlTest, CompressedFramesTryTheDecompressorsInOrder) {
  const std::vector<uint8_t> pix8 = Pattern(40);
  const std::vector<uint8_t> pix16 = Pattern(80);
  std::vector<uint8_t> two_members = codec::GzipCompress(pix8.data(), 25);
  {
    std::vector<uint8_t> m2 = codec::GzipCompress(pix8.data() + 25, 15);
    two_members.insert(two_members.end(), m2.begin(), m2.end());
  }
  const std::string palette_hex = base::HexBytes("Palette(0x103)");
  struct Case {
    const char* name;
    uint16_t mode;
    std::vector<uint8_t> stored;
    std::string verbose_line;  // empty: every attempt fails
  } cases[] = {
      {"zlib", 0x103, fixture::WzlStored(pix8, WzlStore::kZlib),
       "decompressed by zlib: 0x103,0xAB --> 40\n"},
      {"gzip", 0x103, fixture::WzlStored(pix8, WzlStore::kGzip),
       "decompressed by gzip: " + palette_hex + ",ab --> 40\n"},
      {"gzip members", 0x103, two_members, "decompressed by gzip: " + palette_hex + ",ab --> 40\n"},
      {"bzip2", 0x103, fixture::WzlStored(pix8, WzlStore::kBzip2),
       "decompressed by bzip2: " + palette_hex + ",ab --> 40\n"},
      {"deflate", 0x103, fixture::WzlStored(pix8, WzlStore::kDeflate),
       "decompressed by flate: " + palette_hex + ",ab --> 40\n"},
      {"zlib 16-bit", 0x105, fixture::WzlStored(pix16, WzlStore::kZlib),
       "decompressed by zlib: 0x105,0xAB --> 80\n"},
      {"gzip 0x905", 0x905, fixture::WzlStored(pix16, WzlStore::kGzip),
       "decompressed by gzip: 556e6b6e6f776e,ab --> 80\n"},
      {"bzip2 16-bit", 0x105, fixture::WzlStored(pix16, WzlStore::kBzip2),
       "decompressed by bzip2: 52474235363528307831303529,ab --> 80\n"},
      // Raw deflate must give one byte per pixel: a 16-bit frame is refused.
      {"deflate 16-bit", 0x105, fixture::WzlStored(pix16, WzlStore::kDeflate), ""},
  };
  VerboseOn verbose;
  for (const Case& c : cases) {
    // A stored size of W*H or W*H*2 would mean raw pixels.
    ASSERT_NE(c.stored.size(), 40u) << c.name;
    ASSERT_NE(c.stored.size(), 80u) << c.name;
    WzlFrame frame = RawWzlFrame(c.mode, 10, 4, c.stored);
    frame.unknown = 0xAB;
    Loaded l = LoadOne(frame);
    const WzlImage& f = *l.frame(0);
    ASSERT_TRUE(f.IsCompressed()) << c.name;
    Decoded d = Decode(f);
    ASSERT_TRUE(d.img) << c.name << ": " << d.fatal.value_or("");
    const bool wide = c.mode != 0x103;
    if (c.verbose_line.empty()) {
      // The compressed bytes are then decoded as pixels with their own row length.
      const size_t n = c.stored.size();
      EXPECT_EQ(d.console.out,
                "尝试了所有方法，未能正常解压数据\n" + base::Format("解压后长度: %zu\n", n) +
                    base::Format("颜色模式:RGB565(0x105)，数据长度关系: %zu/(10x4) = %.2f...%zu\n",
                                 n, static_cast<double>(static_cast<float>(n) / 40.0f), n % 40))
          << c.name;
      EXPECT_EQ(d.console.err, base::Format("数据长度异常: 实际%zu, 预期: 80 = (w10 x h4 x2), "
                                            "尝试修正宽度为%zu\n",
                                            n, n / 2 / 4))
          << c.name;
      continue;
    }
    const size_t n = wide ? 80 : 40;
    EXPECT_EQ(d.console.out,
              c.verbose_line + base::Format("解压后长度: %zu\n", n) +
                  base::Format("颜色模式:%s，数据长度关系: %zu/(10x4) = %s...0\n",
                               ColorMode(c.mode).String().c_str(), n, wide ? "2.00" : "1.00"))
        << c.name;
    EXPECT_EQ(d.console.err, "") << c.name;
    if (!wide) {
      EXPECT_EQ(Indexes(*d.img), Rows(pix8, 10, 10, 4, true)) << c.name;
    } else {
      EXPECT_EQ(Pixels16(*d.img),
                c.mode == 0x905 ? BE16(pix16) : LE16(Rows(pix16, 20, 20, 4, true)))
          << c.name;
    }
    // The same data once more: nothing is cached.
    EXPECT_EQ(Decode(f).console.out, d.console.out) << c.name;
  }
}

TEST_F(WzlTest, SingleDecompressorsAndGetImageBytes) {
  const std::vector<uint8_t> pix16 = Pattern(80);
  WzlFrame frame = RawWzlFrame(0x105, 10, 4, fixture::WzlStored(pix16, WzlStore::kDeflate));
  Loaded l = LoadOne(frame);
  const WzlImage& f = *l.frame(0);
  // Each decompressor refuses data of another format.
  EXPECT_FALSE(f.decompressByZlib().ok());
  EXPECT_FALSE(f.decompressByGzip().ok());
  EXPECT_FALSE(f.decompressByBzip2().ok());
  auto flate = f.decompressByFlate();
  ASSERT_FALSE(flate.ok());
  EXPECT_EQ(flate.error().text, "deflated, but invalid length: 80");
  // Every attempt failing leaves the stored bytes.
  {
    base::ConsoleCapture capture;
    base::ByteView bytes = f.GetImageBytes(Reporter());
    EXPECT_EQ(bytes.data(), f.RawData.data());
    EXPECT_EQ(Split(capture.Take()).out, "尝试了所有方法，未能正常解压数据\n");
  }

  Loaded z = LoadOne(RawWzlFrame(0x105, 10, 4, fixture::WzlStored(pix16, WzlStore::kZlib)));
  auto out = z.frame(0)->decompressByZlib();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(std::vector<uint8_t>(out.value().data(), out.value().data() + out.value().size()),
            pix16);
  base::ByteView bytes = z.frame(0)->GetImageBytes(Reporter());
  EXPECT_EQ(std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()), pix16);
}

TEST_F(WzlTest, RefusedModesPrintTheLineThenFail) {
  const struct {
    uint16_t mode;
    std::string line, fatal;
  } cases[] = {
      {0x555, "颜色模式:RGB555(0x555)，数据长度关系: 8/(2x2) = 2.00...0\n",
       "ColorMode TODO RGB555(0x555)"},
      {0x4444, "颜色模式:ARGB4444(0x4444)，数据长度关系: 8/(2x2) = 2.00...0\n",
       "ColorMode TODO ARGB4444(0x4444)"},
      {0x8888, "颜色模式:ARGB8888(0x8888)，数据长度关系: 8/(2x2) = 2.00...0\n",
       "未知的颜色模式: 34952"},
      {0x5, "颜色模式:Unknown，数据长度关系: 8/(2x2) = 2.00...0\n", "未知的颜色模式: 5"},
      {0x0, "颜色模式:Unknown，数据长度关系: 8/(2x2) = 2.00...0\n", "未知的颜色模式: 0"},
  };
  for (const auto& c : cases) {
    Loaded l = LoadOne(RawWzlFrame(c.mode, 2, 2, Iota(8)));
    Decoded d = Decode(*l.frame(0));
    EXPECT_FALSE(d.img);
    EXPECT_EQ(d.fatal.value_or(""), c.fatal);
    EXPECT_EQ(d.console.out, c.line);
  }
}

TEST_F(WzlTest, ShortDataNeverReadOutOfBounds) {
  // Fewer bytes than the frame needs, in every mode, raw or decompressed:
  // the missing pixels read as 0 (transparent), rows past the data too.
  struct Case {
    uint16_t mode;
    std::vector<uint8_t> stored;
  } cases[] = {
      {0x103, Iota(7)},
      {0x103, Iota(1)},
      {0x103, Iota(3)},
      {0x105, Iota(3)},
      {0x105, Iota(9)},
      {0x905, Iota(1)},
      {0x905, Iota(17)},
      {0x103, fixture::WzlStored(Iota(13), WzlStore::kZlib)},
      {0x905, fixture::WzlStored(Iota(5), WzlStore::kGzip)},
  };
  for (const Case& c : cases) {
    Loaded l = LoadOne(RawWzlFrame(c.mode, 10, 4, c.stored));
    Decoded d = Decode(*l.frame(0));
    ASSERT_TRUE(d.img) << d.fatal.value_or("");
    EXPECT_EQ(d.img->Bounds(), (image::Rect{0, 0, 10, 4}));
    std::vector<image::RGBA16> row(10);
    std::vector<uint8_t> row8(40);
    for (int y = 0; y < 4; ++y) {
      d.img->ReadRow16(y, row.data());
      d.img->ReadRow8(y, row8.data());
    }
    EXPECT_FALSE(d.img->Opaque());
    // The last pixel lies past the data.
    EXPECT_EQ(d.img->At(9, 3).RGBA(), (image::RGBA16{0, 0, 0, 0}));
  }
}

TEST_F(WzlTest, DegenerateSizesDoNotCrash) {
  // GetImage of frames the export never asks (empty ones) fails or gives
  // an empty image, but never divides by zero or reads outside the data.
  const struct {
    uint16_t mode;
    int16_t w, h;
    size_t stored;
    bool fails;
  } cases[] = {
      {0x103, 0, 5, 3, true},    {0x105, 5, 0, 0, true},   {0x103, -2, -3, 6, false},
      {0x905, -2, 3, 12, false}, {0x105, 3, -2, 5, false}, {0x103, 1, 1, 1, false},
  };
  for (const auto& c : cases) {
    Loaded l = LoadOne(RawWzlFrame(c.mode, c.w, c.h, Iota(c.stored)));
    ASSERT_TRUE(l.file);
    Decoded d = Decode(*l.frame(0));
    if (c.fails) {
      EXPECT_EQ(d.fatal.value_or(""), "runtime error: integer divide by zero");
      continue;
    }
    ASSERT_TRUE(d.img) << c.w << "x" << c.h << ": " << d.fatal.value_or("");
    const image::Rect b = d.img->Bounds();
    EXPECT_GE(b.Dx(), 0);
    EXPECT_GE(b.Dy(), 0);
    std::vector<image::RGBA16> row(static_cast<size_t>(b.Dx()) + 1);
    for (int64_t y = b.y0; y < b.y1; ++y) d.img->ReadRow16(y, row.data());
  }
}

TEST_F(WzlTest, FramesDecodeOnSeveralThreadsAtOnce) {
  // Each thread captures its own console lines; frames differ in size and
  // compression so that shared state would show up as wrong pixels or lines.
  WzlLibrary lib;
  std::vector<std::vector<uint8_t>> pixels;
  for (int i = 0; i < 16; ++i) {
    const int16_t w = static_cast<int16_t>(8 + i), h = static_cast<int16_t>(4 + i % 5);
    pixels.push_back(Iota(size_t(w) * h, static_cast<uint8_t>(i * 13)));
    WzlFrame f = RawWzlFrame(0x103, w, h, pixels.back());
    f.store = static_cast<WzlStore>(i % 5);
    lib.frames.push_back(f);
  }
  Loaded l = Load(lib);
  ASSERT_TRUE(l.file);
  std::vector<std::string> lines(16);
  std::vector<std::vector<uint8_t>> got(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (int i = t; i < 16; i += 4) {
          Decoded d = Decode(*l.frame(i));
          got[i] = Indexes(*d.img);
          lines[i] = d.console.out;
        }
    });
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < 16; ++i) {
    const size_t w = 8 + i, h = 4 + i % 5;
    EXPECT_EQ(got[i], Rows(pixels[i], w, w, h, true)) << i;
    EXPECT_EQ(lines[i],
              base::Format("颜色模式:Palette(0x103)，数据长度关系: %zu/(%zux%zu) = 1.00...0\n",
                           w * h, w, h))
        << i;
  }
}

}  // namespace
}  // namespace wzl
