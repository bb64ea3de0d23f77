#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/fatal.h"
#include "stream/stream.h"

namespace stream {
namespace {

CrystalBufferStream Over(std::vector<uint8_t> bytes, StreamMode mode = kReadable) {
  uint8_t* w;
  base::ByteView v = base::ByteView::Allocate(bytes.size(), &w);
  std::copy(bytes.begin(), bytes.end(), w);
  return CrystalBufferStream(v, mode);
}

std::string FatalOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const base::Fatal& e) {
    return e.message();
  }
  return "";
}

TEST(Stream, DecodesLittleEndianValues) {
  auto s = Over({0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x02, 0xFF, 0x00});
  EXPECT_EQ(s.ReadUInt16(), 65535);
  s.Skip(-2);
  EXPECT_EQ(s.ReadInt16(), -1);
  EXPECT_EQ(s.ReadInt16(), -1);
  EXPECT_EQ(s.ReadUInt32(), 3u);
  EXPECT_TRUE(s.ReadBool());
  EXPECT_TRUE(s.ReadBool());
  EXPECT_FALSE(s.ReadBool());
  EXPECT_EQ(s.Offset(), 11);
}

TEST(Stream, BoundsFailuresAreFatal) {
  auto s = Over({1, 2, 3, 4});
  EXPECT_EQ(s.ReadUInt32(), 0x04030201u);
  EXPECT_EQ(s.ReadBytes(0).size(), 0u);  // an empty view at the very end
  EXPECT_NE(FatalOf([&] { s.ReadUInt8(); }), "");
  s.Skip(1000);  // accepted; only the next read fails
  EXPECT_NE(FatalOf([&] { s.ReadUInt8(); }), "");
  s.Seek(0, -1);
  EXPECT_NE(FatalOf([&] { s.ReadUInt8(); }), "");
  s.Seek(0, 0);
  EXPECT_NE(FatalOf([&] { s.ReadBytes(-1); }), "");
  EXPECT_NE(FatalOf([&] { s.ReadBytes(INT64_MAX); }), "");
  s.Seek(0, INT64_MAX);
  EXPECT_NE(FatalOf([&] { s.ReadUInt32(); }), "");
}

TEST(Stream, ReadsNeedTheReadableFlag) {
  auto s = Over({1, 2}, 0);
  EXPECT_EQ(FatalOf([&] { s.ReadUInt8(); }), "trying to read a non-readable stream!");
  EXPECT_EQ(s.Offset(), 0);
}

TEST(Stream, ViewsShareTheBufferAndOutliveClose) {
  base::ByteView view;
  {
    auto s = Over({9, 8, 7, 6});
    s.Skip(1);
    view = s.ReadBytes(2);
    s.Close();
    EXPECT_TRUE(s.Closed());
    EXPECT_EQ(s.ReadUInt8(), 6);  // reads still work after Close
  }
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[0], 8);
  EXPECT_EQ(view[1], 7);
}

TEST(FileStream, ReadsWholeFilesAndReportsErrors) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("stream_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string empty = (dir / "empty.lib").string();
  std::ofstream(empty).close();
  auto e = NewCrystalFileStream(empty, kReadable);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.value()->Size(), 0);
  EXPECT_NE(FatalOf([&] { e.value()->ReadUInt8(); }), "");

  testing::internal::CaptureStdout();
  auto missing = NewCrystalFileStream((dir / "nope.lib").string(), kReadable);
  auto directory = NewCrystalFileStream(dir.string(), kReadable);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().reported);
  EXPECT_EQ(missing.error().text, "open " + (dir / "nope.lib").string() + ": no such file or directory");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().text, "read " + dir.string() + ": is a directory");
  EXPECT_EQ(out, missing.error().text + "\n" + directory.error().text + "\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace stream
