// Every input that once made a fuzz target fail is kept under
// fuzz/crashers/<target>/ and run again here through the same target
// function, built without libFuzzer (under `make asan` with the same
// sanitizers). A regression shows as a crash, a sanitizer report or an
// exception escaping the target.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fs/fs.h"
#include "targets.h"

namespace {

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class CrasherTest : public testing::TestWithParam<Target> {};

TEST_P(CrasherTest, EveryKeptInputEndsNormally) {
  const std::string dir = std::string(FUZZ_CRASHERS_DIR) + "/" + GetParam().name;
  auto names = fs::ListDirectory(dir);
  ASSERT_TRUE(names.ok()) << names.error().text;
  for (const std::string& n : names.value()) {
    if (n.starts_with(".") || n.ends_with(".md")) continue;
    auto bytes = fs::ReadFile(dir + "/" + n);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    // An exact-size copy, so that reads past the end are caught.
    const std::vector<uint8_t> input(bytes.value().data(), bytes.value().data() + bytes.value().size());
    EXPECT_EQ(GetParam().run(input.data(), input.size()), 0) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, CrasherTest,
                         testing::Values(Target{"crystal", fuzz::Crystal}, Target{"wzl", fuzz::Wzl},
                                         Target{"wzl_client", fuzz::WzlClient}, Target{"wil", fuzz::Wil},
                                         Target{"formats", fuzz::Formats},
                                         Target{"export", fuzz::Export}, Target{"sheet", fuzz::Sheet},
                                         Target{"png_read", fuzz::PngRead},
                                         Target{"export_folder", fuzz::ExportFolder},
                                         Target{"actions", fuzz::Actions}, Target{"convert", fuzz::Convert},
                                         Target{"edit", fuzz::Edit}, Target{"map", fuzz::Map}),
                         [](const testing::TestParamInfo<Target>& i) { return std::string(i.param.name); });

}  // namespace
