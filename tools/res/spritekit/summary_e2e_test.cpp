// --json on the commands that write: one JSON document on standard output
// that agrees with what is on disk (every file named with its size), with
// the exit status, and with the problems on standard error.
#include <filesystem>
#include <string>
#include <vector>

#include "kit_test.h"

namespace {

using namespace kittest;  // NOLINT: the shared test vocabulary

class KitSummary : public KitTestBase {
 protected:
  void SetUp() override {
    CrystalLib lib;
    for (int i = 0; i < 4; ++i) lib.frames.push_back(fixture::SolidFrame(3 + i, 2, -1, 5, 10, 20, 30, 255));
    lib.frames.push_back({});  // an empty record
    WriteLib("a.lib", lib);
    ASSERT_EQ(Kit({"export", "-q", "-o", "out", "a.lib"}).status, 0);
    Write("extra.png", fixture::ReadBytes(dir_ / "out/a.lib/00001.png"));
  }

  // Runs the command, parses its standard output, and checks what every
  // document must say: the command, the status, the problems of stderr,
  // and each file with the size it has.
  Json Summary(const std::vector<std::string>& args, int status) {
    const RunResult r = Kit(args);
    EXPECT_EQ(r.status, status) << r.err;
    Json doc = Json::parse(r.out, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    if (doc.is_discarded()) return doc;
    EXPECT_EQ(doc["command"], args[0]);
    EXPECT_EQ(doc["status"], status);
    std::vector<std::string> problems;
    for (size_t at = 0; (at = r.err.find("spritekit: ", at)) != std::string::npos;) {
      const size_t end = r.err.find('\n', at);
      problems.push_back(r.err.substr(at + 11, end - at - 11));
      at = end;
    }
    EXPECT_EQ(doc["problems"].get<std::vector<std::string>>(), problems);
    for (const Json& lib : doc["libraries"]) {
      if (!lib.contains("files")) continue;  // export counts its frame files, and does not list them
      uint64_t sum = 0;
      for (const Json& f : lib["files"]) {
        const std::filesystem::path p = std::filesystem::path(dir_.path()) / f["path"].get<std::string>();
        EXPECT_TRUE(std::filesystem::exists(p)) << p;
        if (std::filesystem::exists(p)) {
          EXPECT_EQ(f["bytes"], std::filesystem::file_size(p)) << p;
        }
        sum += f["bytes"].get<uint64_t>();
      }
      EXPECT_EQ(lib["bytes"], sum);
    }
    return doc;
  }
};

TEST_F(KitSummary, TheWayBackSaysWhatItWrote) {
  // pack into a two-file format: both files, the frames by kind.
  Json pack = Summary({"pack", "--json", "-q", "out/a.lib", "-o", "b.wzl"}, 0);
  ASSERT_EQ(pack["libraries"].size(), 1u);
  const Json& lib = pack["libraries"][0];
  EXPECT_EQ(lib["library"], "b.wzl");
  EXPECT_EQ(lib["format"], "wzl");
  EXPECT_EQ(lib["frames"], 5);
  EXPECT_EQ(lib["with_pixels"], 4);
  EXPECT_EQ(lib["empty"], 1);
  EXPECT_EQ(lib["files"].size(), 2u);

  // edit: what it did, and only the records it wrote anew.
  Json edit = Summary({"edit", "--json", "b.wzl", "--replace", "2", "extra.png"}, 0);
  ASSERT_EQ(edit["libraries"].size(), 1u);
  EXPECT_EQ(edit["libraries"][0]["records_written"], 1);
  EXPECT_TRUE(edit["libraries"][0].contains("edit"));

  // convert of several into a folder: a library each, named by its source.
  Json convert = Summary({"convert", "--json", "-q", "a.lib", "b.wzl", "-o", "c", "--format", "wil"}, 0);
  ASSERT_EQ(convert["libraries"].size(), 2u);
  EXPECT_EQ(convert["libraries"][0]["from"], "a.lib");
  EXPECT_EQ(convert["libraries"][1]["from"], "b.wzl");
}

TEST_F(KitSummary, ExportCountsEachLibraryAndAll) {
  Write("bad.lib", std::vector<uint8_t>(10, 0xFF));
  Json doc = Summary({"export", "--json", "-q", "a.lib", "bad.lib", "-o", "x"}, 1);
  ASSERT_EQ(doc["libraries"].size(), 2u);
  const Json& a = doc["libraries"][0];
  EXPECT_EQ(a["library"], "a.lib");
  EXPECT_EQ(a["folder"], "x/a.lib");
  EXPECT_EQ(a["complete"], true);
  EXPECT_EQ(a["exported"], 4);
  EXPECT_EQ(a["empty"], 1);
  // Its bytes are every file it wrote: the PNGs and frames.json.
  uint64_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir_.path()) / "x/a.lib"))
    bytes += std::filesystem::file_size(e.path());
  EXPECT_EQ(a["bytes"], bytes);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir_.path()) / a["frames_json"].get<std::string>()));
  const Json& bad = doc["libraries"][1];
  EXPECT_EQ(bad["library"], "bad.lib");
  EXPECT_EQ(bad["complete"], false);
  EXPECT_TRUE(bad["frames_json"].is_null());
  EXPECT_EQ(doc["all"]["exported"], 4);
  EXPECT_GE(doc["problems"].size(), 1u);
}

TEST_F(KitSummary, AFailureIsADocumentToo) {
  std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "empty");
  // Refused after the command line was taken: status 2, the reason, nothing written.
  Json pack = Summary({"pack", "--json", "empty", "-o", "x.lib"}, 2);
  EXPECT_EQ(pack["libraries"].size(), 0u);
  EXPECT_EQ(pack["problems"].size(), 1u);
  // A library that cannot be read, beside one that can: status 1, the one written.
  Write("bad.lib", std::vector<uint8_t>(10, 0xFF));
  Json convert = Summary({"convert", "--json", "-q", "a.lib", "bad.lib", "-o", "d", "--format", "wzl"}, 1);
  EXPECT_EQ(convert["libraries"].size(), 1u);
  EXPECT_GE(convert["problems"].size(), 1u);
}

}  // namespace
