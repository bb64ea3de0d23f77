// The WZX index, the WZL container and its frame headers, and the names of
// the colour modes.
#include "libwzl/wzl.h"

#include <algorithm>

#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "stream/stream.h"

namespace libwzl {

bool Verbose = false;

namespace {

constexpr int64_t kIndexHeader = 44;
constexpr int64_t kSignature = 19;
constexpr int64_t kUnknow = 25;
constexpr int64_t kUnknown = 16;
// Above this a stored size is reported as suspicious (it is still read).
constexpr uint32_t kSuspiciousSize = uint32_t{1} << 30;

// Reads one frame header at the stream's position and takes its data.
std::unique_ptr<WzlImage> ReadFrame(stream::CrystalBufferStream& s, int64_t i) {
  auto img = std::make_unique<WzlImage>();
  img->ColorMode = s.ReadUInt16();
  img->Unknown = s.ReadUInt16();
  img->Width = s.ReadInt16();
  img->Height = s.ReadInt16();
  img->OffsetX = s.ReadInt16();
  img->OffsetY = s.ReadInt16();
  img->RawDataSize = s.ReadUInt32();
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
    if (Verbose)
      base::Out(base::Format("\t原始数据长度自动修正: %d --> %u (%lldx%lld)\n", 0, size, w, h));
    img->RawDataSize = size;
  }

  const long long data_at = static_cast<long long>(s.Offset());
  const long long index = static_cast<long long>(i);
  if (Verbose) {
    if (w == 0 || h == 0) {
      base::Out(base::Format("\t图片%5lld为空\n", index));
    } else {
      base::Out(base::Format("HEAD[%6lld]:%X %X\n", index, img->ColorMode.value() & 0xFFu,
                             unsigned{img->Unknown}));
      base::Out(base::Format(
          "\t图片%5lld信息: WH=%lld x %lld, Offset=[%d,%d], 颜色模式: %s, 未知: 0x%X, "
          "原始数据偏移: %lld, 长度: %u\n",
          index, w, h, int{img->OffsetX}, int{img->OffsetY}, img->ColorMode.String().c_str(),
          unsigned{img->Unknown}, data_at, img->RawDataSize));
      if (img->RawDataSize == 0 || img->RawDataSize > kSuspiciousSize)
        base::Out(base::Format("\t图片%5lld数据长度异常: %u, steam.offset %lld\n", index,
                               img->RawDataSize, data_at));
    }
  }
  img->RawData = s.ReadBytes(img->RawDataSize);
  return img;
}

// The index: 44 header bytes skipped, N, N positions.
std::unique_ptr<WzxLib> ReadIndex(stream::CrystalBufferStream& s) {
  auto wzx = std::make_unique<WzxLib>();
  s.ReadBytes(kIndexHeader);
  wzx->ImageTotal = s.ReadInt32();
  const int64_t n = std::max<int32_t>(wzx->ImageTotal, 0);
  // A count the file cannot hold fails before anything is allocated, with
  // the bounds failure that reading the entries one by one would end in.
  const int64_t left = s.Remaining();
  if (n * 4 > left) {
    const long long fail_at = static_cast<long long>(s.Offset() + left / 4 * 4);
    base::RaiseBounds(fail_at, fail_at + 4, static_cast<long long>(s.Size()));
  }
  wzx->ImageOffsets.resize(static_cast<size_t>(n));
  for (int32_t& p : wzx->ImageOffsets) p = s.ReadInt32();
  s.Close();
  return wzx;
}

// The data file's header and every frame its index names.
std::unique_ptr<resource::LibFile> ReadData(stream::CrystalBufferStream& s,
                                            std::unique_ptr<WzxLib> wzx) {
  auto lib = std::make_unique<WzlLib>();
  const base::ByteView sig = s.ReadBytes(kSignature);
  lib->Signature.assign(sig.str());
  lib->Unknow = s.ReadBytes(kUnknow);
  lib->ImageTotal = s.ReadInt32();
  lib->Unknown = s.ReadBytes(kUnknown);

  // Frames the data file counts beyond the index's entries have no
  // position: they stay absent, and Images is never larger than the index
  // (whose size the file has already vouched for).
  const size_t frames = static_cast<size_t>(
      std::clamp<int64_t>(lib->ImageTotal, 0, static_cast<int64_t>(wzx->ImageOffsets.size())));
  lib->Images.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const int32_t at = wzx->ImageOffsets[i];
    if (at == 0) continue;
    if (Verbose) base::Out(base::Format("读取第%zu张图片......\n", i));
    s.Seek(0, at);
    lib->Images[i] = ReadFrame(s, static_cast<int64_t>(i));
  }
  s.Close();
  lib->Wzx = std::move(wzx);
  return lib;
}

}  // namespace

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

const resource::LibImage* WzlLib::GetImage(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= Images.size()) return nullptr;
  return Images[static_cast<size_t>(index)].get();
}

base::Result<std::unique_ptr<WzxLib>> LoadWixFile(const std::string& wzx_path) {
  auto opened = stream::NewCrystalFileStream(wzx_path, stream::kReadable);
  if (!opened.ok()) return opened.error();
  return ReadIndex(*opened.value());
}

base::Result<std::unique_ptr<WzxLib>> LoadWixFileFromBytes(base::ByteView wzx) {
  stream::CrystalBufferStream s(std::move(wzx), stream::kReadable);
  return ReadIndex(s);
}

base::Result<std::unique_ptr<resource::LibFile>> LoadWzxWzl(const std::string& wzx_path,
                                                              const std::string& wzl_path) {
  auto index = LoadWixFile(wzx_path);
  if (!index.ok()) return index.error();
  std::unique_ptr<WzxLib> wzx = std::move(index).value();
  base::Out(base::Format("索引文件包含%d张图片\n", wzx->ImageTotal));

  auto opened = stream::NewCrystalFileStream(wzl_path, stream::kReadable);
  if (!opened.ok()) return opened.error();
  return ReadData(*opened.value(), std::move(wzx));
}

base::Result<std::unique_ptr<resource::LibFile>> LoadWzxWzlFromBytes(base::ByteView wzx,
                                                                       base::ByteView wzl) {
  auto index = LoadWixFileFromBytes(std::move(wzx));
  if (!index.ok()) return index.error();
  stream::CrystalBufferStream s(std::move(wzl), stream::kReadable);
  return ReadData(s, std::move(index).value());
}

}  // namespace libwzl
