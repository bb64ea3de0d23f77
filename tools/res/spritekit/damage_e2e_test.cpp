// What spritekit says of a damaged Crystal library: which part of the file
// (a header field, the index, a record, its mask, the frame table), at which
// byte, and what it holds against what it should; and that spritedump, which
// reads the library with the same reader, says what it always said.
#include <cctype>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary
using Bytes = std::vector<uint8_t>;

const std::string kSpritedump = SPRITEDUMP_BIN;

// A version-3 library of 131 bytes, laid out as
//   0 version, 4 count, 8 frame offset, 12 and 16 the index;
//   20 record 0 (17 bytes of header, 10 of data from 37);
//   47 record 1 (header, 10 bytes of data from 64, its mask's header at 74
//      and 6 bytes of mask data from 86);
//   92 the frame table's count, 96 its one entry (35 bytes).
// The data are not gzip: these libraries fail before any frame is decoded.
CrystalLib Layout() {
  CrystalLib lib;
  lib.version = 3;
  CrystalFrame plain;
  plain.width = plain.height = 2;
  plain.stored = Bytes(10, 0xAB);
  CrystalFrame masked = plain;
  masked.shadow = 0x80;
  masked.mask = fixture::CrystalMask{2, 2, 0, 0, Bytes(6, 0xCD), {}};
  lib.frames = {plain, masked};
  lib.frame_table = {fixture::FrameEntry{1, 0, 2, 0, 100, 0, 0, 0, 0, 0, 0}};
  return lib;
}

Bytes Cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}
Bytes Patched(Bytes b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

struct Case {
  const char* name;
  Bytes file;
  std::string kit;        // spritekit's line on standard error, after "spritekit: d.lib: "
  std::string dump_out;   // spritedump's standard output and standard error, whole
  std::string dump_err;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  const Bytes whole = fixture::BuildCrystal(Layout());
  CrystalLib long_data = Layout();
  long_data.frames[0].length_field = 100000;
  CrystalLib long_mask = Layout();
  long_mask.frames[1].mask->length_field = 500;
  const std::string bounds = "runtime error: slice bounds out of range ";
  return {
      {"a version of 9", Patched(whole, 0, 9),
       "the header's version (at byte 0) is 9, where a Crystal library has 2 or 3", "", "不支持的LIB文件格式版本: 9，本工具支持的最低版本为：2\n"},
      {"the index cut short", Cut(whole, 18),
       "the header counts 2 records, but their index (4 bytes each from byte 12) runs past the end of the file "
       "(18 bytes), which holds 1 of them",
       bounds + "[16:20] with length 18\n", ""},
      {"an index entry inside the index", Patched(whole, 12, 4),
       "index entry 0 (at byte 12) puts record 0 at byte 4, inside the header and index (which end at byte 20)", "",
       "image[0].offset 4 < fs.Offset 20\n"},
      {"an index entry inside the record before", Patched(whole, 16, 30),
       "index entry 1 (at byte 16) puts record 1 at byte 30, before the end of record 0 (at byte 47)", "",
       "image[1].offset 30 < fs.Offset 47\n"},
      {"an index entry past the end", Patched(whole, 16, 1000),
       "index entry 1 (at byte 16) puts record 1 at byte 1000, past the end of the file (131 bytes)",
       bounds + "[1000:1002] with length 131\n", ""},
      {"a record's header cut short", Cut(whole, 50),
       "record 1's header (17 bytes at byte 47) runs past the end of the file (50 bytes)",
       bounds + "[49:51] with length 50\n", ""},
      {"a record's data past the end", fixture::BuildCrystal(long_data),
       "record 0's pixel data (100000 bytes at byte 37) run past the end of the file (131 bytes)",
       bounds + "[37:100037] with length 131\n", ""},
      {"a mask's header cut short", Cut(whole, 80),
       "record 1's mask header (12 bytes at byte 74) runs past the end of the file (80 bytes)",
       bounds + "[80:82] with length 80\n", ""},
      {"a mask's data past the end", fixture::BuildCrystal(long_mask),
       "record 1's mask data (500 bytes at byte 86) run past the end of the file (131 bytes)",
       bounds + "[86:586] with length 131\n", ""},
      {"the frame table's count cut short", Cut(whole, 94),
       "the frame table's count (4 bytes at byte 92, after the last record) runs past the end of the file (94 bytes)",
       bounds + "[92:96] with length 94\n", ""},
      {"the frame table's entry cut short", Cut(whole, 120),
       "the frame table counts 1 action, but entry 0 (35 bytes at byte 96) runs past the end of the file (120 bytes)",
       bounds + "[117:121] with length 120\n", ""},
  };
}

class DamagedCrystalTest : public KitTestBase, public testing::WithParamInterface<Case> {};

TEST_P(DamagedCrystalTest, SpritekitSaysWhatLiesWhereAndSpritedumpKeepsItsWords) {
  const Case& c = GetParam();
  Write("d.lib", c.file);
  using Args = std::vector<std::string>;
  for (const Args& args : {Args{"info", "d.lib"}, Args{"export", "d.lib", "-o", "out", "--quiet"}}) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.err, "spritekit: d.lib: " + c.kit + "\n") << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
  }
  const RunResult d = fixture::Run(kSpritedump, {"d.lib"}, dir_.path());
  EXPECT_EQ(d.out, c.dump_out);
  EXPECT_EQ(d.err, c.dump_err);
  EXPECT_EQ(d.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Kit, DamagedCrystalTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
