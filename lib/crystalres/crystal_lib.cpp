// Entry of the Crystal reader: probes the version and hands the stream to
// the matching library type.
#include "base/format.h"
#include "crystalres/crystal.h"

namespace crystalres {

base::Result<std::unique_ptr<LibFile>> LoadCrystalLib(const std::string& filepath,
                                                      bool ImageLazyLoad, bool CacheImage) {
  auto opened = stream::NewCrystalFileStream(filepath, stream::kReadable);
  if (!opened.ok()) return opened.error();
  std::unique_ptr<stream::CrystalFileStream> fs = std::move(opened).value();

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
  lib->filepath = filepath;
  stream::CrystalFileStream& s = *fs;
  lib->fstream = std::move(fs);
  if (base::Status err = lib->Read(s); !err.ok()) return *err;
  return std::unique_ptr<LibFile>(std::move(lib));
}

}  // namespace crystalres
