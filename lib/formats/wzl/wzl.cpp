// The WZX index, the WZL container and its frame headers, and the names of
// the colour modes.
#include "formats/wzl/wzl.h"

#include <algorithm>

#include "base/fatal.h"
#include "base/format.h"
#include "codec/decompress.h"
#include "library/index_file.h"
#include "stream/stream.h"

namespace wzl {
namespace {

using library::Failure;
using library::Reporter;

constexpr int64_t kIndexHeader = 44;
constexpr int64_t kSignature = 19;
constexpr int64_t kUnknow = 25;
constexpr int64_t kUnknown = 16;
// Above this a stored size is reported as suspicious (it is still read).
constexpr uint32_t kSuspiciousSize = uint32_t{1} << 30;

// The 16-byte frame header at the stream's position.
void ReadFrameHeader(stream::CrystalBufferStream& s, WzlImage& img) {
  img.ColorMode = s.ReadUInt16();
  img.Unknown = s.ReadUInt16();
  img.Width = s.ReadInt16();
  img.Height = s.ReadInt16();
  img.OffsetX = s.ReadInt16();
  img.OffsetY = s.ReadInt16();
  img.RawDataSize = s.ReadUInt32();
}

// The data file's 64-byte header.
void ReadLibHeader(stream::CrystalBufferStream& s, WzlLib& lib) {
  const base::ByteView sig = s.ReadBytes(kSignature);
  lib.Signature.assign(sig.str());
  lib.Unknow = s.ReadBytes(kUnknow);
  lib.ImageTotal = s.ReadInt32();
  lib.Unknown = s.ReadBytes(kUnknown);
}

// Frames the data file counts beyond the index's entries have no position:
// they stay absent, and Images is never larger than the index (whose size
// the file has already vouched for).
size_t FrameSlots(const WzlLib& lib, const WzxLib& wzx) {
  return static_cast<size_t>(
      std::clamp<int64_t>(lib.ImageTotal, 0, static_cast<int64_t>(wzx.ImageOffsets.size())));
}

// Reads one frame header at the stream's position and takes its data.
std::unique_ptr<WzlImage> ReadFrame(stream::CrystalBufferStream& s, int64_t i, Reporter& reporter) {
  const bool verbose = reporter.Verbose();
  auto img = std::make_unique<WzlImage>();
  ReadFrameHeader(s, *img);
  const long long w = img->Width, h = img->Height;

  // A size of 0 on a real frame means "as many bytes as the frame needs";
  // only the two modes whose pixel size is known can be sized that way.
  if (img->RawDataSize == 0 && w > 1 && h > 1) {
    uint32_t size;
    if (img->ColorMode == ColorMode::kPalette) {
      size = static_cast<uint32_t>(w * h);
    } else if (img->ColorMode == ColorMode::kRGB565) {
      size = static_cast<uint32_t>(w * h * 2);
    } else {
      base::Raise("未能正确理解该帧格式 ......");
    }
    if (verbose)
      reporter.Say(Reporter::To::kOut,
                   base::Format("\t原始数据长度自动修正: %d --> %u (%lldx%lld)\n", 0, size, w, h));
    img->RawDataSize = size;
  }

  const long long data_at = static_cast<long long>(s.Offset());
  const long long index = static_cast<long long>(i);
  if (verbose) {
    const auto out = [&](const std::string& line) { reporter.Say(Reporter::To::kOut, line); };
    if (w == 0 || h == 0) {
      out(base::Format("\t图片%5lld为空\n", index));
    } else {
      out(base::Format("HEAD[%6lld]:%X %X\n", index, img->ColorMode.value() & 0xFFu,
                             unsigned{img->Unknown}));
      out(base::Format(
          "\t图片%5lld信息: WH=%lld x %lld, Offset=[%d,%d], 颜色模式: %s, 未知: 0x%X, "
          "原始数据偏移: %lld, 长度: %u\n",
          index, w, h, int{img->OffsetX}, int{img->OffsetY}, img->ColorMode.String().c_str(),
          unsigned{img->Unknown}, data_at, img->RawDataSize));
      if (img->RawDataSize == 0 || img->RawDataSize > kSuspiciousSize)
        out(base::Format("\t图片%5lld数据长度异常: %u, steam.offset %lld\n", index,
                               img->RawDataSize, data_at));
    }
  }
  img->RawData = s.ReadBytes(img->RawDataSize);
  return img;
}

// The index as spritedump reads it: a header cut short or a count the file
// cannot hold fail with the bounds failure that reading it field by field
// would end in, before anything is allocated; a negative count holds none.
library::Outcome<std::unique_ptr<WzxLib>> ReadIndex(const base::ByteView& bytes) {
  if (auto fault = library::CheckIndex(bytes, library::Negative::kMeansNone)) {
    const auto size = static_cast<long long>(fault->size);
    if (fault->short_header) {
      const long long at = fault->size < library::kIndexHeaderBytes ? 0 : 44;
      return Failure::Of(base::BoundsText(at, at == 0 ? 44 : 48, size), /*fatal=*/true);
    }
    const auto fail_at = static_cast<long long>(library::kIndexEntriesAt + 4 * fault->room);
    return Failure::Of(base::BoundsText(fail_at, fail_at + 4, size), /*fatal=*/true);
  }
  library::IndexFile index = library::ReadIndex(bytes);
  auto wzx = std::make_unique<WzxLib>();
  wzx->HeaderBytes.assign(index.header.data(), index.header.data() + index.header.size());
  wzx->ImageTotal = index.count;
  wzx->ImageOffsets = std::move(index.positions);
  return wzx;
}

// The data file's header and every frame its index names.
std::unique_ptr<WzlLib> ReadData(stream::CrystalBufferStream& s, std::unique_ptr<WzxLib> wzx,
                                 Reporter& reporter) {
  auto lib = std::make_unique<WzlLib>();
  ReadLibHeader(s, *lib);
  const size_t frames = FrameSlots(*lib, *wzx);
  lib->Images.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const int32_t at = wzx->ImageOffsets[i];
    if (at == 0) continue;
    if (reporter.Verbose()) reporter.Say(Reporter::To::kOut, base::Format("读取第%zu张图片......\n", i));
    s.Seek(0, at);
    lib->Images[i] = ReadFrame(s, static_cast<int64_t>(i), reporter);
    lib->Images[i]->Position = at;
    lib->Images[i]->Owner = lib.get();
  }
  s.Close();
  lib->Wzx = std::move(wzx);
  return lib;
}


// ---- Reading::kClient ----------------------------------------------------------
//
// Which profile a frame is read in. spritedump's own files (and the fixture
// writer's) use modes 0x103, 0x105 and 0x905 with unpadded rows; game clients
// use modes 3, 5, 6 and 7, rows padded to 4 bytes and zlib whenever the
// stored size is above 0. Only 0x105 occurs in both, so:
//   1. modes 0x003, 0x005, 0x006, 0x007 (high byte 0), which spritedump
//      refuses, are client frames, and make the whole pair a client pair;
//   2. in a client pair, 0x105 frames are client frames too;
//   3. elsewhere a 0x105 frame is a client frame only when its stored size is
//      W*H or W*H*2 (which spritedump takes for raw pixels) and its bytes are
//      a zlib stream that inflates to exactly stride*H: real clients write
//      such frames (a compressed size that happens to match). Every other
//      compressed 0x105 frame reads the same in both profiles, and raw ones
//      (stored size 0) keep spritedump's unpadded rows;
//   4. every other mode (0x103, 0x905, and modes neither profile decodes) is
//      read in spritedump's profile.
// Empty frames (mode 0, 0 x 0) read the same either way.

bool IsClientOnlyMode(uint16_t mode) { return (mode & 0xFF00) == 0 && ClientBytesPerPixel(mode) > 0; }

int64_t ClientStride(int64_t w, int bpp) { return (w * bpp + 3) & ~int64_t{3}; }

// Rule 3: a frame-sized 0x105 record that is really one zlib stream of padded rows.
bool IsCoincidentZlib(const WzlImage& f) {
  const int64_t w = f.Width, h = f.Height;
  if (w <= 0 || h <= 0 || f.RawData.size() < 2) return false;
  if (f.RawDataSize != w * h && f.RawDataSize != w * h * 2) return false;
  const uint8_t cmf = f.RawData[0], flg = f.RawData[1];
  if ((cmf & 0x0F) != 8 || ((cmf << 8) | flg) % 31 != 0) return false;
  const size_t need = static_cast<size_t>(ClientStride(w, 2) * h);
  if (need > codec::MaxOutput(codec::Packing::kZlib, f.RawData.size())) return false;
  thread_local std::vector<uint8_t> scratch;
  if (scratch.size() < need) scratch.resize(need);
  auto got = codec::Decompress(codec::Packing::kZlib, f.RawData.data(), f.RawData.size(),
                               codec::Output::Into(scratch.data(), need), codec::Overflow::kFail);
  return got.ok() && got.size() == need;
}

// The length of a record's data in its profile, or 0 with `damage` set.
int64_t DataLength(const WzlImage& f, std::string& damage) {
  const int64_t w = f.Width, h = f.Height;
  if (f.RawDataSize > 0 || w <= 0 || h <= 0) return f.RawDataSize;
  if (f.Profile == Profile::kClient) return ClientStride(w, ClientBytesPerPixel(f.ColorMode)) * h;
  // spritedump's zero-size rule: frames one pixel wide or high keep no data.
  if (w == 1 || h == 1) return 0;
  if (f.ColorMode == ColorMode::kPalette) return w * h;
  if (f.ColorMode == ColorMode::kRGB565) return w * h * 2;
  damage = base::Format("stored size 0 in colour mode 0x%X, whose pixel size is unknown",
                        unsigned{f.ColorMode.value()});
  return 0;
}

std::unique_ptr<WzlLib> ReadDataAuto(stream::CrystalBufferStream& s, std::unique_ptr<WzxLib> wzx,
                                     const base::ByteView& data) {
  auto lib = std::make_unique<WzlLib>();
  lib->Tolerant = true;
  lib->Data = data;
  ReadLibHeader(s, *lib);
  const int64_t size = s.Size();
  const size_t frames = FrameSlots(*lib, *wzx);
  lib->Images.resize(frames);
  // Headers first: whether the pair is a client pair decides its 0x105 frames.
  bool client_pair = false;
  for (size_t i = 0; i < frames; ++i) {
    const int64_t at = wzx->ImageOffsets[i];
    if (at == 0) continue;
    auto img = std::make_unique<WzlImage>();
    img->Position = at;
    img->Owner = lib.get();
    if (at < 0 || at > size - 16) {
      img->Damage = base::Format("record header at %lld lies outside the data file (%lld bytes)",
                                 static_cast<long long>(at), static_cast<long long>(size));
    } else {
      s.Seek(0, at);
      ReadFrameHeader(s, *img);
      client_pair |= IsClientOnlyMode(img->ColorMode);
    }
    lib->Images[i] = std::move(img);
  }
  for (size_t i = 0; i < frames; ++i) {
    WzlImage* img = lib->Images[i].get();
    if (img == nullptr || !img->Damage.empty()) continue;
    const bool rgb565 = img->ColorMode == ColorMode::kRGB565;
    if (IsClientOnlyMode(img->ColorMode) || (rgb565 && client_pair)) img->Profile = Profile::kClient;
    const int64_t from = wzx->ImageOffsets[i] + int64_t{16};
    const int64_t length = DataLength(*img, img->Damage);
    if (!img->Damage.empty()) continue;
    if (length > size - from) {
      img->Damage = base::Format("%lld bytes of data at %lld run past the end of the data file (%lld bytes)",
                                 static_cast<long long>(length), static_cast<long long>(from),
                                 static_cast<long long>(size));
      continue;
    }
    img->RawData = data.Sub(static_cast<size_t>(from), static_cast<size_t>(length));
    if (rgb565 && !client_pair && IsCoincidentZlib(*img)) img->Profile = Profile::kClient;
    lib->Client |= img->Profile == Profile::kClient;
  }
  lib->Wzx = std::move(wzx);
  return lib;
}

}  // namespace

