// Entry of the Crystal reader: probes the version and hands the stream to
// the matching library type.
#include "base/format.h"
#include "formats/crystal/crystal.h"

namespace crystal {
namespace {

base::Result<std::unique_ptr<LibFile>> LoadFromStream(std::unique_ptr<stream::CrystalFileStream> fs,
                                                      bool ImageLazyLoad, bool CacheImage) {
  const uint32_t version = fs->ReadUInt32();
  fs->Skip(-4);

  std::unique_ptr<LibV2> lib;
  if (version == 2) {
    lib = std::make_unique<LibV2>();
  } else if (version == 3) {
    lib = std::make_unique<LibV3>();
  } else {
    return base::Error{base::Format("不支持的LIB文件格式版本: %u，本工具支持的最低版本为：%d",
                                    version, 2)};
  }
  lib->options = Options{ImageLazyLoad, CacheImage};
  lib->filepath = fs->filepath();
  stream::CrystalFileStream& s = *fs;
  lib->fstream = std::move(fs);
  if (base::Status err = lib->Read(s); !err.ok()) return *err;
  return std::unique_ptr<LibFile>(std::move(lib));
}

}  // namespace

base::Result<std::unique_ptr<LibFile>> LoadCrystalLib(const std::string& filepath,
                                                      bool ImageLazyLoad, bool CacheImage) {
  auto opened = stream::NewCrystalFileStream(filepath, stream::kReadable);
  if (!opened.ok()) return opened.error();
  return LoadFromStream(std::move(opened).value(), ImageLazyLoad, CacheImage);
}

base::Result<std::unique_ptr<LibFile>> LoadCrystalLibFromBytes(base::ByteView bytes,
                                                               const std::string& filepath,
                                                               bool ImageLazyLoad,
                                                               bool CacheImage) {
  return LoadFromStream(
      std::make_unique<stream::CrystalFileStream>(std::move(bytes), stream::kReadable, filepath),
      ImageLazyLoad, CacheImage);
}

base::Result<std::unique_ptr<LibFile>> LoadCrystalLibFromBytes(std::vector<uint8_t> bytes,
                                                               const std::string& filepath) {
  return LoadCrystalLibFromBytes(base::ByteView::Adopt(std::move(bytes)), filepath);
}

}  // namespace crystal
