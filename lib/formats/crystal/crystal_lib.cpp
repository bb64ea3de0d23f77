// Entry of the Crystal reader: probes the version and hands the stream to
// the matching library type; the format's row of the table.
#include <climits>
#include <exception>

#include "base/fatal.h"
#include "base/format.h"
#include "formats/crystal/crystal.h"
#include "formats/crystal/crystal_writer.h"

namespace crystal {
namespace {

library::Outcome<std::unique_ptr<LibFile>> LoadFromStream(
    std::unique_ptr<stream::CrystalFileStream> fs) {
  // The stream raises at the first read past its end; that ends the load
  // here, as a value, told by the part the read was in.
  Place place;
  const int64_t size = fs->Size();
  try {
    const uint32_t version = fs->ReadUInt32();
    fs->Skip(-4);

    std::unique_ptr<LibV2> lib;
    if (version == 2) {
      lib = std::make_unique<LibV2>();
    } else if (version == 3) {
      lib = std::make_unique<LibV3>();
    } else {
      return library::Failure::Worded(
          base::Format("不支持的LIB文件格式版本: %u，本工具支持的最低版本为：%d", version, 2),
          base::Format("the header's version (at byte 0) is %u, where a Crystal library has 2 or 3", version));
    }
    place.length = version == 3 ? 12 : 8;
    lib->filepath = fs->filepath();
    stream::CrystalFileStream& s = *fs;
    lib->fstream = std::move(fs);
    if (auto failure = lib->Read(s, place)) return *std::move(failure);
    return std::unique_ptr<LibFile>(std::move(lib));
  } catch (const base::Fatal& f) {
    return library::Failure::Worded(f.message(), PastTheEnd(place, size), /*fatal=*/true);
  }
}

uint32_t LE32(const base::ByteView& b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

library::Sniff Sniff(const base::ByteView& b) {
  if (b.size() < 4) return library::Sniff::kNo;
  const uint32_t v = LE32(b);
  return v == 2 || v == 3 ? library::Sniff::kYes : library::Sniff::kNo;
}

library::Outcome<std::unique_ptr<LibFile>> Open(library::Files& files,
                                                const library::OpenOptions& options) {
  auto data = files.Data();
  if (!data.ok()) return std::move(data).error();
  base::ByteView bytes = std::move(data).value();
  const std::string& name = files.DataName();
  if (options.reading == library::Reading::kSpritedump)
    return LoadFromStream(std::make_unique<stream::CrystalFileStream>(bytes, stream::kReadable, name));
  // The client reading names the file in every message.
  const size_t header = bytes.size() >= 4 && LE32(bytes) == 3 ? 12 : 8;
  if (bytes.size() < header)
    return library::Failure::Of(base::Format("%s: truncated Crystal header (%zu of %zu bytes)",
                                             name.c_str(), bytes.size(), header));
  auto lib = LoadFromStream(std::make_unique<stream::CrystalFileStream>(bytes, stream::kReadable, name));
  if (lib.ok()) return lib;
  library::Failure f = std::move(lib).error();
  f.text = name + ": " + f.Text(library::Wording::kEnglish);
  f.english.clear();
  f.fatal = false;
  return f;
}

// Writing: version 2, or 3 with the frame table kept; records compressed on
// any thread. Pixels of every kind fit: nothing changes.
class Writer final : public library::LibWriter {
 public:
  Writer(size_t frames, const library::WriterOptions& options)
      : writer_(static_cast<uint32_t>(frames), options.keep.version == 3 ? 3 : 2, options.keep.frame_table) {
    writer_.Reserve(options.size_hint + options.size_hint / 16);
  }
  base::Result<library::Encoded> Encode(const library::FrameIn& frame) const override {
    if (frame.rgba == nullptr) return library::Encoded{};
    const size_t n = static_cast<size_t>(frame.width * frame.height) * 4;
    std::vector<uint8_t> bgra(frame.rgba, frame.rgba + n);
    for (size_t i = 0; i < n; i += 4) std::swap(bgra[i], bgra[i + 2]);
    return library::Encoded{CompressPixels(bgra.data(), bgra.size()), {}};
  }
  base::Status Add(const library::FrameIn& frame, const std::vector<uint8_t>& stored) override {
    return writer_.AddStored(frame.width, frame.height, frame.offset_x, frame.offset_y, stored);
  }
  base::Status AddRecord(const LibImage& frame,
                         const std::optional<std::pair<int64_t, int64_t>>& offsets) override {
    const auto* image = dynamic_cast<const MImage*>(&frame);
    if (image == nullptr) return base::Error{"not a record of a Crystal library"};
    std::optional<std::pair<int16_t, int16_t>> at;
    if (offsets) {
      if (offsets->first < INT16_MIN || offsets->first > INT16_MAX || offsets->second < INT16_MIN ||
          offsets->second > INT16_MAX)
        return base::Error{base::Format("an offset of (%lld, %lld) does not fit a Crystal record",
                                        static_cast<long long>(offsets->first),
                                        static_cast<long long>(offsets->second))};
      at.emplace(static_cast<int16_t>(offsets->first), static_cast<int16_t>(offsets->second));
    }
    return writer_.AddRecord(*image, at);
  }
  // A record holds all it needs: it reads the same in any library.
  bool CanKeep(const LibImage& frame) const override { return dynamic_cast<const MImage*>(&frame) != nullptr; }
  base::Result<library::WrittenFiles> Finish() override {
    auto bytes = writer_.Finish();
    if (!bytes.ok()) return bytes.error();
    return library::WrittenFiles{std::move(bytes).value(), {}};
  }

 private:
  LibFileWriter writer_;
};

}  // namespace

std::string LibV2::Kind() const { return base::Format("Crystal v%u", Version); }

library::Container LibV2::GetContainer() const {
  library::Container c;
  c.version = Version;
  if (const std::vector<library::Action>* table = FrameTable()) c.frame_table = *table;
  return c;
}

library::Outcome<std::unique_ptr<LibFile>> LoadCrystalLibFromBytes(base::ByteView bytes,
                                                                  const std::string& filepath) {
  return LoadFromStream(
      std::make_unique<stream::CrystalFileStream>(std::move(bytes), stream::kReadable, filepath));
}

library::Outcome<std::unique_ptr<LibFile>> LoadCrystalLibFromBytes(std::vector<uint8_t> bytes,
                                                                  const std::string& filepath) {
  return LoadCrystalLibFromBytes(base::ByteView::Adopt(std::move(bytes)), filepath);
}

const library::Format& Row() {
  static const library::Format row{
      .name = "crystal",
      .title = "Crystal",
      .data_names = {".lib"},
      .index_ext = {},
      .sniff = Sniff,
      .open = Open,
      .spritedump_names = {},
      .spritedump_default = true,
      .writer = [](size_t frames, const library::WriterOptions& options) -> std::unique_ptr<library::LibWriter> {
        return std::make_unique<Writer>(frames, options);
      },
      .writer_choices = {{
          .option = "crystal-version",
          .help = "The version of the Crystal library written: 2, or 3 with a frame table (kept from a "
                  "Crystal v3 source, else empty)",
          .values = {"2", "3"},
          .apply = [](std::string_view value, library::WriterOptions& options) {
            options.keep.version = value == "3" ? 3 : 2;
            if (options.keep.version == 2) options.keep.frame_table.reset();
          },
      }},
  };
  return row;
}

}  // namespace crystal