int ClientBytesPerPixel(uint16_t mode) {
  switch (mode & 0xFF) {
    case 3:
      return 1;
    case 5:
      return 2;
    case 6:
      return 3;
    case 7:
      return 4;
    default:
      return 0;
  }
}

std::string ColorMode::String() const {
  switch (value_) {
    case kPalette:
      return base::Format("Palette(0x%X)", unsigned{value_});
    case kRGB565:
      return base::Format("RGB565(0x%X)", unsigned{value_});
    case kRGB555:
      return base::Format("RGB555(0x%X)", unsigned{value_});
    case kARGB4444:
      return base::Format("ARGB4444(0x%X)", unsigned{value_});
    case kARGB8888:
      return base::Format("ARGB8888(0x%X)", unsigned{value_});
    default:
      return "Unknown";
  }
}

library::Container WzlLib::GetContainer() const {
  library::Container c;
  if (Data.size() >= 44) c.data_header.assign(Data.data(), Data.data() + 44);
  if (Wzx) c.index_header = Wzx->HeaderBytes;
  return c;
}

const library::LibImage* WzlLib::GetImage(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= Images.size()) return nullptr;
  return Images[static_cast<size_t>(index)].get();
}

namespace {

library::Outcome<std::unique_ptr<library::LibFile>> LoadSpritedump(library::Files& files, Reporter& reporter) {
  auto idx = files.Index();
  if (!idx.ok()) return std::move(idx).error();
  auto wzx = ReadIndex(idx.value());
  if (!wzx.ok()) return std::move(wzx).error();
  reporter.Say(Reporter::To::kOut, base::Format("索引文件包含%d张图片\n", wzx.value()->ImageTotal));
  auto data = files.Data();
  if (!data.ok()) return std::move(data).error();
  std::unique_ptr<WzlLib> lib;
  try {
    stream::CrystalBufferStream s(data.value(), stream::kReadable);
    lib = ReadData(s, std::move(wzx).value(), reporter);
    lib->Data = data.value();
  } catch (const base::Fatal& f) {
    return Failure::Of(f.message(), /*fatal=*/true);
  }
  if (lib->ImageTotal > lib->GetTotal())
    reporter.Say(Reporter::To::kErr,
                 base::Format("WZL数据文件记录了%d帧，索引只有%lld项，按%lld帧处理\n", lib->ImageTotal,
                              static_cast<long long>(lib->GetTotal()), static_cast<long long>(lib->GetTotal())));
  return std::unique_ptr<library::LibFile>(std::move(lib));
}

library::Outcome<std::unique_ptr<library::LibFile>> LoadClient(library::Files& files) {
  auto idx = files.Index();
  if (!idx.ok()) return std::move(idx).error();
  const std::string& index_name = files.IndexName();
  if (auto fault = library::CheckIndex(idx.value(), library::Negative::kFault)) {
    if (fault->short_header)
      return Failure::Of(library::Prefixed(index_name, base::Format("truncated index header (%zu of %zu bytes)",
                                                                    fault->size, library::kIndexEntriesAt)));
    return Failure::Of(library::Prefixed(
        index_name, base::Format("index counts %lld entries but holds %lld", static_cast<long long>(fault->count),
                                 static_cast<long long>(fault->room))));
  }
  auto data = files.Data();
  if (!data.ok()) return std::move(data).error();
  const std::string& name = files.DataName();
  constexpr size_t kDataHeader = 64;
  if (data.value().size() < kDataHeader)
    return Failure::Of(library::Prefixed(
        name, base::Format("truncated WZL header (%zu of %zu bytes)", data.value().size(), kDataHeader)));
  try {
    auto wzx = ReadIndex(idx.value());
    if (!wzx.ok()) return std::move(wzx).error();
    stream::CrystalBufferStream s(data.value(), stream::kReadable);
    return std::unique_ptr<library::LibFile>(ReadDataAuto(s, std::move(wzx).value(), data.value()));
  } catch (const base::Fatal& f) {
    return Failure::Of(library::Prefixed(name, "damaged library: " + f.message()));
  }
}

library::Outcome<std::unique_ptr<library::LibFile>> Open(library::Files& files,
                                                         const library::OpenOptions& options) {
  if (options.reading == Reading::kSpritedump) return LoadSpritedump(files, options.Report());
  return LoadClient(files);
}

}  // namespace

library::Outcome<std::unique_ptr<library::LibFile>> LoadWzxWzlFromBytes(base::ByteView wzx, base::ByteView wzl,
                                                                        Reading reading, Reporter& reporter) {
  library::BytesFiles files(std::move(wzl), std::move(wzx));
  if (reading == Reading::kSpritedump) return LoadSpritedump(files, reporter);
  return LoadClient(files);
}

const library::Format& Row() {
  static const library::Format row{
      .name = "wzl",
      .title = "WZL",
      .data_names = {".wzl", ".wil"},
      .index_ext = ".wzx",
      .sniff = nullptr,
      .open = Open,
      .spritedump_names = {".wzl", ".wzx", ".wil", ".wix"},
      .spritedump_default = false,
      .writer = NewWriter,
      .writer_choices = {},
  };
  return row;
}

}  // namespace wzl
