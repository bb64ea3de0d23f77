// Both outputs behave alike for what the jobs ask of them: a file takes
// its name only on Commit, a folder lists its files, a read is bounded.
#include "kit/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kit {
namespace {

class OutputTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      root_ = ::testing::TempDir() + "kit_output_" + std::to_string(platform::ProcessId()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::filesystem::remove_all(root_);
      out_ = std::make_unique<DiskOutput>();
    } else {
      root_ = "mem";
      out_ = std::make_unique<MemoryOutput>();
    }
    ASSERT_TRUE(out_->MakeFolders(root_).ok());
  }
  void TearDown() override {
    if (GetParam()) std::filesystem::remove_all(root_);
  }
  std::string At(const std::string& name) const { return root_ + "/" + name; }
  std::string root_;
  std::unique_ptr<Output> out_;
};

TEST_P(OutputTest, AFileTakesItsNameOnlyWhenCommitted) {
  Output& o = *out_;
  ASSERT_TRUE(o.WriteFile(At("a.txt"), "old").ok());
  {
    auto f = o.Create(At("a.txt"));
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.value()->Write(reinterpret_cast<const uint8_t*>("new!"), 4).ok());
    EXPECT_EQ(f.value()->size(), 4u);
    // Dropped uncommitted: the old file stays.
  }
  auto kept = o.Read(At("a.txt"), 100);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value().str(), "old");
  {
    auto f = o.Create(At("b.txt"));
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.value()->Write(reinterpret_cast<const uint8_t*>("x"), 1).ok());
  }
  EXPECT_EQ(o.What(At("b.txt")), Entry::kNone);
  ASSERT_TRUE(o.WriteFile(At("a.txt"), "replaced").ok());
  EXPECT_EQ(o.Read(At("a.txt"), 100).value().str(), "replaced");
}

TEST_P(OutputTest, FoldersListTheirFilesSortedAndReadsAreBounded) {
  Output& o = *out_;
  EXPECT_EQ(o.What(root_), Entry::kFolder);
  EXPECT_FALSE(o.HasEntries(root_));
  ASSERT_TRUE(o.MakeFolders(At("sub/deeper")).ok());
  EXPECT_TRUE(o.HasEntries(root_));
  for (const char* name : {"b.png", "a.png", "sub/c.png"}) ASSERT_TRUE(o.WriteFile(At(name), name).ok());
  auto files = o.Files(root_);
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(files.value(), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(o.Folders(root_).value(), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(o.Folders(At("sub")).value(), (std::vector<std::string>{"deeper"}));
  EXPECT_EQ(o.What(At("sub")), Entry::kFolder);
  EXPECT_EQ(o.What(At("sub/c.png")), Entry::kFile);
  EXPECT_EQ(o.What(At("none")), Entry::kNone);
  EXPECT_FALSE(o.Read(At("a.png"), 2).ok());
  EXPECT_FALSE(o.Read(At("none"), 100).ok());
  // A file cannot be made where a folder is missing, nor a folder over a file.
  EXPECT_FALSE(o.Create(At("missing/x.png")).ok());
  EXPECT_FALSE(o.MakeFolders(At("a.png/x")).ok());
  ASSERT_TRUE(o.Remove(At("a.png")).ok());
  EXPECT_EQ(o.Files(root_).value(), (std::vector<std::string>{"b.png"}));
  EXPECT_FALSE(o.Remove(At("a.png")).ok());
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

TEST(MemoryOutputTest, ALockIsRefusedWhileHeldWithTheDisksWords) {
  MemoryOutput o;
  ASSERT_TRUE(o.MakeFolders("out").ok());
  int status = 0;
  auto first = o.Lock("out", &status);
  ASSERT_TRUE(first.ok());
  auto second = o.Lock("out", &status);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(status, 2);
  EXPECT_EQ(second.error().text, "out is being written by another run; wait for it to end");
  first.value().reset();
  EXPECT_TRUE(o.Lock("out", &status).ok());
}

}  // namespace
}  // namespace kit
